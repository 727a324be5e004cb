/*
 * Pairs a face detector with an inner image renderer behind one capture interface and steers both
 * from a shared renderer configuration. Initialize loads that configuration, starts the detector
 * on a second thread while the calling thread prepares the renderer, and joins before it returns.
 * A capture gives the detector pixels it can read, lets it fill the caller's face record, then
 * passes the same record to the renderer, which does the drawing. Parameter changes reach the
 * renderer first and may then restart the detector with a new schedule. The configuration keeps
 * raw pointers into the renderer, so teardown follows a fixed order.
 */
#include "render/fusion/PrismoraImageFusionImpl.h"

#include <GLES3/gl32.h>
// The external-texture target; the extension header needs the core one first.
#include <GLES2/gl2ext.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "core/HardwareBufferUtils.h"
#include "effect/engine/EngineInterface.h"
#include "render/capture/PrismoraImageImpl.h"
#include "render/common/EffectSlotParams.h"
#include "face/impl/FaceDetectorImpl.h"

namespace Lucernova {

namespace {

// Two codes report missing objects: -1 comes from Initialize, SetEffectParamsValue and the
// face-lift calls, -2 from the captures and from the calls that load, unload or reset effects or
// set the frame info.
constexpr int kResultNoObject = -1;
constexpr int kResultNoObjectCapture = -2;
// Returned by SetEffectParamsValue when the renderer has accepted the value but the detector did
// not initialize with the schedule that followed from it.
constexpr int kResultDetectorFailed = -4500;
constexpr int kFaceLandmarkType = 17;
constexpr int kFaceboxAdjustType = 2;
constexpr int kEffectIndexAtInitialize = 0;

// The parameters the run-time face schedule reads.
bool ChangesFaceSchedule(int flag) {
  // SetEffectParamsValue returns early for a flag outside this list, so a parameter that
  // GetRuntimeFaceSchedule begins to depend on must be added here, or the detector keeps its old
  // schedule until RefreshEffectConfig compares them.
  return flag == 201 || flag == 213 || flag == 232 || flag == 301;
}

bool TimeProfileOn() { return LVCore::DebugConfig::GetInstance().EnableTimeProfile; }

using Clock = std::chrono::steady_clock;

// The steady clock is monotonic, so a change of the system time cannot distort the result. An
// interval of 0.0125 s is logged as 12.500000, in milliseconds.
void LogTimeProfile(const char* label, Clock::time_point start) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  LV_LOGE(LV_TAG_SDK, "%s: %f\n", label, ms);
}

// The caller's faces before detection overwrites them.
void LogCallerFaces(const char* function, int line, const FaceFeatures* faces) {
  // A null record counts as zero faces, which also keeps the loop below from touching it.
  const size_t count = faces != nullptr ? faces->getFaceCount() : 0;
  LV_LOGI(LV_TAG_SDK, "[%s][%d], faceCount: %zu", function, line, count);
  for (size_t i = 0; i < count; ++i) {
    const Rect_<float> box = faces->getFaceBox(i);
    LV_LOGI(LV_TAG_SDK, "[%s][%d], x = %f, y = %f, width = %f, height = %f", function, line,
            static_cast<double>(box.x), static_cast<double>(box.y), static_cast<double>(box.width),
            static_cast<double>(box.height));
  }
}

// The RGBA pixels of a source texture of width x height, read in the current context through
// a temporary frame buffer; an empty image for a type without a readable target or when the
// texture cannot be read. The GL bindings the read changes are restored.
Image ReadSourceTexture(unsigned texture, TextureType type, int width, int height,
                        int orientation) {
  GLenum target = 0;
  if (type == kTextureType_RGBA) {
    target = GL_TEXTURE_2D;
  } else if (type == kTextureType_NV21 || type == kTextureType_NV12) {
    target = GL_TEXTURE_EXTERNAL_OES;
  }
  // Rejected before any GL call, so the context is untouched on this path. Target 0 stands for a
  // texture type that matched neither branch above.
  if (target == 0 || texture == 0 || width < 1 || height < 1) return Image();
  // The stride is given as exactly 4 bytes per pixel, so a width of 1280 makes rows of 5120 bytes.
  // It has to agree with the pack settings used for glReadPixels below.
  Image image(width, height, Image::kImageFormat_RGBA, orientation, 4 * width, 0, 0);
  if (image.plane0 == nullptr) return Image();
  std::memset(image.plane0, 0, static_cast<size_t>(image.stride0) * height);

  // Drains errors left by earlier GL calls. Otherwise the check after glReadPixels could blame
  // this read for a failure that happened before it.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint previousRead = 0;
  GLint previousDraw = 0;
  GLint packAlignment = 4;
  GLint packRowLength = 0;
  // Read and draw bindings are saved separately because binding GL_FRAMEBUFFER below replaces
  // both, and the caller may have had a different frame buffer on each.
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
  bool read = false;
  // A texture that the driver refuses to attach, which is possible with the external target, shows
  // up here as an incomplete frame buffer. The read is then skipped and the function ends with an
  // empty image.
  if (framebuffer != 0 && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    // Alignment 4 with row length 0 makes GL write rows of exactly 4 * width bytes without
    // padding, matching the image. A row length left by the caller, say 2048 for a 1280 wide
    // image, would spread the rows apart and run past the end of the pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.plane0);
    // Covers the calls since the errors were drained, not just glReadPixels, so a failed step on
    // the way also discards the pixels.
    read = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
  // Deleted after the caller's bindings are back. Deleting a bound frame buffer would make GL fall
  // back to binding 0 by itself.
  if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
  if (!read) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], source texture %u of type %d cannot be read", "RunCaptureImage",
            __LINE__, texture, static_cast<int>(type));
    return Image();
  }
  return image;
}

