// The frame pipeline of the asynchronous preview fusion renderer: the dispatchers that run the
// steps of one frame, the take-finished, face and draw steps, and Reset. A call delivers the
// frame of the call before it; the first call after construction or Reset passes its source
// through.

#include <GLES3/gl32.h>

#include <exception>
#include <future>
#include <list>
#include <utility>

#include "config/DebugConfig.h"
#include "config/FaceDrawGL.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "render/fusion/PrismoraPreviewFusionStd.h"
#include "render/gl/FormatConverter.h"
#include "service/core/ServiceEngineInterface.h"

namespace Lucernova {

namespace {

// Used for the output buffers taken from the pool and for mapping the source buffer for the CPU,
// so both sides of the draw step agree on RGBA.
constexpr int32_t kTextureTypeRGBA = 0;

// Draws the faces' landmarks, turned upright, into the RGBA texture of width x height.
void DrawLandmarksInto(GLuint& texture, int width, int height, const FaceFeatures& faces) {
  FaceFeatures upright;
  // A non-zero result from the rotation leaves the texture untouched. Returning here, before the
  // framebuffer exists, leaves nothing to clean up.
  if (FaceFeatures::rotate(faces, upright, 1) != 0) return;
  GLuint framebuffer = 0;
  // A temporary framebuffer makes the texture the draw target. It is unbound before it is deleted,
  // but the viewport stays at width x height afterwards.
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, width, height);
  LVCore::DrawLandmarksOnTexture(texture, width, height, upright);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
}

// Every dispatched step must have ended before the dispatcher's frame goes out of scope.
template <typename T>
void WaitFor(std::future<T>& future) {
  // wait() on a future without shared state is undefined, hence the valid() check. wait() also
  // leaves the stored status or exception unread: this is only a barrier, so a step has to fill
  // its promise on failure too, or the dispatcher would block here.
  if (future.valid()) future.wait();
}

}  // namespace

// Pairs one queue entry with one posted draw task, which pops one entry. A null input is queued as
// well: the draw task answers it with a null output, and the next call's fetch step still finds
// the entry it waits for.
void PrismoraPreviewFusionStd::QueuePendingFrame(std::unique_ptr<UMABuffer> input,
                                                 std::unique_ptr<UMABuffer> spare,
                                                 const FaceFeatures& faces, int32_t orientation,
                                                 float brightness, const DrawTask& draw) {
  {
    // The entry is in the queue before the draw task is posted, and the lock is dropped before
    // notifying so that the woken thread does not immediately block on it.
    std::lock_guard<std::mutex> lock(m_mutexPending);
    PendingFrame frame;
    frame.pInput = std::move(input);
    frame.pSpare = std::move(spare);
    // Faces and frame information are copied because the draw runs after this call has moved on. A
    // later change to m_frameInfo therefore affects the following frames, not this one.
    frame.faces = faces;
    frame.frameInfo = m_frameInfo;
    frame.nOrientation = orientation;
    frame.fFaceBrightness = brightness;
    m_queuePending.push_back(std::move(frame));
  }
  m_condPending.notify_one();
  if (!m_pQueueRunner->Post(draw)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], queue runner has ended", "DrawTexture", __LINE__);
  }
}

// Runs one frame with the faces given by the caller. Call 1 finds the frame count at 0, fetches
// nothing and queues frame A; call 2 fetches the finished A, hands it to the output step and
// queues B. The lambdas capture this function's locals by reference, so it must not return before
// the futures are ready.
int PrismoraPreviewFusionStd::DispatchTasks(const InputTask& input, const OutputTask& output,
                                            const DrawTask& draw, int orientation,
                                            FaceFeatures* faces) {
  std::promise<int> inputResult;
  std::promise<int> fetchResult;
  std::promise<int> outputResult;
  std::future<int> inputDone = inputResult.get_future();
  std::future<int> fetchDone = fetchResult.get_future();
  std::future<int> outputDone = outputResult.get_future();
  std::unique_ptr<UMABuffer> pending;
  std::unique_ptr<UMABuffer> spare;
  FinishedFrame finished;

  // With the inner context the steps go to the pool. Otherwise they run on the calling thread,
  // where the caller's context is current. In both cases the fetch comes ahead of the output step,
  // which reads the finished frame it fills.
  if (m_bUseInnerEGLEnv) {
    DispatchToPool(*m_pThreadPool, [&] { input(inputResult, pending, spare); });
    DispatchToPool(*m_pThreadPool, [&] {
      task_fetch_fun(fetchResult, m_mutexFinished, m_condFinished, m_queueFinished, finished);
    });
    DispatchToPool(*m_pThreadPool, [&] { output(outputResult, finished); });
  } else {
    task_fetch_fun(fetchResult, m_mutexFinished, m_condFinished, m_queueFinished, finished);
    input(inputResult, pending, spare);
    output(outputResult, finished);
    WaitForPool(*m_pThreadPool);
  }
  // The input step writes pending and spare, so both may be moved into the queue only after it has
  // ended. The output step is waited for later, which lets drawing of the new frame start while
  // the previous one is still being delivered.
  WaitFor(inputDone);
  // No tracking ran on this path, so the face brightness is passed as 0.
  QueuePendingFrame(std::move(pending), std::move(spare), *faces, orientation, 0.0f, draw);
  WaitFor(fetchDone);
  WaitFor(outputDone);
  // Counted only after the fetch step has ended. That step reads the counter, and on the first
  // call it must still see 0, otherwise it would wait for a finished frame instead of leaving the
  // result empty.
  m_nFrameCount.fetch_add(1);
  return 0;
}

