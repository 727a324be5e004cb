/*
 * Draws preview frames synchronously with a single retouch pass, whose strength comes from the
 * parameter map. Initialize has to succeed first: it loads the parameter configuration, settles
 * the GL context, builds the pass and sets the status to 0, and the draws test that status before
 * touching any of these. The texture form draws on the calling thread; the buffer form wraps both
 * buffers as external textures and may do so on one worker while the caller waits. Release undoes
 * it all and puts the status back to -1. An owner-thread guard keeps calls from different threads
 * apart.
 */
#include "render/fusion/PrismoraPreviewFusionLite.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <sched.h>

#include <exception>
#include <mutex>

#include "Lucernova/EGLEnv.h"
#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "effect/params/ErrorHandling.h"
#include "render/common/EffectSlotParams.h"
#include "render/common/FrameTimeProfile.h"
#include "render/common/RendererShared.h"
#include "render/gl/EGLImage.h"

namespace Lucernova {

namespace {

// This code and the next stay in m_nStatus after a failed Initialize, so draws with valid
// arguments keep answering with them until the next Initialize or Release.
constexpr int kErrorNoContext = -2001;
constexpr int kErrorRetouch = -2040;
constexpr int kResultNoInput = -3003;
// Tells a buffer that could not be wrapped as an EGL image from one whose image could not become a
// texture, the next code. Either side, source or destination, can cause both.
constexpr int kResultNoEglImage = -3005;
constexpr int kResultNoTexture = -3006;
constexpr int kResultUnsupportedType = -3010;
constexpr int kResultException = -1001;
constexpr EGLint kContextPriorityHigh = 0x3101;  // EGL_CONTEXT_PRIORITY_HIGH_IMG
constexpr int32_t kStrengthFlag = kParameterFlag_FaceRetouch;

// The pass is run for these two layouts alone; both drawing forms refuse a frame when either side
// has another type.
bool IsYuvType(TextureType type) { return type == kTextureType_NV21 || type == kTextureType_NV12; }

// The frame times of the three draw forms, summed over the whole process.
FrameTimeProfile& ImageFormProfile() {
  // Local to this file: the asynchronous renderer logs under the same labels but sums its frames
  // in profiles of its own.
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

// The frame's time, and on every tenth frame the mean of the ten.
void LogFrameTime(FrameTimeProfile& profile, float elapsed) {
  profile.Log("PrismoraPreviewFusionTimeProfile-One", "PrismoraPreviewFusionTimeProfile", elapsed);
}

bool TimeProfileEnabled() { return LVCore::DebugConfig::GetInstance().EnableTimeProfile; }

// An external texture of the caller's, described to the retouch pass without owning it.
TextureHandle ExternalTexture(int width, int height, uint32_t name) {
  return std::make_shared<GLTextureDesc>(GL_RGBA, width, height, name, false,
                                         GL_TEXTURE_EXTERNAL_OES);
}

}  // namespace

PrismoraPreviewFusionLite::PrismoraPreviewFusionLite() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "PrismoraPreviewFusionLite", __LINE__,
          static_cast<void*>(this));
}

// An exception that leaves a destructor ends the process, so everything is caught here. After a
// guard conflict ReleaseImpl is called directly, because Release would run into the same guard
// again.
PrismoraPreviewFusionLite::~PrismoraPreviewFusionLite() {
  try {
    LVCore::ThreadOwnerGuard guard(m_ownerThread);
    LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "~PrismoraPreviewFusionLite", __LINE__,
            static_cast<void*>(this));
    Release();
  } catch (const LVCore::ThreadOwnerConflict&) {
    // Logged by the guard; the object goes away all the same.
    ReleaseImpl();
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], release failed: %s", "~PrismoraPreviewFusionLite", __LINE__,
            e.what());
  }
}

PrismoraPreviewFusionLite& PrismoraPreviewFusionLite::SetResourcesPath(const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  std::string stored = path == nullptr ? std::string() : std::string(path);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], pResPath = %s, this = %p", "SetResourcesPath", __LINE__,
          stored.c_str(), static_cast<void*>(this));
  // Takes effect at the next Initialize, which reads the parameter configuration and the shaders
  // from this directory; a pass that already exists keeps its shaders.
  m_strResourcesPath = ResourcesDirectory(stored);
  return *this;
}