// The inner renderer's face-lift and export operations.
int InnerFaceLiftMapping(PrismoraImageImpl& inner, float* mapX, float* mapY, int width, int height,
                         int orientation, int dstWidth, int dstHeight, bool offsetMode) {
  return inner.GetFaceLiftMapping(mapX, mapY, width, height, orientation, dstWidth, dstHeight,
                                  offsetMode);
}

int InnerFaceLiftPacket(PrismoraImageImpl& inner, unsigned char* out, int& size, int width,
                        int height, int orientation, int dstWidth, int dstHeight, bool offsetMode) {
  return inner.GetFaceLiftMapping(out, size, width, height, orientation, dstWidth, dstHeight,
                                  offsetMode);
}

int InnerRunFaceLiftImage(PrismoraImageImpl& inner, unsigned char* packet, int width, int height,
                          bool relative, Image* src, Image* dst) {
  return inner.RunFaceLiftImage(packet, width, height, relative, src, dst);
}

void InnerSaveBinary(PrismoraImageImpl& inner, const std::string& directory) {
  inner.SaveBinary(directory);
}

}  // namespace

// Both objects exist from construction on, but the detector and renderer are not initialized until
// Initialize runs. Setters such as SetResourcesPath can therefore be called before it.
PrismoraImageFusionImpl::PrismoraImageFusionImpl() {
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "PrismoraImageFusionImpl", __LINE__,
          static_cast<void*>(this));
  m_pFaceDetector = CreateFaceDetectorImpl();
  m_pImageImpl = std::make_unique<PrismoraImageImpl>();
}

PrismoraImageFusionImpl::~PrismoraImageFusionImpl() {
  // The configuration may hold the inner renderer's engine: it forgets it first.
  m_rendererConfig.SetMagicEngine(nullptr);
  m_pImageImpl.reset();
  m_pFaceDetector.reset();
  // Also drops the parameter getter installed by Initialize, which holds a raw pointer to the
  // renderer destroyed above.
  m_rendererConfig = RendererConfig();
  m_strConfigFilePath.clear();
}