// Like DispatchTasks, but the face image is available before the input step runs, so tracking can
// overlap it. The GL steps and the tracking sit on opposite sides: with the inner context the pool
// does the GL steps and the caller tracks, otherwise the pool tracks and the caller does the GL
// steps.
int PrismoraPreviewFusionStd::DispatchTasksWithFaceTrack(const InputTask& input,
                                                         const OutputTask& output,
                                                         const DrawTask& draw,
                                                         const FaceImageSource& faceImage,
                                                         FaceFeatures* faces) {
  // Tracking overwrites *faces, so the faces as passed in are kept for the box overlay below.
  const FaceFeatures passedFaces = *faces;
  std::promise<int> inputResult;
  std::promise<int> fetchResult;
  std::promise<int> outputResult;
  std::promise<bool> reinitResult;
  std::promise<int> trackResult;
  std::future<int> inputDone = inputResult.get_future();
  std::future<int> fetchDone = fetchResult.get_future();
  std::future<int> outputDone = outputResult.get_future();
  std::future<bool> reinitDone = reinitResult.get_future();
  std::future<int> trackDone = trackResult.get_future();
  std::unique_ptr<UMABuffer> pending;
  std::unique_ptr<UMABuffer> spare;
  FinishedFrame finished;
  float brightness = 0.0f;

  // Fetched before anything is dispatched: if this throws, no pool task holds references to the
  // locals that unwinding destroys.
  Image image = faceImage();
  const int32_t orientation = image.orientation;
  bool changed = false;
  {
    // This snapshot decides both whether the reinitialisation runs and whether its future is
    // waited for at the end. The member itself is cleared by that step, so reading it again later
    // could give a different answer, and waiting for a promise that no step fills would block for
    // good.
    std::lock_guard<std::mutex> lock(m_mutexFaceSchedule);
    changed = m_bFaceScheduleChanged;
  }

  if (m_bUseInnerEGLEnv) {
    DispatchToPool(*m_pThreadPool, [&] { input(inputResult, pending, spare); });
    DispatchToPool(*m_pThreadPool, [&] {
      task_fetch_fun(fetchResult, m_mutexFinished, m_condFinished, m_queueFinished, finished);
    });
    DispatchToPool(*m_pThreadPool, [&] { output(outputResult, finished); });
    // Comes before the tracking so that detect already works with the new schedule.
    if (changed) task_face_reinit_fun(reinitResult, m_bFaceScheduleChanged);
    task_face_track_fun(trackResult, image, faces, &brightness);
  } else {
    if (changed) {
      DispatchToPool(*m_pThreadPool,
                     [&] { task_face_reinit_fun(reinitResult, m_bFaceScheduleChanged); });
    }
    DispatchToPool(*m_pThreadPool,
                   [&] { task_face_track_fun(trackResult, image, faces, &brightness); });
    task_fetch_fun(fetchResult, m_mutexFinished, m_condFinished, m_queueFinished, finished);
    input(inputResult, pending, spare);
    output(outputResult, finished);
    WaitForPool(*m_pThreadPool);
  }
  WaitFor(inputDone);
  // The queued frame copies *faces and the brightness, both written by the tracking step, so it
  // must have ended before QueuePendingFrame.
  WaitFor(trackDone);
  // A mapped source buffer lets go of its lock once the faces are tracked.
  image.release();

  if (LVCore::DebugConfig::GetInstance().EnablePrismoraDrawLmk && pending) {
    // Ownership stays with pending. The raw pointer and the reference to passedFaces remain good
    // because overlay.get() blocks until the lambda has ended, and pending is moved only after
    // that.
    UMABuffer* target = pending.get();
    // Runs on the queue runner inside the preview context, where the draw task also uses
    // m_pDrawTextureCache. The boxes go into the input buffer itself, so they are part of the
    // source the draw step receives.
    std::future<void> overlay = PostForResult(*m_pQueueRunner, [this, target, &passedFaces] {
      m_pPreviewImpl->RunInContext([this, target, &passedFaces] {
        std::unique_ptr<UMABuffer> texture = AcquireCachedTexture(*m_pDrawTextureCache, *target);
        GLuint name = texture ? texture->GetTextureName() : 0;
        FaceFeatures upright;
        if (name != 0 && FaceFeatures::rotate(passedFaces, upright, 1) == 0) {
          GLuint framebuffer = 0;
          glGenFramebuffers(1, &framebuffer);
          glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
          glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
          glViewport(0, 0, target->GetWidth(), target->GetHeight());
          LVCore::DrawFaceBoxesOnTexture(name, target->GetWidth(), target->GetHeight(), upright);
          glBindFramebuffer(GL_FRAMEBUFFER, 0);
          glDeleteFramebuffers(1, &framebuffer);
          // Completes the box drawing before the texture is recycled and the buffer is queued for
          // drawing.
          glFinish();
        }
        RecycleCachedTexture(*m_pDrawTextureCache, std::move(texture));
      });
    });
    // get() rethrows what the overlay threw. It is only logged, because the frame must still be
    // queued.
    try {
      overlay.get();
    } catch (const std::exception& e) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], face box overlay failed: %s", "DrawTexture", __LINE__,
              e.what());
    }
  }

  QueuePendingFrame(std::move(pending), std::move(spare), *faces, orientation, brightness, draw);
  WaitFor(fetchDone);
  WaitFor(outputDone);
  if (changed) WaitFor(reinitDone);
  m_nFrameCount.fetch_add(1);
  return 0;
}