PrismoraPreviewFusionLite& PrismoraPreviewFusionLite::SetConfigFile(const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_strConfigFilePath = path == nullptr ? std::string() : std::string(path);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], strConfigFilePath = %s, this = %p", "SetConfigFile", __LINE__,
          m_strConfigFilePath.c_str(), static_cast<void*>(this));
  return *this;
}

bool PrismoraPreviewFusionLite::GetUseInnerEGLEnv() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return m_bUseInnerEGLEnv;
}

// Belongs before Initialize, which creates the inner context when the flag is set. The context
// scopes read the flag at every call, so a change in between does not by itself create or close a
// context.
PrismoraPreviewFusionLite& PrismoraPreviewFusionLite::SetUseInnerEGLEnv(bool use) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], enable = %d, this = %p", "SetUseInnerEGLEnv", __LINE__,
          static_cast<int>(use), static_cast<void*>(this));
  m_bUseInnerEGLEnv = use;
  return *this;
}

// Builds everything anew in a fixed order: configuration, context, pass, worker. Each failure is
// stored in m_nStatus as well as returned, and 0 is stored at the very end, so a renderer that got
// halfway still refuses to draw.
int PrismoraPreviewFusionLite::Initialize() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "Initialize", __LINE__, static_cast<void*>(this));
  const bool profile = TimeProfileEnabled();
  const float start = profile ? TimeUtils::GetTickTimer() : 0.0f;
  // Drops the old pass, worker and context and sets the status to -1. The parameter map is left
  // alone, so slider values survive a second Initialize.
  Release();

  m_pParamConfig = std::make_unique<LVCore::ParamConfig>();
  // Has to come before the pass is set up, because the shader directory is put together from the
  // resources path and a path held by this configuration.
  m_pParamConfig->LoadParamJson(m_strResourcesPath);
  if (!EGLEnv_Init()) {
    m_nStatus = kErrorNoContext;
    LV_LOGE(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__, m_nStatus);
    return m_nStatus;
  }
  {
    // A context can be current on one thread at a time. The braces give it back before the worker
    // exists, and the early return inside them gives it back as well.
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    // A new pass each time: a pass initialises only once, even after a failed attempt.
    m_pRetouchRender = std::make_unique<RetouchMoisturizingPass>();
    m_pRetouchRender->SetShaderPath(m_strResourcesPath + m_pParamConfig->GetEffectGLSLPath());
    // The failed pass stays in its pointer, but the non-zero status keeps the draws away from it
    // until it is released or replaced.
    if (m_pRetouchRender->Init() < 0) {
      m_nStatus = kErrorRetouch;
      LV_LOGE(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__, m_nStatus);
      return m_nStatus;
    }
  }
  // A single worker is enough, since the caller waits for each frame and at most one job is under
  // way.
  if (m_bEnableStandaloneThread && !m_pThreadPool) {
    m_pThreadPool = std::make_shared<ThreadPool>();
    m_pThreadPool->SetThreadCount(1, "LVPRPreview");
  }
  m_nStatus = 0;
  if (profile) {
    LV_LOGE(LV_TAG_SDK, "%s: %f\n", "PrismoraPreviewFusionInitializeTimeProfile",
            TimeUtils::GetTickTimer() - start);
  }
  return 0;
}

// Settles which GL context the pass will live in. With the flag off, the caller's context must
// already be current on this thread; with it on, a private one is created and left current
// nowhere.
bool PrismoraPreviewFusionLite::EGLEnv_Init() {
  if (!m_bUseInnerEGLEnv) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) return true;
    LV_LOGE(LV_TAG_SDK, "[%s][%d], GetCurrentContext failed", "EGLEnv_Init", __LINE__);
    return false;
  }
  if (m_pEGLEnv) return true;
  auto env = std::make_unique<EGLEnv>();
  if (!env->BeginRender(32, 32, kContextPriorityHigh, nullptr)) return false;
  // Given back at once, so that a later scope can make it current on whichever thread draws, the
  // worker included. If that fails, Initialize ends with -2001.
  const bool released = env->EglMakeCurrent_Pop();
  // Kept even when it could not be released, so that Release closes it.
  m_pEGLEnv = std::move(env);
  return released;
}

