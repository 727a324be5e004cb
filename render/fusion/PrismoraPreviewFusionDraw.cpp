// The three DrawTexture forms of the asynchronous preview fusion renderer: each checks its
// arguments, builds the callables of one frame from the conversion tasks of its kind of
// source and destination, and runs the dispatcher the renderer configuration asks for.

#include <mutex>
#include <utility>

#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "effect/params/ErrorHandling.h"
#include "render/common/FrameTimeProfile.h"
#include "render/fusion/PrismoraPreviewFusionStd.h"

namespace Lucernova {

namespace {

// Answers a missing image, texture name or face record in the image and texture forms, and an
// orientation outside 1..8 in all three. DrawTextureCacheFrame answers a missing buffer or record
// with -1 instead.
constexpr int kResultNoInput = -3003;

// The frame times of the three draw forms, summed over the whole process.
FrameTimeProfile& ImageFormProfile() {
  // Built on the first call and shared by every renderer object in the process, so a mean of ten
  // frames can mix the frames of several objects.
  static FrameTimeProfile profile;
  return profile;
}

FrameTimeProfile& TextureFormProfile() {
  static FrameTimeProfile profile;
  return profile;
}

FrameTimeProfile& BufferFormProfile() {
  static FrameTimeProfile profile;
  return profile;
}

bool TimeProfileEnabled() { return LVCore::DebugConfig::GetInstance().EnableTimeProfile; }

// The frame's time since `start`, and on every tenth frame the mean of the ten.
void LogFrameTime(FrameTimeProfile& profile, float start) {
  // The clock is read while the argument is built, so the time that Log itself takes stays out of
  // the frame.
  profile.Log("PrismoraPreviewFusionTimeProfile-One", "PrismoraPreviewFusionTimeProfile",
              TimeUtils::GetTickTimer() - start);
}

bool IODump() { return LVCore::DebugConfig::GetInstance().EnablePrismoraPreviewIODump; }

// An EXIF orientation 1..8; any other value is logged under the calling form.
bool CheckOrientation(const char* function, int line, int orientation) {
  // For example 6 passes, while 0 and 9 are logged and refused. The caller hands in its own name
  // and line so that the message points at the form that refused the frame.
  if (orientation >= 1 && orientation <= 8) return true;
  LV_LOGE(LV_TAG_SDK, "[%s][%d], Orientation %d Is Not An EXIF Orientation 1..8!", function, line,
          orientation);
  return false;
}

}  // namespace

// Gathers what the dump and log helpers need to know about this renderer. Several fields are bare
// pointers into this object and its preview renderer, so the result must not outlive either; each
// dump therefore builds a new one, which also picks up the current path and context flag.
RendererDumpSource PrismoraPreviewFusionStd::MakeDumpSource() {
  RendererDumpSource source;
  source.family = RendererFamily::kPreview;
  source.pFramesUtils = &m_pPreviewImpl->m_framesUtils;
  source.pConverter = m_pFormatConverter.get();
  source.strResourcesPath = m_strResourcesPath;
  source.bUseInnerEGLEnv = m_bUseInnerEGLEnv;
  source.pEffectSlots = &m_pPreviewImpl->m_mapEffectConfig;
  source.pParameters = &m_mapParameter;
  source.pFrameInfo = &m_frameInfo;
  return source;
}

// The image form. After the checks it wraps the frame in three callables (input, output, draw) and
// leaves their order to the dispatcher. What the tasks report travels through their promises, so
// the 0 at the end is not a task's result.
int PrismoraPreviewFusionStd::DrawTexture(Image* input, Image* output, FaceFeatures* faces) {
  // Held until the call returns: a second thread that enters a guarded method meanwhile is turned
  // away with an exception, while nested guarded calls on the same thread pass.
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const bool profile = TimeProfileEnabled();
  const float start = profile ? TimeUtils::GetTickTimer() : 0.0f;
  if (input == nullptr || output == nullptr || faces == nullptr || input->empty()) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Data Is NULL!", "DrawTexture", __LINE__);
    return kResultNoInput;
  }
  if (!CheckOrientation("DrawTexture", __LINE__, input->orientation)) return kResultNoInput;
  // Stands before the status test, so a frame that is about to be turned down for a non-zero
  // status is still dumped.
  if (IODump()) {
    RendererDumpSource source = MakeDumpSource();
    DumpInput(*input, faces, source, {});
  }
  if (m_nStatus != 0) {
    ErrorHandling::Handle(input, output);
    return m_nStatus;
  }