// Variant for when the face image is made from the buffer the input step fills. Tracking therefore
// cannot overlap the input step; it starts after fetch and input have ended, while the output step
// may still be running on the pool.
int PrismoraPreviewFusionStd::DispatchTasksWithFaceTrackOnInput(const InputTask& input,
                                                                const OutputTask& output,
                                                                const DrawTask& draw,
                                                                const FaceImageOnInput& faceImage,
                                                                FaceFeatures* faces) {
  std::promise<int> fetchResult;
  std::promise<int> inputResult;
  std::promise<int> outputResult;
  std::promise<bool> reinitResult;
  std::promise<int> trackResult;
  std::future<int> fetchDone = fetchResult.get_future();
  std::future<int> inputDone = inputResult.get_future();
  std::future<int> outputDone = outputResult.get_future();
  std::future<bool> reinitDone = reinitResult.get_future();
  std::future<int> trackDone = trackResult.get_future();
  std::unique_ptr<UMABuffer> pending;
  std::unique_ptr<UMABuffer> spare;
  FinishedFrame finished;
  float brightness = 0.0f;

  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_mutexFaceSchedule);
    // Taken once for the same reason as in DispatchTasksWithFaceTrack: the later wait has to match
    // what was dispatched.
    changed = m_bFaceScheduleChanged;
  }

  if (m_bUseInnerEGLEnv) {
    DispatchToPool(*m_pThreadPool, [&] {
      task_fetch_fun(fetchResult, m_mutexFinished, m_condFinished, m_queueFinished, finished);
    });
    DispatchToPool(*m_pThreadPool, [&] { input(inputResult, pending, spare); });
    DispatchToPool(*m_pThreadPool, [&] { output(outputResult, finished); });
    if (changed) task_face_reinit_fun(reinitResult, m_bFaceScheduleChanged);
  } else {
    if (changed) {
      DispatchToPool(*m_pThreadPool,
                     [&] { task_face_reinit_fun(reinitResult, m_bFaceScheduleChanged); });
    }
    task_fetch_fun(fetchResult, m_mutexFinished, m_condFinished, m_queueFinished, finished);
    input(inputResult, pending, spare);
    output(outputResult, finished);
  }
  WaitFor(fetchDone);
  // faceImage reads pending, so the input step must have finished writing it.
  WaitFor(inputDone);

  // Starts at 1 and is handed to faceImage by reference; the value after that call travels with
  // the frame.
  int32_t orientation = 1;
  Image image;
  try {
    image = faceImage(pending, orientation);
  } catch (...) {
    // The steps on the pool still hold references to this frame.
    WaitForPool(*m_pThreadPool);
    // Rethrown only after the pool is idle, since unwinding destroys the promises and buffers its
    // lambdas refer to.
    throw;
  }
  if (m_bUseInnerEGLEnv) {
    task_face_track_fun(trackResult, image, faces, &brightness);
  } else {
    DispatchToPool(*m_pThreadPool,
                   [&] { task_face_track_fun(trackResult, image, faces, &brightness); });
    WaitForPool(*m_pThreadPool);
  }
  // The mapped input must let go of its lock before the draw task uses the buffer.
  image.release();
  WaitFor(trackDone);

  QueuePendingFrame(std::move(pending), std::move(spare), *faces, orientation, brightness, draw);
  WaitFor(outputDone);
  if (changed) WaitFor(reinitDone);
  m_nFrameCount.fetch_add(1);
  return 0;
}