// Takes the caller's function name and line so the log points at the call that was refused. Both
// pointers are printed, which shows which of the two is null.
void PrismoraImageFusionImpl::LogMissingObjects(const char* function, int line) const {
  LV_LOGW(LV_TAG_SDK, "[%s][%d], object is null: %p %p", function, line,
          static_cast<void*>(m_pFaceDetector.get()), static_cast<void*>(m_pImageImpl.get()));
}

// The detector's schedule and the renderer both get the same path. A null path is passed on as an
// empty string.
void PrismoraImageFusionImpl::SetResourcesPath(const char* path) {
  if (!HasObjects()) return;
  const char* text = path != nullptr ? path : "";
  m_pFaceDetector->getScheduleConfig().setResourcePath(text);
  m_pImageImpl->SetResourcesPath(text);
}

void PrismoraImageFusionImpl::SetConfigFile(const char* path) {
  const char* text = path != nullptr ? path : "";
  LV_LOGI(LV_TAG_SDK, "[%s][%d], strConfigPath = %s, this = %p", "SetConfigFile", __LINE__, text,
          static_cast<void*>(this));
  // Only stored here. Initialize hands it to the configuration just before loading, so a later
  // change has no effect until the next Initialize.
  m_strConfigFilePath = text;
}

void PrismoraImageFusionImpl::SetUseInnerEGLEnv(bool enable) {
  if (m_pImageImpl) m_pImageImpl->SetUseInnerEGLEnv(enable);
}

bool PrismoraImageFusionImpl::GetUseInnerEGLEnv() {
  return m_pImageImpl ? m_pImageImpl->GetUseInnerEGLEnv() : false;
}

// Read by DetectFaces at each detection, so a change applies from the next capture without a new
// Initialize.
void PrismoraImageFusionImpl::SetUseFullSizeFaceBox(bool enable) { m_bUseFullSizeFaceBox = enable; }

// Runs on the second thread that Initialize starts. The fixed settings are written first and the
// configuration is applied over them, so the configuration has the last word. A detector that does
// not initialize is logged and leaves the result of Initialize unchanged.
void PrismoraImageFusionImpl::InitializeFaceDetector() {
  FaceScheduleConfig& schedule = m_pFaceDetector->getScheduleConfig();
  schedule.setEnableInnerFD(true);
  schedule.setFaceLandmarkType(static_cast<ALG_ACC_TYPE>(kFaceLandmarkType));
  schedule.setFaceboxAdjustType(static_cast<FACEBOX_ADJUST_TYPE>(kFaceboxAdjustType));
  m_rendererConfig.ApplyInitializeFaceConfig(schedule);
  if (!m_pFaceDetector->initialize()) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], FaceDetector reinitialize failed!", "operator()", __LINE__);
  }
}