  const FusionTaskContext ctx = TaskContext();
  // The tasks hold this Image object instead of the caller's pointer, so a later change to the
  // caller's width or orientation fields does not reach them. The output is held by pointer and
  // must stay alive until the output task has run.
  const Image source = *input;
  InputTask inputTask = [ctx, source](std::promise<int>& result,
                                      std::unique_ptr<UMABuffer>& pending,
                                      std::unique_ptr<UMABuffer>& spare) {
    TaskInputImageToAhbGpu(ctx, result, pending, spare, source);
  };
  OutputTask outputTask = [ctx, source, output](std::promise<int>& result, FinishedFrame& frame) {
    TaskOutputAhbToImageGpu(ctx, result, frame, source, *output);
  };
  // Works on the member queues, each with its own mutex and condition, and captures this, so the
  // object must outlive any run of the task.
  DrawTask drawTask = [this] {
    task_draw_fun(m_mutexPending, m_condPending, m_queuePending, m_mutexFinished, m_condFinished,
                  m_queueFinished);
  };

  bool enableFace = true;  // unset without a loaded configuration: faces count as enabled
  m_rendererConfig.GetEnableFace(enableFace);
  if (enableFace) {
    // The face picture goes in as a callable, which lets the dispatcher decide when to fetch it.
    // Here it simply hands out the source image.
    DispatchTasksWithFaceTrack(
        inputTask, outputTask, drawTask, [source] { return source; }, faces);
  } else {
    // No face tracking runs on this path, so the frame's size and orientation are put into the
    // caller's record here, before the dispatch that reads it.
    faces->setDetectionShape(input->width, input->height, input->orientation);
    DispatchTasks(inputTask, outputTask, drawTask, input->orientation, faces);
  }

  // The switch is read anew, so turning it on or off during a call can leave a frame with an input
  // dump and no output log, or the reverse.
  if (IODump()) {
    RendererDumpSource dump = MakeDumpSource();
    LogEffectParams(*output, faces, dump, {});
  }
  if (profile) LogFrameTime(ImageFormProfile(), start);
  return 0;
}