// Takes the previous call's frame off the finished queue, blocking until the draw task has
// delivered it. This holds the caller back when drawing is slower than the calls, so frames do not
// pile up. Exceptions go into the promise, so the waiting dispatcher still wakes up.
void PrismoraPreviewFusionStd::task_fetch_fun(std::promise<int>& result, std::mutex& mutex,
                                              std::condition_variable& cond,
                                              std::deque<FinishedFrame>& queue,
                                              FinishedFrame& out) {
  try {
    // At 0 no earlier frame owes an entry, so the step does not wait and out keeps its null
    // buffers.
    if (m_nFrameCount.load() != 0) {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers both an entry pushed before this thread began to wait and a spurious
      // wake-up.
      cond.wait(lock, [&queue] { return !queue.empty(); });
      FinishedFrame& first = queue.front();
      out.pOutput = std::move(first.pOutput);
      out.pSpare = std::move(first.pSpare);
      out.nOrientation = first.nOrientation;
      queue.pop_front();
    }
    result.set_value(0);
  } catch (...) {
    result.set_exception(std::current_exception());
  }
}

// Hands the stored schedule to the tracker and initialises it again. The dispatchers pass
// m_bFaceScheduleChanged itself as changed, not their local snapshot, so clearing it here is what
// stops the next call from repeating the work.
void PrismoraPreviewFusionStd::task_face_reinit_fun(std::promise<bool>& result, bool& changed) {
  try {
    {
      // Copying the configuration and clearing the flag under one lock keeps them together: a
      // change made afterwards sets the flag again and is picked up by a later call. initialize()
      // runs outside the lock, so it does not hold up other users of the mutex.
      std::lock_guard<std::mutex> lock(m_mutexFaceSchedule);
      m_pFaceTracker->getScheduleConfig() = m_faceScheduleConfig;
      changed = false;
    }
    const bool ok = m_pFaceTracker->initialize();
    if (!ok) {
      LV_LOGW(LV_TAG_SDK, "[%s][%d], FaceTracker reinitialize failed!", "DrawTexture", __LINE__);
    }
    result.set_value(ok);
  } catch (...) {
    result.set_exception(std::current_exception());
  }
}

// Runs detection first, then measures the brightness from the same image with the faces just
// detected. If detect throws, the brightness keeps the 0 the dispatcher gave it.
void PrismoraPreviewFusionStd::task_face_track_fun(std::promise<int>& result, Image faceImage,
                                                   FaceFeatures* faces, float* brightness) {
  try {
    const int status = m_pFaceTracker->detect(faceImage, *faces);
    *brightness = StaticGrayFaceHist(&faceImage, faces);
    result.set_value(status);
  } catch (...) {
    result.set_exception(std::current_exception());
  }
}

