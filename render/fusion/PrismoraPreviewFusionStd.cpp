/*
 * Sets up, configures and tears down a preview renderer whose work is split between the caller's
 * thread, a one-thread pool and a queue runner. Entry points take the owner guard, then pass the
 * work to the thread that owns the objects concerned: calls on the preview renderer go to the
 * queue runner, while the conversion objects are built and destroyed on the pool or on the
 * caller's thread, as m_bUseInnerEGLEnv decides. Paths and the EGL mode must be set before
 * Initialize, which reads them. Initialize leaves its result in m_nStatus, and the effect calls
 * return early while that is not 0.
 */
#include "render/fusion/PrismoraPreviewFusionStd.h"

#include <EGL/egl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "Lucernova/EGLEnv.h"
#include "Lucernova/ImageUtils.h"
#include "Lucernova/TimeUtils.h"
#include "config/DebugConfig.h"
#include "config/log/Log.h"
#include "effect/engine/EngineInterface.h"
#include "effect/params/LumaHistogram.h"
#include "render/common/EffectSlotParams.h"
#include "render/common/RendererShared.h"

namespace Lucernova {

namespace {

constexpr int kErrorNoContext = -2001;
constexpr int kErrorConverter = -2003;
constexpr int kErrorFaceTracker = -4000;
constexpr EGLint kContextPriorityHigh = 0x3101;  // EGL_CONTEXT_PRIORITY_HIGH_IMG
// Nice values run backwards: the smaller the number, the higher the priority. The range test in
// SetThreadPriority therefore rejects values below kHighestPriority and above kLowestPriority; -20
// and 20 themselves pass.
constexpr int kLowestPriority = 20;
constexpr int kHighestPriority = -20;

// Shared by all renderers in the process. The exchange in SetThreadPriority returns the old value,
// so just one caller sees false and logs, even when two renderers race.
std::atomic<bool> g_bPriorityWarned{false};

// Runs `step`, keeping the first exception that escapes it for the caller.
template <typename Step>
void RunKeeping(std::exception_ptr& kept, std::mutex& mutex, Step step) {
  try {
    step();
  } catch (...) {
    // Steps may fail on the pool's worker and on the caller's thread at the same time, so the test
    // and the store need one lock. A later exception is dropped.
    std::lock_guard<std::mutex> lock(mutex);
    if (!kept) kept = std::current_exception();
  }
}

}  // namespace

PrismoraPreviewFusionStd::PrismoraPreviewFusionStd() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "PrismoraPreviewFusionStd", __LINE__,
          static_cast<void*>(this));
  m_pFaceTracker = CreateFaceTrackerImpl();
  m_pPreviewImpl = std::make_unique<PrismoraPreviewImpl>();
  m_pQueueRunner = std::make_unique<QueueRunner>("LVPRPFAsyncQR");
  m_pQueueRunner->Start();
  m_pThreadPool = std::make_shared<ThreadPool>();
  // One worker means pool jobs never overlap, so the conversion context is not wanted by two pool
  // jobs at once.
  m_pThreadPool->SetThreadCount(1, "LVPRPFAsync");
  m_pUMABufferPool = std::make_unique<UMABufferPool>();
  m_pInputTextureCache = std::make_unique<UMATextureCache>();
  m_pDrawTextureCache = std::make_unique<UMATextureCache>();
}

PrismoraPreviewFusionStd::~PrismoraPreviewFusionStd() {
  try {
    LVCore::ThreadOwnerGuard guard(m_ownerThread);
    LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "~PrismoraPreviewFusionStd", __LINE__,
            static_cast<void*>(this));
    TearDown();
  } catch (const LVCore::ThreadOwnerConflict&) {
    // Logged by the guard; the object goes away all the same.
    TearDown();
  }
}