// The guarded entry; the work sits in ReleaseImpl so that the destructor can reach it without the
// guard.
void PrismoraPreviewFusionLite::Release() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "Release", __LINE__, static_cast<void*>(this));
  ReleaseImpl();
}

// The order matters: the pass goes while its context is current, then the worker is joined, and
// the context goes last. Calling it on an object that holds nothing is fine, as Initialize does
// the first time.
void PrismoraPreviewFusionLite::ReleaseImpl() {
  {
    // The programs and textures of the pass belong to the inner context.
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    m_pRetouchRender.reset();
  }
  // Joined before the context is destroyed, so no worker can still be using it.
  if (m_bEnableStandaloneThread) m_pThreadPool.reset();  // the worker ends its queue and is joined
  if (m_pEGLEnv) {
    // Makes the context current for its own teardown. At any other depth an enclosing scope has
    // already done so, and a second push is left out.
    if (m_bUseInnerEGLEnv && m_nMakeCurrentDepth == 0) m_pEGLEnv->EglMakeCurrent_Push();
    m_pEGLEnv.reset();  // releases its context from this thread
    // The counter belonged to the environment that has just gone; a leftover value would make
    // later scopes believe that a context is current.
    m_nMakeCurrentDepth = 0;
  }
  // Marks the object as not initialised, which stops the draws before they reach the pointers
  // reset here.
  m_nStatus = -1;
  m_pParamConfig.reset();
}

// The path is logged and not opened, and the answer is the renderer's status: 0 tells that the
// renderer is initialised, not that a file was read.
int PrismoraPreviewFusionLite::LoadEffectConfig(EffectIndex index, const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], nIndex = %d, pEffectPath = %s, this = %p", "LoadEffectConfig",
          __LINE__, static_cast<int>(index), path == nullptr ? "" : path, static_cast<void*>(this));
  return m_nStatus;
}

int PrismoraPreviewFusionLite::UnloadEffectConfig(EffectIndex index) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], nIndex = %d, this = %p", "UnloadEffectConfig", __LINE__,
          static_cast<int>(index), static_cast<void*>(this));
  return m_nStatus;
}

void PrismoraPreviewFusionLite::RefreshEffectConfig() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "RefreshEffectConfig", __LINE__,
          static_cast<void*>(this));
}

int PrismoraPreviewFusionLite::SetEffectParamsValue(ParameterFlag flag, float value) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d] flag = %d, fValue = %f, this = %p", "SetEffectParamsValue",
          __LINE__, static_cast<int>(flag), static_cast<double>(value), static_cast<void*>(this));
  // Tested before the status, so a NaN or an infinity gets its own error code even on a renderer
  // that is not initialised, and it cannot reach the map or the pass.
  if (!IsFiniteParamValue(flag, value, "SetEffectParamsValue", LV_TAG_SDK)) {
    return kLucernovaErrorCode_NonFiniteValue;
  }
  // A value set before Initialize is dropped and the non-zero status tells the caller so. Any flag
  // is stored, and a repeated one overwrites its old value, but the draws read kStrengthFlag
  // alone.
  if (m_nStatus == 0) m_mapParameter[static_cast<int32_t>(flag)] = value;
  return m_nStatus;
}

int PrismoraPreviewFusionLite::ResetEffectParams() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "ResetEffectParams", __LINE__,
          static_cast<void*>(this));
  if (m_nStatus != 0) return m_nStatus;
  // The next frame then runs with strength 0, because TakeStrength finds no entry.
  m_mapParameter.clear();
  return 0;
}

int PrismoraPreviewFusionLite::SetFrameInfo(const FrameInfo& info) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_frameInfo = info;
  return 0;
}

void PrismoraPreviewFusionLite::Reset() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "Reset", __LINE__, static_cast<void*>(this));
}

void PrismoraPreviewFusionLite::SaveBinary(const std::string& /*path*/) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
}