// The body of the posted draw task: takes one pending frame, renders it into a pooled buffer of
// the same size inside the preview context and pushes the result for the next call's fetch step.
// Exceptions are caught here and do not reach the queue runner.
void PrismoraPreviewFusionStd::task_draw_fun(std::mutex& pendingMutex,
                                             std::condition_variable& pendingCond,
                                             std::deque<PendingFrame>& pending,
                                             std::mutex& finishedMutex,
                                             std::condition_variable& finishedCond,
                                             std::deque<FinishedFrame>& finished) {
  // Once a frame is taken, exactly one finished entry answers it, so that the next call's
  // take-finished step never waits for a frame that will not come.
  bool taken = false;
  // Tells the handlers below whether the entry has already been pushed, so that a throw after
  // answer(), for instance while giving the input back, does not add a second one.
  bool answered = false;
  // Declared outside the try block, like the orientation, because answer() also runs from the
  // handlers and passes both on.
  std::unique_ptr<UMABuffer> outputSpare;
  int32_t orientation = 1;
  auto answer = [&](std::unique_ptr<UMABuffer> output) {
    {
      std::lock_guard<std::mutex> lock(finishedMutex);
      FinishedFrame frame;
      frame.pOutput = std::move(output);
      frame.pSpare = std::move(outputSpare);
      frame.nOrientation = orientation;
      finished.push_back(std::move(frame));
    }
    answered = true;
    finishedCond.notify_one();
  };
  try {
    PendingFrame frame;
    {
      std::unique_lock<std::mutex> lock(pendingMutex);
      pendingCond.wait(lock, [&pending] { return !pending.empty(); });
      frame = std::move(pending.front());
      pending.pop_front();
      taken = true;
    }
    orientation = frame.nOrientation;
    int32_t width = 0;
    int32_t height = 0;
    if (frame.pInput) {
      width = frame.pInput->GetWidth();
      height = frame.pInput->GetHeight();
    } else {
      LV_LOGE(LV_TAG_SDK, "umabuffer_src empty");
    }

    std::unique_ptr<UMABuffer> output;
    // A missing or zero-sized input leaves output null, which leads to the early answer below.
    if (width > 0 && height > 0) {
      output = AcquireUMABuffer(*m_pUMABufferPool, width, height, kTextureTypeRGBA, &outputSpare);
    }
    // A spare buffer must lose its cached texture before it goes, and that needs the GL context,
    // so the context is entered only when there is a spare. The input's spare ends here. The
    // output's spare travels on with the finished frame, because its texture in the input cache
    // has to be removed too, as Reset does for frames still queued.
    if (frame.pSpare || outputSpare) {
      m_pPreviewImpl->RunInContext([&] {
        if (frame.pSpare) {
          RemoveCachedTexture(*m_pDrawTextureCache, *frame.pSpare);
          frame.pSpare.reset();
        }
        if (outputSpare) RemoveCachedTexture(*m_pDrawTextureCache, *outputSpare);
      });
    }

    if (!frame.pInput || !output) {
      LV_LOGE(LV_TAG_SDK, "task_draw_fun umabuffer_pending_input %p, umabuffer_finish_output %p",
              static_cast<void*>(frame.pInput.get()), static_cast<void*>(output.get()));
      // The output is null in this branch: without an input, none was acquired. The entry is
      // pushed regardless, to release the next call.
      answer(std::move(output));
      frame.pInput.reset();
      return;
    }

    PrismoraPreviewImpl& preview = *m_pPreviewImpl;
    // Uses the information captured when the frame was queued, not the renderer's present
    // m_frameInfo.
    preview.SetFrameInfo(frame.frameInfo);
    Image miniImage;
    // The buffer is mapped for the CPU only if the preview needs the pixels; otherwise the faces
    // alone are passed on.
    if (preview.m_bNeedSourceImage) {
      miniImage = LVCore::adaptAHardwareBuffer(frame.pInput->GetHardwareBuffer(), kTextureTypeRGBA,
                                               1, true);
      if (miniImage.empty()) {
        LV_LOGE(LV_TAG_SDK, "mini_image.empty()");
      } else {
        preview.UpdateFrameInfo(&frame.faces, &miniImage);
      }
      // The lock of the mapping must end before the GPU draws from the buffer.
      miniImage.release();
    } else {
      preview.UpdateFrameInfo(&frame.faces, nullptr);
    }
    if (preview.m_bInnerEnvEnable && preview.m_bOuterEnvEnable && preview.m_pServiceEngine) {
      // The frame's face brightness is the face-shadow coefficient of this renderer.
      preview.m_pServiceEngine->SetGlobalCoef(ServiceEngine::kGlobalCoefFaceShadowLight,
                                              frame.fFaceBrightness);
    }
    preview.m_envLightState = m_envLightState;

    bool swap = false;
    preview.RunInContext([&] {
      if (preview.m_pServiceEngine) preview.m_pServiceEngine->UpdateService(width, height);
      std::unique_ptr<UMABuffer> inputTexture =
          AcquireCachedTexture(*m_pDrawTextureCache, *frame.pInput);
      std::unique_ptr<UMABuffer> outputTexture =
          AcquireCachedTexture(*m_pDrawTextureCache, *output);
      GLuint inName = inputTexture ? inputTexture->GetTextureName() : 0;
      const GLuint outName = outputTexture ? outputTexture->GetTextureName() : 0;
      if (inName != 0 && outName != 0) {
        // The result names the texture that holds the picture. With input 5 and output 7: 0 or
        // less becomes 5, and the two buffers are swapped; 7 is already in place; 9 is a texture
        // of the preview's own and is copied into 7.
        int result = preview.RenderEffects(static_cast<int>(inName), 0, static_cast<int>(outName),
                                           0, width, height);
        // Nothing rendered: the input holds the frame.
        if (result <= 0) result = static_cast<int>(inName);
        if (LVCore::DebugConfig::GetInstance().EnablePrismoraDrawLmk) {
          // Marked before the cases below are told apart, so the landmarks show up whether the
          // picture is swapped, kept or copied.
          GLuint marked = static_cast<GLuint>(result);
          DrawLandmarksInto(marked, width, height, frame.faces);
        }
        if (static_cast<GLuint>(result) == inName) {
          // The buffer is handed to another thread once answered, so the GPU must have finished
          // writing it. The other two cases finish for the same reason.
          glFinish();
          swap = true;
        } else if (static_cast<GLuint>(result) == outName) {
          glFinish();
        } else if (preview.m_pGLConvert) {
          preview.m_pGLConvert->ConvertRGBAToRGBA(static_cast<GLuint>(result), width, height,
                                                  outName, width, height, 1, 1, TexCoordRect{});
          glFinish();
        }
      } else {
        LV_LOGE(LV_TAG_SDK, "[%s][%d], no texture: input %u, output %u", "task_draw_fun", __LINE__,
                inName, outName);
      }
      RecycleCachedTexture(*m_pDrawTextureCache, std::move(inputTexture));
      RecycleCachedTexture(*m_pDrawTextureCache, std::move(outputTexture));
    });
    // The drawn buffer becomes the output instead of a copy.
    if (swap) std::swap(frame.pInput, output);

    // Answered before the other buffer goes back to the pool, so a waiting call can continue
    // without waiting for that.
    answer(std::move(output));
    GiveBackUMABuffer(*m_pUMABufferPool, std::move(frame.pInput));
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "task_draw_fun catch %s", e.what());
    // A null output wakes the next call. If the exception came before a frame was taken, no call
    // is owed an entry and none is pushed.
    if (taken && !answered) answer(nullptr);
  } catch (...) {
    LV_LOGE(LV_TAG_SDK, "task_draw_fun catch");
    if (taken && !answered) answer(nullptr);
  }
}