// The texture form. The image argument is optional and serves face detection alone; the picture
// that is drawn comes from the input texture.
int PrismoraPreviewFusionStd::DrawTexture(int inputTexture, TextureType inputType,
                                          int /*inputTexture2*/, int outputTexture,
                                          TextureType outputType, int /*outputTexture2*/,
                                          int inputWidth, int inputHeight, int outputWidth,
                                          int outputHeight, int orientation, FaceFeatures* faces,
                                          Image* image) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const bool profile = TimeProfileEnabled();
  const float start = profile ? TimeUtils::GetTickTimer() : 0.0f;
  // GL uses name 0 for no texture, and a negative value would turn into a huge name in the
  // unsigned casts below, so both are refused first.
  if (faces == nullptr || inputTexture <= 0 || outputTexture <= 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Data Is NULL!", "DrawTexture", __LINE__);
    return kResultNoInput;
  }
  if (!CheckOrientation("DrawTexture", __LINE__, orientation)) return kResultNoInput;
  // Unlike in the image form, the status is tested before the dump, and no fallback copy is asked
  // for.
  if (m_nStatus != 0) return m_nStatus;

  if (IODump()) {
    TexCoordRect crop;
    // The size tests keep a zero out of the divisions. An input of 1920x1088 with an output of
    // 1920x1080 gives x1 = 1 and y1 = 1080 / 1088, about 0.993; equal sizes keep the default
    // rectangle.
    if (inputWidth > 0 && inputHeight > 0 &&
        (inputWidth != outputWidth || inputHeight != outputHeight)) {
      crop.x1 = static_cast<float>(outputWidth) / static_cast<float>(inputWidth);
      crop.y1 = static_cast<float>(outputHeight) / static_cast<float>(inputHeight);
    }
    RendererDumpSource source = MakeDumpSource();
    // Covers the dump alone: the scope closes with this block, so it is no longer open when the
    // tasks are dispatched.
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    DumpTextureInput(static_cast<unsigned>(inputTexture), inputType, outputWidth, outputHeight,
                     orientation, faces, source, crop);
  }

  const FusionTaskContext ctx = TaskContext();
  const uint32_t sourceName = static_cast<uint32_t>(inputTexture);
  const uint32_t destinationName = static_cast<uint32_t>(outputTexture);
  const int32_t sourceType = static_cast<int32_t>(inputType);
  const int32_t destinationType = static_cast<int32_t>(outputType);
  // The pipeline works at the destination size.
  const int32_t width = outputWidth;
  const int32_t height = outputHeight;
  InputTask inputTask = [ctx, sourceName, width, height, sourceType, orientation](
                            std::promise<int>& result, std::unique_ptr<UMABuffer>& pending,
                            std::unique_ptr<UMABuffer>& spare) {
    // task_input_fun is overloaded: a texture name with a size selects this version, a buffer with
    // its description the one used by DrawTextureCacheFrame.
    task_input_fun(ctx, result, pending, spare, sourceName, width, height, sourceType, orientation);
  };
  OutputTask outputTask = [ctx, sourceName, sourceType, destinationName, destinationType, width,
                           height, orientation](std::promise<int>& result, FinishedFrame& frame) {
    TaskOutputAhbToTextureGpu(ctx, result, frame, sourceName, sourceType, destinationName,
                              destinationType, width, height, orientation);
  };
  DrawTask drawTask = [this] {
    task_draw_fun(m_mutexPending, m_condPending, m_queuePending, m_mutexFinished, m_condFinished,
                  m_queueFinished);
  };

  bool enableFace = true;
  m_rendererConfig.GetEnableFace(enableFace);
  if (enableFace) {
    // Prefers the caller's image and otherwise looks at the pending buffer. The image is captured
    // by pointer, so it must stay alive until the dispatcher has called this.
    FaceImageOnInput faceImage = [image, orientation](const std::unique_ptr<UMABuffer>& pending,
                                                      int32_t& frameOrientation) {
      frameOrientation = orientation;
      if (image != nullptr && !image->empty()) return Image(*image);
      // Without a pending buffer the adapter is given null instead of a dereference here. The
      // buffer is described with orientation 1, the upright EXIF value, while the frame's own
      // orientation, say 6, goes out through frameOrientation.
      return LVCore::adaptAHardwareBuffer(pending ? pending->GetHardwareBuffer() : nullptr,
                                          kTextureType_RGBA, 1, true);
    };
    // A texture name offers no pixels to a detector, so this form uses the dispatcher whose
    // callable receives the pending buffer.
    DispatchTasksWithFaceTrackOnInput(inputTask, outputTask, drawTask, faceImage, faces);
  } else {
    // The shape is the destination size, the size the pipeline works at, and not the size of the
    // input texture.
    faces->setDetectionShape(width, height, orientation);
    DispatchTasks(inputTask, outputTask, drawTask, orientation, faces);
  }

  if (IODump()) {
    RendererDumpSource source = MakeDumpSource();
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    LogTextureParams(destinationName, destinationType, width, height, orientation, faces, source,
                     TexCoordRect{});
  }
  if (profile) LogFrameTime(TextureFormProfile(), start);
  return 0;
}

int PrismoraPreviewFusionStd::DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                                          TextureType inputType, AHardwareBuffer* output,
                                          AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                                          int orientation, FaceFeatures* faces, Image* image) {
  // A frame of no orientation is refused before anything is copied or dispatched.
  if (!CheckOrientation("DrawTexture", __LINE__, orientation)) return kResultNoInput;
  if (m_nStatus != 0) {
    ErrorHandling::Handle(input, inputDesc, inputType, output, outputDesc, outputType, orientation);
    return m_nStatus;
  }
  // The configured mode picks the path: the preview renderer's own blocking draw, a plain -1, or
  // the queued path. The default branch also catches any mode added later without a case of its
  // own.
  switch (m_rendererConfig.GetEngineMode()) {
    case EngineMode::Std_Sequential:
      return m_pPreviewImpl->DrawTextureThreadBlock(input, inputDesc, inputType, output, outputDesc,
                                                    outputType, orientation, faces, image);
    case EngineMode::Lite:
      return -1;
    default:
      return DrawTextureCacheFrame(input, inputDesc, inputType, output, outputDesc, outputType,
                                   orientation, faces, image);
  }
}