void PrismoraPreviewFusionLite::SetThreadPriority(int /*priority*/) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGE(LV_TAG_SDK,
          "[%s %d]Configuring thread priority of General-Lite version is not supported!",
          "SetThreadPriority", __LINE__);
}

// Leaves the value in the map, so it holds for the following frames too. Without an entry the
// subscript inserts one with 0: after setting 0.5 this returns 0.5, after ResetEffectParams 0. As
// it can change the map, it must be called under the guard.
float PrismoraPreviewFusionLite::TakeStrength() { return m_mapParameter[kStrengthFlag]; }

// CPU images are not drawn by this renderer. Bad arguments give -3003, a renderer that is not
// ready gives its status, and a valid call gives -1 with the output left as it was.
int PrismoraPreviewFusionLite::DrawTexture(Image* input, Image* output, FaceFeatures* faces) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const bool profile = TimeProfileEnabled();
  const float start = profile ? TimeUtils::GetTickTimer() : 0.0f;
  if (input == nullptr || output == nullptr || faces == nullptr || input->empty()) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Data Is NULL!", "DrawTexture", __LINE__);
    return kResultNoInput;
  }
  if (m_nStatus != 0) return m_nStatus;
  if (profile) LogFrameTime(ImageFormProfile(), TimeUtils::GetTickTimer() - start);
  return -1;
}

// Runs the pass on the calling thread, in the context that is current there. Arguments and types
// are checked before the status, so a wrong type is reported even before Initialize.
int PrismoraPreviewFusionLite::DrawTexture(int inputTexture, TextureType inputType,
                                           int /*inputTexture2*/, int outputTexture,
                                           TextureType outputType, int /*outputTexture2*/,
                                           int inputWidth, int inputHeight, int outputWidth,
                                           int outputHeight, int orientation, FaceFeatures* faces,
                                           Image* /*image*/) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const bool profile = TimeProfileEnabled();
  const float start = profile ? TimeUtils::GetTickTimer() : 0.0f;
  if (inputTexture <= 0 || outputTexture <= 0 || faces == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Input Data Is NULL!", "DrawTexture", __LINE__);
    return kResultNoInput;
  }
  if (!IsYuvType(inputType) || !IsYuvType(outputType)) {
    LV_LOGE(LV_TAG_SDK,
            "[%s][%d], Only support NV21, NV12! srcTextureType = %d, dstTextureType = %d!",
            "DrawTexture", __LINE__, static_cast<int>(inputType), static_cast<int>(outputType));
    return kResultUnsupportedType;
  }
  if (m_nStatus != 0) return m_nStatus;

  const float strength = TakeStrength();
  TexCoordRect rect;
  // A smaller output shows the matching corner of the input; sizes below 1 draw nothing
  // and keep the full rectangle.
  if ((inputWidth != outputWidth || inputHeight != outputHeight) && inputWidth > 0 &&
      inputHeight > 0) {
    // With an input of 1280x736 and an output of 1280x720, x1 is 1 and y1 is 720 / 736, about
    // 0.978, which leaves out the last 16 rows.
    rect.x1 = static_cast<float>(outputWidth) / static_cast<float>(inputWidth);
    rect.y1 = static_cast<float>(outputHeight) / static_cast<float>(inputHeight);
  }
  const TextureHandle source =
      ExternalTexture(inputWidth, inputHeight, static_cast<uint32_t>(inputTexture));
  const TextureHandle destination =
      ExternalTexture(outputWidth, outputHeight, static_cast<uint32_t>(outputTexture));
  m_pRetouchRender->Run(source, inputWidth, inputHeight, destination, outputWidth, outputHeight,
                        orientation, strength, orientation, rect);
  // Waits for the GPU, so the output is complete when the call returns and the logged time
  // includes the drawing itself.
  glFinish();
  if (profile) LogFrameTime(TextureFormProfile(), TimeUtils::GetTickTimer() - start);
  return 0;
}