int PrismoraImageFusionImpl::Initialize() {
  const bool timeProfile = TimeProfileOn();
  const Clock::time_point start = Clock::now();
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "Initialize", __LINE__, static_cast<void*>(this));
  if (!HasObjects()) {
    LogMissingObjects("Initialize", __LINE__);
    return kResultNoObject;
  }

  m_rendererConfig.SetCaptureMode(true);
  m_rendererConfig.SetConfigPath(m_strConfigFilePath);
  PrismoraImageImpl* inner = m_pImageImpl.get();
  // The captured raw pointer stays valid across Release, because the renderer object is created in
  // the constructor and destroyed only in the destructor. The getter lets the configuration read
  // the current effect parameters from the renderer.
  m_rendererConfig.SetParamGetter(
      [inner](int32_t flag) { return inner->GetEffectParamsValue(flag); });
  m_rendererConfig.LoadConfig();

  // The task touches only the detector and the configuration's face settings; its own
  // failures are logged and never reach the caller.
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // The task refers to this object and to the local promise by reference, so it must be joined on
  // each path that leaves this function, including the exceptional one.
  std::thread task([this, &done] {
    try {
      InitializeFaceDetector();
    } catch (const std::exception& error) {
      LV_LOGW(LV_TAG_SDK, "[%s][%d], FaceDetector reinitialize failed! %s", "operator()", __LINE__,
              error.what());
    } catch (...) {
      LV_LOGW(LV_TAG_SDK, "[%s][%d], FaceDetector reinitialize failed!", "operator()", __LINE__);
    }
    // Placed after the handlers so that it runs whether or not the detector started. Without it
    // the wait below would not see a normal completion.
    done.set_value();
  });

  int result = 0;
  try {
    std::map<int32_t, bool> enables;
    m_rendererConfig.GetAIEffectEnables(enables);
    for (const auto& entry : enables) {
      inner->SetEnableAIEffect(static_cast<AIEffectType>(entry.first), entry.second);
    }
    std::map<int32_t, int32_t> accelerations;
    m_rendererConfig.GetHardwareAccelerationTypes(accelerations);
    for (const auto& entry : accelerations) {
      inner->SetHardwareAccelerationType(static_cast<AIEffectType>(entry.first),
                                         static_cast<HardwareAccelerationType>(entry.second));
    }
    // True is the default when the configuration has no skin segment section. A section that
    // exists overrides it before the renderer initializes.
    inner->SetUseInnerSkinDetect(true);
    SkinSegmentConfig skin;
    const bool skinConfigured = m_rendererConfig.GetSkinSegmentConfig(skin);
    if (skinConfigured) inner->SetUseInnerSkinDetect(skin.UseInnerSkinDetect);

    result = inner->Initialize();
    // The size is applied as a square and only after a successful start. An InputSize of 0 or less
    // leaves the renderer's own size in place.
    if (result == 0 && skinConfigured && skin.InputSize > 0) {
      inner->SetSkinSegInputSize(skin.InputSize, skin.InputSize);
    }
    // The engine stays owned by the renderer and the configuration only borrows it. Release and
    // the destructor therefore clear this pointer.
    m_rendererConfig.SetMagicEngine(inner->m_pEffectEngine.get());
    std::string effectPath;
    if (result == 0 && m_rendererConfig.GetEffectConfigurePath(effectPath)) {
      // The two parts are joined as they are, with no separator added: "/res/" and "fx.json" give
      // "/res/fx.json". One of them has to bring the slash.
      const std::string path = inner->m_strResourcesPath + effectPath;
      // The refresh runs only when the load returned 0. A failed load does not change the result
      // of Initialize.
      if (inner->LoadEffectConfig(kEffectIndexAtInitialize, path.c_str()) == 0) {
        inner->RefreshEffectConfig();
      }
    }
  } catch (...) {
    // Destroying a std::thread that is still joinable ends the process through std::terminate, so
    // the task is joined before the exception travels on.
    task.join();
    throw;
  }
  finished.wait();
  task.join();

  if (timeProfile) LogTimeProfile("PrismoraImageFusionInitializeTimeProfile", start);
  // Negative codes reach the caller and anything else becomes 0. A result of 1 would thus be
  // reported as 0, with the steps above that require exactly 0 left out.
  return result < 0 ? result : 0;
}

// The renderer and detector objects survive, so Initialize can be called again on the same
// instance. The detector is not touched here.
void PrismoraImageFusionImpl::Release() {
  if (!m_pImageImpl) return;
  m_pImageImpl->Release();
  // The released renderer's engine is gone; the next Initialize hands over the new one.
  m_rendererConfig.SetMagicEngine(nullptr);
}

int PrismoraImageFusionImpl::LoadEffectConfig(EffectIndex index, const char* path) {
  if (!HasObjects()) return kResultNoObjectCapture;
  return m_pImageImpl->LoadEffectConfig(static_cast<int>(index), path);
}

int PrismoraImageFusionImpl::UnloadEffectConfig(EffectIndex index) {
  if (!HasObjects()) return kResultNoObjectCapture;
  return m_pImageImpl->UnloadEffectConfig(static_cast<int>(index));
}