// Runs in two halves, one for each context: first the preview renderer's objects on the queue
// runner, then the conversion objects. Each half catches its own exceptions, because this is
// called from the destructor, where an escaping exception would end the process.
void PrismoraPreviewFusionStd::TearDown() {
  // The queued frames and the draw textures belong to the preview renderer's context.
  try {
    // Waiting matters here: the lambda uses members through `this`, and the runner is stopped
    // right after.
    RunAndWait(*m_pQueueRunner, [this] {
      if (!m_pPreviewImpl) return;
      m_pPreviewImpl->RunInContext([this] {
        {
          std::lock_guard<std::mutex> lock(m_mutexPending);
          m_queuePending.clear();
        }
        {
          std::lock_guard<std::mutex> lock(m_mutexFinished);
          m_queueFinished.clear();
        }
        ClearCachedTextures(*m_pDrawTextureCache);
      });
      // Destroyed after RunInContext has returned, since that call runs on this very object, yet
      // still on the queue runner, the thread that used it.
      m_pPreviewImpl.reset();
    });
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], release failed: %s", "~PrismoraPreviewFusionStd", __LINE__,
            e.what());
  }
  // Outside the try block, so the thread is stopped even when the release above failed.
  m_pQueueRunner->Stop();

  // The input textures, the converter and the inner environment belong to the conversion
  // context.
  auto clearConversion = [this] {
    {
      // The inner braces end this scope before the environment is reset below. The scope holds a
      // raw pointer to m_pEGLEnv and must not outlive it.
      InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
      ClearCachedTextures(*m_pInputTextureCache);
      m_pFormatConverter.reset();
    }
    if (m_pEGLEnv) {
      // Depth 0 means the inner context is not current on this thread. It is pushed first so that
      // the environment is destroyed with its context current; at a higher depth it already is,
      // and a second push is skipped.
      if (m_nMakeCurrentDepth == 0) m_pEGLEnv->EglMakeCurrent_Push();
      m_pEGLEnv.reset();
      m_nMakeCurrentDepth = 0;
    }
  };
  try {
    // An EGL context is current for one thread only. The inner one is used on the pool's worker,
    // while the caller's own context is current just on the calling thread, so the cleanup has to
    // run there.
    if (m_bUseInnerEGLEnv) {
      DispatchToPool(*m_pThreadPool, clearConversion);
    } else {
      clearConversion();
    }
    WaitForPool(*m_pThreadPool);
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], release failed: %s", "~PrismoraPreviewFusionStd", __LINE__,
            e.what());
  }
}

PrismoraPreviewFusionStd& PrismoraPreviewFusionStd::SetResourcesPath(const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  // Null becomes an empty string before the log line, which prints it with %s.
  std::string stored = path == nullptr ? std::string() : std::string(path);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], pResPath = %s, this = %p", "SetResourcesPath", __LINE__,
          stored.c_str(), static_cast<void*>(this));
  m_strResourcesPath = ResourcesDirectory(stored);
  return *this;
}

PrismoraPreviewFusionStd& PrismoraPreviewFusionStd::SetConfigFile(const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_strConfigFilePath = path == nullptr ? std::string() : std::string(path);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], strConfigFilePath = %s, this = %p", "SetConfigFile", __LINE__,
          m_strConfigFilePath.c_str(), static_cast<void*>(this));
  return *this;
}

bool PrismoraPreviewFusionStd::GetUseInnerEGLEnv() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return m_bUseInnerEGLEnv;
}

PrismoraPreviewFusionStd& PrismoraPreviewFusionStd::SetUseInnerEGLEnv(bool use) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], enable = %d, this = %p", "SetUseInnerEGLEnv", __LINE__,
          static_cast<int>(use), static_cast<void*>(this));
  m_bUseInnerEGLEnv = use;
  return *this;
}