// Chooses the thread for DrawTextureImpl. To the caller the call is synchronous either way, with
// the same results and the same exceptions.
int PrismoraPreviewFusionLite::DrawTexture(AHardwareBuffer* input, AHardwareBuffer_Desc& inputDesc,
                                           TextureType inputType, AHardwareBuffer* output,
                                           AHardwareBuffer_Desc& outputDesc, TextureType outputType,
                                           int orientation, FaceFeatures* faces, Image* /*image*/) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // The worker is used with the inner context alone: a context of the caller's is current on the
  // caller's thread and could not be used from another one.
  if (!(m_bEnableStandaloneThread && m_pThreadPool && m_bUseInnerEGLEnv)) {
    return DrawTextureImpl(input, inputDesc, inputType, output, outputDesc, outputType, orientation,
                           faces);
  }
  // Written by the worker through references to this stack frame, which is why the call must not
  // return before the wait below is over.
  int result = 0;
  std::exception_ptr error;
  Dispatch(
      *m_pThreadPool,
      [&](int) {
        // The worker runs the caller's call: it passes the guard in the caller's stead.
        LVCore::ThreadOwnerGuard::Claim(m_ownerThread);
        // An exception that escaped on the worker would end the process. It is carried over and
        // thrown again on the calling thread, so the caller sees the exception and not the code
        // stored beside it.
        try {
          result = DrawTextureImpl(input, inputDesc, inputType, output, outputDesc, outputType,
                                   orientation, faces);
        } catch (...) {
          result = kResultException;
          error = std::current_exception();
        }
      },
      1, 1);
  // Gives the worker a chance to start first. The wait below does not depend on it.
  sched_yield();
  for (const std::unique_ptr<LVCore::PoolWorker>& worker : m_pThreadPool->m_vecWorkers) {
    std::unique_lock<std::mutex> lock(worker->m_mutex);
    // The predicate is tested under the worker's mutex, so a job that ends before the wait begins
    // is not missed. Reading the result afterwards relies on the queue counting as empty once the
    // job has ended; a worker that has stopped ends the wait as well.
    worker->m_signal.wait(lock, [&worker] { return worker->m_queue.empty() || worker->m_bEnded; });
  }
  // The worker freed the slot when its call ended; the caller's call goes on.
  LVCore::ThreadOwnerGuard::Claim(m_ownerThread);
  if (error) std::rethrow_exception(error);
  return result;
}