int PrismoraImageFusionImpl::SetFrameInfo(const FrameInfo& info) {
  if (!HasObjects()) return kResultNoObjectCapture;
  return m_pImageImpl->SetFrameInfo(info);
}

int PrismoraImageFusionImpl::ResetEffectParams() {
  if (!HasObjects()) return kResultNoObjectCapture;
  return m_pImageImpl->ResetEffectParams();
}

// Returns true when the schedule differed and a restart was attempted, whatever its outcome. The
// outcome goes to initialized, which is left unchanged when the function returns false, so callers
// preset it.
bool PrismoraImageFusionImpl::ReinitializeFaceDetector(const char* function, bool logReinitiate,
                                                       bool& initialized) {
  FaceScheduleConfig& current = m_pFaceDetector->getScheduleConfig();
  // Works on a copy because current refers to the detector's live schedule. Writing into that
  // directly would leave nothing to compare against.
  FaceScheduleConfig schedule(current);
  if (!m_rendererConfig.GetRuntimeFaceSchedule(schedule) ||
      RendererConfig::IsSameFaceSchedule(current, schedule)) {
    return false;
  }
  if (logReinitiate) {
    LV_LOGI(LV_TAG_SDK, "[%s][%d], reinitiate faceDetector", function, __LINE__);
  }
  // The new schedule is stored before initialize and stays when that fails. A repeated call with
  // the same schedule then finds no difference and returns false, while DetectFaces calls
  // initialize again before each detection.
  m_pFaceDetector->getScheduleConfig() = schedule;
  initialized = m_pFaceDetector->initialize();
  if (!initialized) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], FaceDetector reinitialize failed!", function, __LINE__);
  }
  return true;
}

void PrismoraImageFusionImpl::RefreshEffectConfig() {
  LV_LOGI(LV_TAG_SDK, "[%s][%d] this = %p", "RefreshEffectConfig", __LINE__,
          static_cast<void*>(this));
  if (!HasObjects()) {
    LogMissingObjects("RefreshEffectConfig", __LINE__);
    return;
  }
  // The renderer refreshes first, since the run-time schedule may be read from its parameters
  // through the getter. The outcome of the detector restart is logged but not returned, as this
  // method has no result.
  m_pImageImpl->RefreshEffectConfig();
  bool initialized = true;
  ReinitializeFaceDetector("RefreshEffectConfig", false, initialized);
}

int PrismoraImageFusionImpl::SetEffectParamsValue(ParameterFlag flag, float value) {
  LV_LOGI(LV_TAG_SDK, "[%s][%d], flag = %d, fValue = %f", "SetEffectParamsValue", __LINE__,
          static_cast<int>(flag), static_cast<double>(value));
  // Checked before anything else, so a NaN or infinite value is refused without changing either
  // object.
  if (!IsFiniteParamValue(flag, value, "SetEffectParamsValue", LV_TAG_SDK)) {
    return kLucernovaErrorCode_NonFiniteValue;
  }
  if (!HasObjects()) {
    LogMissingObjects("SetEffectParamsValue", __LINE__);
    return kResultNoObject;
  }
  // The value must be in the renderer before the schedule is worked out, because the
  // configuration's getter reads parameters back from there. It also stays set when the detector
  // then fails and -4500 is returned.
  const int result = m_pImageImpl->SetUniqueSliderParamFlag(static_cast<int>(flag), value);
  if (result != 0) return result;
  // Flag 213 goes on to the schedule comparison, while flag 200 returns 0 here.
  if (!ChangesFaceSchedule(static_cast<int>(flag))) return 0;
  bool initialized = true;
  if (ReinitializeFaceDetector("SetEffectParamsValue", true, initialized) && !initialized) {
    return kResultDetectorFailed;
  }
  return 0;
}