// Drops the finished frame that the next call would have delivered and returns the renderer to its
// first-call behaviour. The face tracker is reset even when no frame has been dispatched yet.
void PrismoraPreviewFusionStd::Reset() {
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "Reset", __LINE__, static_cast<void*>(this));
  if (m_nFrameCount.load() != 0) {
    std::list<std::unique_ptr<UMABuffer>> spares;
    // Done on the runner that also executes the draw tasks, with the finished queue locked while
    // its buffers are returned to the pool.
    RunAndWait(*m_pQueueRunner, [this, &spares] {
      std::lock_guard<std::mutex> lock(m_mutexFinished);
      for (FinishedFrame& frame : m_queueFinished) {
        GiveBackUMABuffer(*m_pUMABufferPool, std::move(frame.pOutput));
        // Set aside instead of freed here: their textures sit in the input texture cache, which is
        // cleared below on the calling thread with the inner context when that is in use.
        if (frame.pSpare) spares.push_back(std::move(frame.pSpare));
      }
      m_queueFinished.clear();
    });
    if (!spares.empty()) {
      InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
      for (std::unique_ptr<UMABuffer>& spare : spares) {
        // The cached texture goes first, while the buffer it belongs to still exists.
        RemoveCachedTexture(*m_pInputTextureCache, *spare);
        spare.reset();
      }
    }
    // With the queue emptied, a count above 0 would make the next fetch step wait for an entry
    // that was just removed. At 0 the next call is treated as the first.
    m_nFrameCount.store(0, std::memory_order_release);
  }
  m_pFaceTracker->reset();
}

}  // namespace Lucernova