int PrismoraPreviewFusionStd::Initialize() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const bool profile = LVCore::DebugConfig::GetInstance().EnableTimeProfile;
  const float start = profile ? TimeUtils::GetTickTimer() : 0.0f;
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "Initialize", __LINE__, static_cast<void*>(this));

  m_pParamConfig = std::make_unique<LVCore::ParamConfig>();
  m_pParamConfig->LoadParamJson(m_strResourcesPath);
  m_rendererConfig.SetCaptureMode(false);
  m_rendererConfig.SetConfigPath(m_strConfigFilePath);
  // The getter captures `this` and may be called after TearDown has reset the preview renderer,
  // hence the null test; -1.0 is the answer then.
  m_rendererConfig.SetParamGetter([this](int32_t flag) {
    return m_pPreviewImpl ? m_pPreviewImpl->GetEffectParamsValue(flag, false) : -1.0f;
  });
  m_rendererConfig.LoadConfig();

  // These four locals are captured by reference in the pool tasks, so the function must not leave
  // before WaitForPool has returned.
  std::mutex keptMutex;
  std::exception_ptr kept;
  int faceCode = 0;
  int envCode = 0;

  // A configuration that did not load counts as faces enabled, as an unset "EnableFace" does.
  bool enableFace = true;
  m_rendererConfig.GetEnableFace(enableFace);
  if (enableFace) {
    DispatchToPool(*m_pThreadPool, [this, &faceCode, &kept, &keptMutex] {
      RunKeeping(kept, keptMutex, [this, &faceCode] {
        FaceScheduleConfig& schedule = m_pFaceTracker->getScheduleConfig();
        schedule.setEnableInnerFD(false);
        schedule.setFaceLandmarkType(ALG_ACC_TYPE_16);
        schedule.setFaceboxAdjustType(FACEBOX_ADJUST_TYPE_2);
        schedule.setResourcePath(m_strResourcesPath.c_str());
        m_rendererConfig.ApplyInitializeFaceConfig(schedule);
        if (!m_pFaceTracker->initialize()) {
          faceCode = kErrorFaceTracker;
          LV_LOGW(LV_TAG_SDK, "[%s][%d], FaceTracker initialize failed!", "operator()", __LINE__);
        }
      });
    });
  }

  auto environmentTask = [this, &envCode, &kept, &keptMutex] {
    RunKeeping(kept, keptMutex, [this, &envCode] { envCode = InitializeConversion(); });
  };
  // Run directly in the second case, because EGLEnv_Init then looks for the context that is
  // current on the calling thread.
  if (m_bUseInnerEGLEnv) {
    DispatchToPool(*m_pThreadPool, environmentTask);
  } else {
    environmentTask();
  }

  // Posted before the pool is waited for, so the preview renderer initialises on the queue runner
  // while the tracker is still initialising on the pool.
  std::future<int> rendererResult =
      PostForResult(*m_pQueueRunner, [this] { return InitializePreview(); });
  WaitForPool(*m_pThreadPool);
  int rendererCode = -1;
  try {
    rendererCode = rendererResult.get();
  } catch (...) {
    // No lock is needed now that the pool is idle. An exception from a pool or environment task
    // takes precedence over one from the renderer.
    if (!kept) kept = std::current_exception();
  }
  // Leaves before m_nStatus is written. After a first Initialize that throws, it is still -1 and
  // the effect calls stay closed.
  if (kept) std::rethrow_exception(kept);

  if (profile) {
    LV_LOGE(LV_TAG_SDK, "%s: %f\n", "PrismoraPreviewFusionInitializeTimeProfile",
            TimeUtils::GetTickTimer() - start);
  }
  // The environment comes first, then the tracker, then the renderer. For example, envCode 0,
  // faceCode -4000 and rendererCode 0 give -4000, while envCode -2001 with the same faceCode gives
  // -2001.
  m_nStatus = envCode != 0 ? envCode : (faceCode != 0 ? faceCode : rendererCode);
  return m_nStatus;
}

bool PrismoraPreviewFusionStd::EGLEnv_Init() {
  if (!m_bUseInnerEGLEnv) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) return true;
    LV_LOGE(LV_TAG_SDK, "%s-%d: GetCurrentContext failed", "EGLEnv_Init", __LINE__);
    return false;
  }
  // A repeated Initialize reuses the existing environment instead of opening a second one.
  if (m_pEGLEnv) return true;
  auto env = std::make_unique<EGLEnv>();
  if (!env->BeginRender(32, 32, kContextPriorityHigh, nullptr)) return false;
  // Popped straight away so that the context is not left current; InnerContextScope makes it
  // current around each piece of work.
  const bool released = env->EglMakeCurrent_Pop();
  // Kept even when it could not be released, so that destruction closes it.
  m_pEGLEnv = std::move(env);
  return released;
}

int PrismoraPreviewFusionStd::InitializeConversion() {
  if (!EGLEnv_Init()) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "operator()", __LINE__,
            kErrorNoContext);
    return kErrorNoContext;
  }
  // Has to come after EGLEnv_Init, which may have just created m_pEGLEnv, and before the old
  // converter is replaced.
  InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
  // The converter it replaces deletes its programs here, in its own context.
  m_pFormatConverter = std::make_unique<FormatConverter>();
  m_pFormatConverter->SetResourcePath(m_strResourcesPath + m_pParamConfig->GetEffectGLSLPath());
  m_pFormatConverter->SetSourceFallback(LVCore::DebugConfig::GetInstance().enableGpuMismatched);
  if (m_pFormatConverter->Initialize() < 0) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "operator()", __LINE__,
            kErrorConverter);
    return kErrorConverter;
  }
  m_pFormatConverter->SetDetachOnUnbind(false);
  return 0;
}