// Runs on the caller's thread or on the worker. Null arguments and unsupported types return at
// once; for a non-zero status or a failed wrap, both buffers are also passed to ErrorHandling, and
// the error code is still returned.
int PrismoraPreviewFusionLite::DrawTextureImpl(AHardwareBuffer* input,
                                               AHardwareBuffer_Desc& inputDesc,
                                               TextureType inputType, AHardwareBuffer* output,
                                               AHardwareBuffer_Desc& outputDesc,
                                               TextureType outputType, int orientation,
                                               FaceFeatures* faces) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const bool profile = TimeProfileEnabled();
  const float start = TimeUtils::GetTickTimer();
  if (input == nullptr || output == nullptr || faces == nullptr) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] DrawTexture error params : SrcAHB %p, DstAHB %p, FaceFeature %p",
            "DrawTextureImpl", __LINE__, static_cast<void*>(input), static_cast<void*>(output),
            static_cast<void*>(faces));
    return -1;
  }
  if (!IsYuvType(inputType) || !IsYuvType(outputType)) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], Only support NV21, NV12!", "DrawTextureImpl", __LINE__);
    return kResultUnsupportedType;
  }
  if (m_nStatus != 0) {
    ErrorHandling::Handle(input, inputDesc, inputType, output, outputDesc, outputType, orientation);
    return m_nStatus;
  }

  const float strength = TakeStrength();
  int result = 0;
  {
    // Encloses the wrapping, the drawing and the clean-up, since all of them need the same current
    // context. It closes before the error handling further down.
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    if (m_drawHookForTesting) m_drawHookForTesting();
    // Declared ahead of the chain so that whichever step fails, the same clean-up runs for all
    // four, including those that were not filled.
    GLEGLMem sourceMem;
    GLEGLMem destinationMem;
    EGLImageTexture sourceTexture;
    EGLImageTexture destinationTexture;
    // Each step needs the one before it, and the first failure skips the rest: a source that
    // cannot be wrapped gives -3005 and the destination is not touched.
    if (!wrap_egl_image(sourceMem, input, inputDesc)) {
      LV_LOGD(LV_TAG_SDK, "[%s][%d], Create src AHBEGL failed!", "DrawTextureImpl", __LINE__);
      result = kResultNoEglImage;
    } else if (!create_gl_texture_from_egl_image(sourceMem, sourceTexture, GL_NEAREST)) {
      LV_LOGD(LV_TAG_SDK, "[%s][%d], Create src AHBTex failed!", "DrawTextureImpl", __LINE__);
      result = kResultNoTexture;
    } else if (!wrap_egl_image(destinationMem, output, outputDesc)) {
      LV_LOGD(LV_TAG_SDK, "[%s][%d], Create dst AHBEGL failed!", "DrawTextureImpl", __LINE__);
      result = kResultNoEglImage;
    } else if (!create_gl_texture_from_egl_image(destinationMem, destinationTexture, GL_NEAREST)) {
      LV_LOGD(LV_TAG_SDK, "[%s][%d], Create dst AHBTex failed!", "DrawTextureImpl", __LINE__);
      result = kResultNoTexture;
    } else {
      // The stride counts the pixels of a row with its padding, so it can exceed the width: a row
      // of 1080 visible pixels may take up 1088.
      const int sourceStride = static_cast<int>(inputDesc.stride);
      const TextureHandle source =
          ExternalTexture(sourceStride, static_cast<int>(inputDesc.height), sourceTexture.texture);
      const TextureHandle destination =
          ExternalTexture(static_cast<int>(outputDesc.stride), static_cast<int>(outputDesc.height),
                          destinationTexture.texture);
      // The caller's description may name a part of the buffer: the rectangle picks it out.
      AHardwareBuffer_Desc own{};
      AHardwareBuffer_describe(input, &own);
      TexCoordRect rect;
      // Keeps the full rectangle when the buffer reports no size. A description of 1440x1080 on a
      // buffer of 1920x1080 gives x1 = 1440 / 1920 = 0.75 and y1 = 1.
      if (own.width > 0 && own.height > 0) {
        rect.x1 = static_cast<float>(inputDesc.width) / static_cast<float>(own.width);
        rect.y1 = static_cast<float>(inputDesc.height) / static_cast<float>(own.height);
      }
      const float effectStart = profile ? TimeUtils::GetTickTimer() : 0.0f;
      m_pRetouchRender->Run(source, sourceStride, static_cast<int>(inputDesc.height), destination,
                            static_cast<int>(outputDesc.width), static_cast<int>(outputDesc.height),
                            orientation, strength, orientation, rect);
      // The GPU must be done before the textures are deleted and the buffers go back to the
      // caller, who may read the output right away.
      glFinish();
      if (profile) {
        LV_LOGE(LV_TAG_SDK, "%s: %f\n", "PrismoraPreviewFusionTimeProfile-Effect",
                TimeUtils::GetTickTimer() - effectStart);
      }
    }
    // Reached from every branch above. The textures go before the EGL images they were made from.
    delete_egl_texture(sourceTexture);
    delete_egl_texture(destinationTexture);
    // The buffers stay the caller's.
    release_egl_image(sourceMem, false);
    release_egl_image(destinationMem, false);
  }
  // Runs after the GL objects are gone and the scope has closed. The code of the failed step is
  // kept for the caller.
  if (result != 0) {
    ErrorHandling::Handle(input, inputDesc, inputType, output, outputDesc, outputType, orientation);
  }
  // Frames that failed to wrap are counted too, with the time of their error handling.
  if (profile) LogFrameTime(BufferFormProfile(), TimeUtils::GetTickTimer() - start);
  return result;
}

// Clears the sums of this file's three forms for all objects in the process, building any profile
// that has not been used yet.
void PrismoraPreviewFusionLite::ResetFrameTimeProfilesForTesting() {
  for (FrameTimeProfile* profile :
       {&ImageFormProfile(), &TextureFormProfile(), &BufferFormProfile()}) {
    profile->Reset();
  }
}

}  // namespace Lucernova