void PrismoraImageFusionImpl::DetectFaces(const Image& frame, FaceFeatures& faces) {
  FaceScheduleConfig& schedule = m_pFaceDetector->getScheduleConfig();
  if (m_rendererConfig.GetEnableAutoInnerFD()) {
    // In automatic mode the caller's faces decide: a record with two faces turns the inner
    // detection off, an empty one turns it on. This must be read before detect overwrites the
    // record.
    schedule.setEnableInnerFD(faces.getFaceCount() == 0);
  }
  // Called for each frame so that the switch set above is in the schedule when the detector
  // initializes.
  m_pFaceDetector->initialize();
  if (m_bUseFullSizeFaceBox) {
    FACEBOX_ADJUST_TYPE type = FACEBOX_ADJUST_TYPE_NONE;
    m_pFaceDetector->getScheduleConfig().getFaceboxAdjustType(type);
    // Uses the adjust type stored in the schedule, and comes after initialize and before detect,
    // so it applies to the frame about to be processed.
    m_pFaceDetector->widenFaceBox(static_cast<int>(type), 0.0f);
  }
  // Detection failures never stop a capture: it runs with whatever the record holds.
  (void)m_pFaceDetector->detect(frame, faces);
}

// Needs both a skin segment section in the configuration and its AsyncWithFa switch. Without the
// section the switch is not looked at.
bool PrismoraImageFusionImpl::PreStartsSkinSegmentation() const {
  SkinSegmentConfig skin;
  return m_rendererConfig.GetSkinSegmentConfig(skin) && skin.AsyncWithFa;
}

// Shared first half of the captures. With preStart the skin segmentation may run beside the face
// detection, and its worker keeps reading the frame after this method returns, so the caller must
// keep the frame alive through the inner capture.
void PrismoraImageFusionImpl::PrepareCapture(const Image* frame, FaceFeatures* faces,
                                             bool preStart) {
  // Without a frame or a record there is nothing to detect; the inner capture reports it.
  if (frame == nullptr || faces == nullptr) return;
  // Remembered so that the handler below undoes only what this call started.
  const bool started = preStart && PreStartsSkinSegmentation();
  if (started) m_pImageImpl->PreStartSkinSegmentation(*frame);
  try {
    // An error code from detection is ignored, but an exception passes through the handler and
    // ends the capture before the renderer runs.
    DetectFaces(*frame, *faces);
  } catch (...) {
    // The worker reads the frame: it ends before the failure leaves, and its mark with it.
    if (started) {
      m_pImageImpl->JoinSkinSegWorkers(false);
      m_pImageImpl->m_bSkinSegPreStarted = false;
    }
    throw;
  }
}

int PrismoraImageFusionImpl::RunCaptureImage(Image* image, FaceFeatures* faces) {
  if (!HasObjects()) return kResultNoObjectCapture;
  const Clock::time_point start = Clock::now();
  PrepareCapture(image, faces, true);
  // The same image is source and destination, so the result replaces the caller's pixels.
  // Detection has to be finished with them by now.
  const int result = m_pImageImpl->RunCaptureImageAndroid(image, image, faces, nullptr);
  if (TimeProfileOn()) LogTimeProfile("PrismoraImageFusionTimeProfile", start);
  return result;
}

int PrismoraImageFusionImpl::RunCaptureImage(Image* src, Image* dst, FaceFeatures* faces) {
  if (!HasObjects()) return kResultNoObjectCapture;
  const Clock::time_point start = Clock::now();
  // Logged before PrepareCapture, because detection may replace the faces the caller supplied.
  LogCallerFaces("RunCaptureImage", __LINE__, faces);
  PrepareCapture(src, faces, true);
  const int result = m_pImageImpl->RunCaptureImageAndroid(src, dst, faces, nullptr);
  if (TimeProfileOn()) LogTimeProfile("PrismoraImageFusionTimeProfile", start);
  return result;
}