int PrismoraPreviewFusionStd::InitializePreview() {
  // Always on, whatever m_bUseInnerEGLEnv says: that flag concerns the conversion context, while
  // the preview renderer draws on the queue runner, where the caller's context is not current.
  m_pPreviewImpl->SetUseInnerEGLEnv(true);
  m_pPreviewImpl->SetResourcesPath(m_strResourcesPath.c_str());
  std::map<int32_t, bool> enables;
  m_rendererConfig.GetAIEffectEnables(enables);
  for (const auto& entry : enables) {
    m_pPreviewImpl->SetEnableAIEffect(static_cast<AIEffectType>(entry.first), entry.second);
  }
  const int result = m_pPreviewImpl->Initialize();
  if (result == 0) {
    std::string effectPath;
    m_rendererConfig.GetEffectConfigurePath(effectPath);
    // The default effect is optional. With an empty path or a failed load the refresh is skipped
    // and the result stays 0.
    if (!effectPath.empty() &&
        m_pPreviewImpl->LoadEffectConfig(0, (m_strResourcesPath + effectPath).c_str()) == 0) {
      m_pPreviewImpl->RefreshEffectConfig();
    }
    // A raw pointer to an object the preview renderer owns, valid only as long as that object
    // lives.
    m_rendererConfig.SetMagicEngine(m_pPreviewImpl->m_pPreviewObj.get());
  }
  return result;
}

void PrismoraPreviewFusionStd::Release() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "Release", __LINE__, static_cast<void*>(this));
  RunAndWait(*m_pQueueRunner, [this] { m_pPreviewImpl->Release(); });
}

int PrismoraPreviewFusionStd::SetFrameInfo(const FrameInfo& info) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_frameInfo = info;
  return 0;
}

void PrismoraPreviewFusionStd::SaveBinary(const std::string& path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  {
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    if (m_pFormatConverter) {
      // The converter writes into existing directories only; results are not checked, an
      // existing directory is fine.
      ::mkdir((path + "binShader/").c_str(), 0777);
      ::mkdir((path + "binShader/binShaders64/").c_str(), 0777);
      // The parent directory is made first, since mkdir creates one level per call. With path
      // "/d/" the converter gets "/d/binShader/".
      m_pFormatConverter->SaveBinary(path + "binShader/");
    }
  }
  RunAndWait(*m_pQueueRunner, [this, &path] { m_pPreviewImpl->SaveBinary(path); });
}

void PrismoraPreviewFusionStd::SetThreadPriority(int priority) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (priority < kHighestPriority || priority > kLowestPriority) {
    LV_LOGE(LV_TAG_SDK, "[%s %d]Invalid priority %d", "SetThreadPriority", __LINE__, priority);
    return;
  }
  if (!g_bPriorityWarned.exchange(true)) {
    LV_LOGW(LV_TAG_SDK,
            "[%s %d]The SDK internal thread priority has been modified, but you need to pay "
            "attention to the priority configuration of the current thread",
            "operator()", __LINE__);
  }
  // On Linux both calls set the nice value of the calling thread only.
  RunAndWait(*m_pQueueRunner, [priority] { setpriority(PRIO_PROCESS, 0, priority); });
  // Not waited for: the job captures the number by value and needs nothing from this call.
  DispatchToPool(*m_pThreadPool, [priority] { setpriority(PRIO_PROCESS, 0, priority); });
  if (!m_optThreadPriority || *m_optThreadPriority != priority) {
    LV_LOGD(LV_TAG_SDK, "[%s %d]SetThreadPriority %d -> %d", "SetThreadPriority", __LINE__,
            m_optThreadPriority.value_or(0), priority);
  }
  m_optThreadPriority = priority;
}

void PrismoraPreviewFusionStd::ResetPriorityWarningForTesting() { g_bPriorityWarned.store(false); }