// The queued buffer form. It repeats the pointer and status checks for itself and then builds the
// same three callables as the other forms, with buffers on both sides.
int PrismoraPreviewFusionStd::DrawTextureCacheFrame(AHardwareBuffer* input,
                                                    AHardwareBuffer_Desc& inputDesc,
                                                    TextureType inputType, AHardwareBuffer* output,
                                                    AHardwareBuffer_Desc& outputDesc,
                                                    TextureType outputType, int orientation,
                                                    FaceFeatures* faces, Image* image) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const bool complete = input != nullptr && output != nullptr && faces != nullptr;
  // A frame with a missing part is neither recorded nor dumped.
  if (complete) {
    m_pPreviewImpl->BeginFrameRecord(inputDesc, faces);
    if (IODump()) {
      RendererDumpSource source = MakeDumpSource();
      DumpHardwareBufferInput(input, inputDesc, inputType, faces, source, orientation);
    }
  }
  // Started after the frame record and the input dump, so their cost is left out; the other two
  // forms start the clock before their dumps.
  const bool profile = TimeProfileEnabled();
  const float start = profile ? TimeUtils::GetTickTimer() : 0.0f;
  if (!complete) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] DrawTexture error params : SrcAHB %p, DstAHB %p, FaceFeature %p",
            "DrawTextureCacheFrame", __LINE__, static_cast<void*>(input),
            static_cast<void*>(output), static_cast<void*>(faces));
    return -1;
  }
  if (m_nStatus != 0) {
    ErrorHandling::Handle(input, inputDesc, inputType, output, outputDesc, outputType, orientation);
    return m_nStatus;
  }

  const FusionTaskContext ctx = TaskContext();
  // The descriptions are copied because the references belong to the caller. The buffers are
  // captured as bare pointers and no reference is acquired here, so the caller keeps both alive
  // until the tasks are done.
  const AHardwareBuffer_Desc sourceDesc = inputDesc;
  const AHardwareBuffer_Desc destinationDesc = outputDesc;
  const int32_t sourceType = static_cast<int32_t>(inputType);
  const int32_t destinationType = static_cast<int32_t>(outputType);
  InputTask inputTask = [ctx, input, sourceDesc, sourceType, orientation](
                            std::promise<int>& result, std::unique_ptr<UMABuffer>& pending,
                            std::unique_ptr<UMABuffer>& spare) {
    task_input_fun(ctx, result, pending, spare, input, sourceDesc, sourceType, orientation);
  };
  OutputTask outputTask = [ctx, input, sourceDesc, sourceType, output, destinationDesc,
                           destinationType,
                           orientation](std::promise<int>& result, FinishedFrame& frame) {
    TaskOutputAhbToAhbGpu(ctx, result, frame, input, sourceDesc, sourceType, output,
                          destinationDesc, destinationType, orientation);
  };
  DrawTask drawTask = [this] {
    task_draw_fun(m_mutexPending, m_condPending, m_queuePending, m_mutexFinished, m_condFinished,
                  m_queueFinished);
  };

  bool enableFace = true;
  m_rendererConfig.GetEnableFace(enableFace);
  if (enableFace) {
    FaceImageSource faceImage = [image, input, sourceType, orientation]() -> Image {
      if (image != nullptr && !image->empty()) {
        // Writes into the caller's own Image: whatever orientation it carried is replaced by that
        // of the frame, so detection and drawing agree on it.
        image->orientation = orientation;
        return *image;
      }
      // Without an image the detector looks at the source buffer itself, so this path does not
      // depend on the input task's result.
      return LVCore::adaptAHardwareBuffer(input, sourceType, orientation, true);
    };
    DispatchTasksWithFaceTrack(inputTask, outputTask, drawTask, faceImage, faces);
  } else {
    // Here the shape comes from the input description, where the texture form takes the
    // destination size.
    faces->setDetectionShape(static_cast<int>(inputDesc.width), static_cast<int>(inputDesc.height),
                             orientation);
    DispatchTasks(inputTask, outputTask, drawTask, orientation, faces);
  }

  // Logged before the parameter print and the output dump, so neither counts towards the frame.
  if (profile) LogFrameTime(BufferFormProfile(), start);
  if (LVCore::DebugConfig::GetInstance().EnablePrismoraPreviewParamLog) {
    m_pPreviewImpl->m_framesUtils.GetEffectParamsLog().Print();
  }
  if (IODump()) {
    RendererDumpSource source = MakeDumpSource();
    LogHardwareBufferParams(output, outputDesc, outputType, faces, source, orientation);
  }
  return 0;
}

}  // namespace Lucernova