int PrismoraImageFusionImpl::RunCaptureImage(unsigned srcTexture, TextureType srcType,
                                             unsigned dstTexture, TextureType dstType, int width,
                                             int height, int orientation, FaceFeatures* faces) {
  if (!HasObjects()) return kResultNoObjectCapture;
  const Clock::time_point start = Clock::now();
  LogCallerFaces("RunCaptureImage", __LINE__, faces);
  // Reading the texture back is costly and serves only the detector, so it is skipped when there
  // is no record to fill.
  if (faces != nullptr) {
    // A type without a readable target gives the detector an empty image: no faces.
    const Image frame = ReadSourceTexture(srcTexture, srcType, width, height, orientation);
    // No early skin segmentation here: the frame is a local of this block and is destroyed before
    // the inner capture runs, while a worker could still be reading it.
    PrepareCapture(&frame, faces, false);
  }
  const int result = m_pImageImpl->RunCaptureImage(srcTexture, srcType, dstTexture, dstType, width,
                                                   height, orientation, faces, nullptr);
  if (TimeProfileOn()) LogTimeProfile("PrismoraImageFusionTimeProfile", start);
  return result;
}

int PrismoraImageFusionImpl::RunCaptureImage(AHardwareBuffer* src, AHardwareBuffer_Desc& srcDesc,
                                             TextureType srcType, AHardwareBuffer* dst,
                                             AHardwareBuffer_Desc& dstDesc, TextureType dstType,
                                             int orientation, FaceFeatures* faces) {
  if (!HasObjects()) return kResultNoObjectCapture;
  const Clock::time_point start = Clock::now();
  LogCallerFaces("RunCaptureImage", __LINE__, faces);
  int result = 0;
  {
    // The view keeps the source locked for reading until the inner capture has returned.
    const int type = static_cast<int>(srcType);
    const Image view =
        src != nullptr ? LVCore::adaptAHardwareBuffer(src, type, orientation, true) : Image();
    PrepareCapture(&view, faces, true);
    // Runs inside the block, while the view still exists. That is what allows PrepareCapture to
    // start skin segmentation early on this path.
    result = m_pImageImpl->RunCaptureImage(src, srcDesc, srcType, dst, dstDesc, dstType,
                                           orientation, faces, nullptr);
  }
  if (TimeProfileOn()) LogTimeProfile("PrismoraImageFusionTimeProfile", start);
  return result;
}

int PrismoraImageFusionImpl::GetFaceLiftMapping(float* mapX, float* mapY, int width, int height,
                                                int orientation, int dstWidth, int dstHeight,
                                                bool offsetMode) {
  // The face-lift calls depend on the renderer alone, so they test it directly and do not require
  // the detector.
  if (!m_pImageImpl || mapX == nullptr || mapY == nullptr) return kResultNoObject;
  return InnerFaceLiftMapping(*m_pImageImpl, mapX, mapY, width, height, orientation, dstWidth,
                              dstHeight, offsetMode);
}

int PrismoraImageFusionImpl::GetFaceLiftMapping(unsigned char* out, int& size, int width,
                                                int height, int orientation, int dstWidth,
                                                int dstHeight, bool offsetMode) {
  // This overload writes one packet instead of two maps. The size is passed by reference, so the
  // renderer can change the caller's variable.
  if (!m_pImageImpl || out == nullptr) return kResultNoObject;
  return InnerFaceLiftPacket(*m_pImageImpl, out, size, width, height, orientation, dstWidth,
                             dstHeight, offsetMode);
}

int PrismoraImageFusionImpl::RunFaceLiftImage(unsigned char* packet, int width, int height,
                                              bool relative, Image* src, Image* dst) {
  if (!m_pImageImpl) return kResultNoObject;
  return InnerRunFaceLiftImage(*m_pImageImpl, packet, width, height, relative, src, dst);
}

void PrismoraImageFusionImpl::SaveBinary(const IString& path) {
  if (!m_pImageImpl) return;
  // Building a std::string from a null pointer is undefined, so a path without text becomes an
  // empty directory string.
  const std::string directory = path.c_str() != nullptr ? path.c_str() : "";
  InnerSaveBinary(*m_pImageImpl, directory);
}

}  // namespace Lucernova