// The unique_ptr members are passed without a move, so ownership stays here and the context must
// not outlive this renderer.
FusionTaskContext PrismoraPreviewFusionStd::TaskContext() {
  return FusionTaskContext{*m_pUMABufferPool,  *m_pInputTextureCache, m_pFormatConverter,
                           m_nFrameCount,      m_bUseInnerEGLEnv,     m_pEGLEnv,
                           m_nMakeCurrentDepth};
}

// Called on the caller's thread before work is handed over, so that the queue runner compares
// against a copy and does not touch the tracker.
FaceScheduleConfig PrismoraPreviewFusionStd::TakeSchedule() {
  return m_pFaceTracker->getScheduleConfig();
}

void PrismoraPreviewFusionStd::CheckFaceSchedule(const FaceScheduleConfig& current) {
  // Unset (no configuration loaded) counts as enabled, as at Initialize.
  bool enableFace = true;
  m_rendererConfig.GetEnableFace(enableFace);
  if (!enableFace) return;
  // Starts as a copy of the current schedule, so fields the configuration leaves alone compare as
  // equal.
  FaceScheduleConfig runtime = current;
  if (!m_rendererConfig.GetRuntimeFaceSchedule(runtime)) return;
  if (RendererConfig::IsSameFaceSchedule(current, runtime)) return;
  // Runs on the queue runner, so the schedule and its flag are written under one lock and a reader
  // holding it sees both change together.
  std::lock_guard<std::mutex> lock(m_mutexFaceSchedule);
  m_faceScheduleConfig = runtime;
  m_bFaceScheduleChanged = true;
}

void PrismoraPreviewFusionStd::RunParameterWork(std::function<void()> work) {
  // In the sequential mode the value must be in force when the call returns; it still runs
  // on the queue runner, where the draws of the image and texture forms run too.
  if (m_rendererConfig.GetEngineMode() == EngineMode::Std_Sequential) {
    RunAndWait(*m_pQueueRunner, std::move(work));
    return;
  }
  // Nobody waits for this task, so its exceptions are logged here instead of reaching a caller.
  m_pQueueRunner->Post([work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      LV_LOGE(LV_TAG_SDK, "[%s][%d], parameter task failed: %s", "operator()", __LINE__, e.what());
    }
  });
}

int PrismoraPreviewFusionStd::LoadEffectConfig(EffectIndex index, const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], nIndex = %d, pEffectPath = %s, this = %p", "LoadEffectConfig",
          __LINE__, static_cast<int>(index), path == nullptr ? "" : path, static_cast<void*>(this));
  // m_nStatus starts at -1, so a call before Initialize returns -1 without touching the queue
  // runner.
  if (m_nStatus != 0) return m_nStatus;
  return RunAndWait(*m_pQueueRunner, [this, index, path] {
    return m_pPreviewImpl->LoadEffectConfig(static_cast<int>(index), path);
  });
}

int PrismoraPreviewFusionStd::UnloadEffectConfig(EffectIndex index) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], nIndex = %d, this = %p", "UnloadEffectConfig", __LINE__,
          static_cast<int>(index), static_cast<void*>(this));
  if (m_nStatus != 0) return m_nStatus;
  return RunAndWait(*m_pQueueRunner, [this, index] {
    return m_pPreviewImpl->UnloadEffectConfig(static_cast<int>(index));
  });
}

void PrismoraPreviewFusionStd::RefreshEffectConfig() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "RefreshEffectConfig", __LINE__,
          static_cast<void*>(this));
  if (m_nStatus != 0) return;
  // The remembered values no longer hold after a refresh. If 0.5 stayed recorded for a flag,
  // setting 0.5 again would be taken for a repeat and skipped.
  m_mapParameter.clear();
  const FaceScheduleConfig schedule = TakeSchedule();
  RunAndWait(*m_pQueueRunner, [this, &schedule] {
    m_pPreviewImpl->RefreshEffectConfig();
    CheckFaceSchedule(schedule);
  });
}

int PrismoraPreviewFusionStd::SetEffectParamsValue(ParameterFlag flag, float value) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d] flag = %d, fValue = %f, this = %p", "SetEffectParamsValue",
          __LINE__, static_cast<int>(flag), static_cast<double>(value), static_cast<void*>(this));
  // Refused here: the renderer takes the value later, on its worker, where no result returns.
  if (!IsFiniteParamValue(flag, value, "SetEffectParamsValue", LV_TAG_SDK)) {
    return kLucernovaErrorCode_NonFiniteValue;
  }
  if (m_nStatus != 0) return m_nStatus;
  const int32_t key = static_cast<int32_t>(flag);
  const auto found = m_mapParameter.find(key);
  // Exact comparison: only an identical value is skipped, which spares the queue when a slider
  // reports the same position again.
  if (found != m_mapParameter.end() && found->second == value) return 0;
  m_mapParameter[key] = value;
  const bool faceFlag = IsFaceScheduleFlag(key);
  std::optional<FaceScheduleConfig> schedule;
  if (faceFlag) schedule = TakeSchedule();
  // Everything is captured by value, because in the posted case this function returns before the
  // work runs. The 0 returned below means the value was accepted, not that it has been applied.
  RunParameterWork([this, key, value, schedule] {
    const int result = m_pPreviewImpl->SetUniqueSliderParamFlag(key, value);
    if (result == 0 && schedule) CheckFaceSchedule(*schedule);
  });
  return 0;
}

int PrismoraPreviewFusionStd::ResetEffectParams() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SDK, "[%s][%d], this = %p", "ResetEffectParams", __LINE__,
          static_cast<void*>(this));
  if (m_nStatus != 0) return m_nStatus;
  m_mapParameter.clear();
  const FaceScheduleConfig schedule = TakeSchedule();
  RunParameterWork([this, schedule] {
    m_pPreviewImpl->ResetEffectParams();
    CheckFaceSchedule(schedule);
  });
  return 0;
}

bool PrismoraPreviewFusionStd::IsFaceScheduleFlag(int32_t flag) {
  return flag == 201 || flag == 213 || flag == 232 || flag == 301;
}

float PrismoraPreviewFusionStd::StaticGrayFaceHist(Image* image, FaceFeatures* faces) {
  // Either switch being off resets the counter too, so the first call after the light returns
  // computes at once, starting from 1.0.
  if (!m_pPreviewImpl->m_bInnerEnvEnable || !m_pPreviewImpl->m_bOuterEnvEnable) {
    m_nGrayHistFrame = 0;
    m_fFaceShadowFactor = 1.0f;
    return 1.0f;
  }
  if (image == nullptr) {
    LV_LOGE(LV_TAG_SDK, "StaticGrayFaceHist pImage empty");
    return m_fFaceShadowFactor;
  }
  if (m_nGrayHistFrame == 0) {
    Image gray;
    const Image* luma = image;
    // These three formats begin with a full-size luma plane, which is read in place; others are
    // converted into `gray`, which must live as long as `luma` points to it.
    if (image->format != Image::kImageFormat_GRAY && image->format != Image::kImageFormat_NV12 &&
        image->format != Image::kImageFormat_NV21) {
      ImageUtils::convertToGray(*image, gray);
      luma = &gray;
    }
    LumaBins histogram{};
    // Without faces or pixels the count stays -1 and the histogram empty, and the factor is still
    // computed from these.
    int32_t count = -1;
    float mean = 0.0f;
    if (faces != nullptr && luma->plane0 != nullptr && !luma->empty()) {
      FaceLumaHistogram(*faces, luma->plane0, luma->width, luma->height, luma->stride0, histogram,
                        count, mean);
    }
    static const EnvLightTables kNoTables;
    const EnvLightTables& tables = m_pParamConfig ? m_pParamConfig->m_mapEnvLight : kNoTables;
    m_envLightState.UpdateEnvLight(m_pPreviewImpl->m_packetOption.EnvLightType,
                                   m_pPreviewImpl->m_frameInfo.getLuxIndex(), tables);
    // When no factor can be computed, the old one stands in, so the average below leaves it
    // unchanged.
    const float computed = m_envLightState.ComputeFaceShadowFactor(histogram, count, mean)
                               ? m_envLightState.First.FaceShadowFactor
                               : m_fFaceShadowFactor;
    // Smooths jumps in brightness. From 1.0, a computed 0.6 gives 0.8; another 0.6 three calls
    // later gives 0.7.
    m_fFaceShadowFactor = (computed + m_fFaceShadowFactor) * 0.5f;
  }
  // Cycles 0, 1, 2, so the two calls after a computation return the stored factor. A null image
  // returns earlier and does not advance it.
  m_nGrayHistFrame = (m_nGrayHistFrame + 1) % 3;
  return m_fFaceShadowFactor;
}

}  // namespace Lucernova
