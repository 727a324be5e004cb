#include "render/preview/PrismoraPreviewImpl.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <chrono>
#include <exception>

#include "Lucernova/EGLEnv.h"
#include "config/DebugConfig.h"
#include "config/StateLog.h"
#include "config/log/Log.h"
#include "effect/engine/EngineInterface.h"
#include "render/gl/FormatConverter.h"
#include "service/core/PathService.h"
#include "service/core/ServiceEngineInterface.h"
#include "service/image/Image.h"

namespace Lucernova {

namespace {

constexpr int kErrorNoContext = 2001;
constexpr int kErrorConfiguration = 2002;
constexpr int kErrorConverter = 2003;
constexpr int kErrorEngine = 2040;
constexpr EGLint kContextPriorityHigh = 0x3101;  // EGL_CONTEXT_PRIORITY_HIGH_IMG
constexpr int kEnvLightCounterSlot = 60;
constexpr int kAcneLightDegreeFlag = 10256;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

PrismoraPreviewImpl::PrismoraPreviewImpl()
    : m_refiner(&m_extraOption),
      m_effectLoader(m_mapEffectConfig, m_bRefreshEffectConfig, MakeEffectConfigHooks()) {
  m_bEnableStandaloneThread = true;
  m_fEnvLightFactor = 1.0f;
  m_fEnvRetouchFactor = 1.0f;
  m_extraOption.SetCaptureMode(false);
  m_framesUtils.GetEffectParamsLog().SetCaptureMode(false);
}

EffectConfigHooks PrismoraPreviewImpl::MakeEffectConfigHooks() {
  EffectConfigHooks hooks;
  hooks.strSkippedMode = "Capture";
  hooks.engine = [this] { return m_pPreviewObj.get(); };
  hooks.serviceEngine = [this] { return m_pServiceEngine.get(); };
  hooks.enterScope = [this] { PushInnerContext(); };
  hooks.leaveScope = [this] { PopInnerContext(); };
  hooks.slotZeroLoad = [this] {
    m_extraOption.Reset();
    m_pGradientController.reset();
  };
  hooks.loadExtraOption = [this](const std::string& path) {
    m_extraOption.Load(path);
    if (m_extraOption.GetGradientMap().empty()) return;
    m_pGradientController = std::make_unique<ParamGradientController>(
        [this](int flag) {
          const auto recorded = m_mapParameter.find(flag);
          return recorded != m_mapParameter.end() ? recorded->second : GetEngineParamsValue(flag);
        },
        [this](int flag, float value, int faceId) {
          return SetEffectParamsValue(flag, faceId, value);
        },
        m_extraOption.GetGradientMap(), m_ageThresholds, 5);
  };
  hooks.afterParse = [this] {
    ResetEffectParamsImpl();
    m_refiner.ClearSourceValues();
    m_refiner.CopyDegreeMapping(kAcneLightDegreeFlag, m_acneLightDegree);
    m_refiner.SetFixParamValue(
        [this](int flag, float value) { return UpdateEffectParamsValueImpl(flag, value); });
  };
  hooks.unload = [this](int index) { UnloadEffectConfigImpl(index); };
  hooks.readPacketOption = [this](int index, const LVCore::lv_json& packet) {
    ReadPacketOption(m_packetOption, index, packet);
  };
  hooks.loadDump = [this] { LogSettings(LVCore::kStateLogEffectParts); };
  return hooks;
}

PrismoraPreviewImpl::~PrismoraPreviewImpl() {
  auto teardown = [this] {
    ReleaseImpl();
    m_pThreadPool.reset();  // the worker finishes its queue and is joined
    if (m_bUseInnerEGLEnv && m_pEGLEnv) {
      if (m_nMakeCurrentDepth == 0) m_pEGLEnv->EglMakeCurrent_Push();
      m_pEGLEnv.reset();
    }
    m_nMakeCurrentDepth = 0;
  };
  try {
    LVCore::ThreadOwnerGuard guard(m_ownerThread);
    teardown();
  } catch (const LVCore::ThreadOwnerConflict&) {
    // Logged by the guard; the object goes away all the same.
    teardown();
  } catch (const std::exception& e) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], release failed: %s", __FUNCTION__, __LINE__, e.what());
  }
}

PrismoraPreviewImpl& PrismoraPreviewImpl::SetResourcesPath(const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  std::string stored = path == nullptr ? std::string() : std::string(path);
  m_strResourcesPath = ResourcesDirectory(stored);
  return *this;
}

PrismoraPreviewImpl& PrismoraPreviewImpl::SetEnableStandaloneThread(bool enable) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_bEnableStandaloneThread = enable;
  return *this;
}

PrismoraPreviewImpl& PrismoraPreviewImpl::SetUseInnerEGLEnv(bool use) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  m_bUseInnerEGLEnv = use;
  return *this;
}

bool PrismoraPreviewImpl::GetUseInnerEGLEnv() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return m_bUseInnerEGLEnv;
}

PrismoraPreviewImpl& PrismoraPreviewImpl::SetEnableAIEffect(AIEffectType type, bool enable) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (type == kAIEffectType_E2EacneLight) {
    if (!m_bIsInit) {
      m_bEnableE2EAcneLight = enable;
    } else {
      LV_LOGW(LV_TAG_SDK,
              "kAIEffectType_E2EacneLight set failed.Please set before initialization.");
    }
  } else {
    LV_LOGW(LV_TAG_SDK, "AIEffectType[%d] is not support", static_cast<int>(type));
  }
  return *this;
}

int PrismoraPreviewImpl::Initialize() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  const auto start = std::chrono::steady_clock::now();
  int result = 0;
  if (!m_bIsInit) {
    if (!EGLEnv_Init()) {
      LV_LOGW(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", __FUNCTION__, __LINE__,
              kErrorNoContext);
      return -kErrorNoContext;
    }
    m_pParamConfig = std::make_unique<LVCore::ParamConfig>();
    m_pParamConfig->LoadParamJson(m_strResourcesPath);
    m_ageThresholds = AgeThresholds{};
    m_pParamConfig->GetAgeThresholds(
        m_ageThresholds.ChildAgeThreshold, m_ageThresholds.YouthAgeThreshold,
        m_ageThresholds.ElderlyAgeThreshold, m_ageThresholds.OlderAgeThreshold);
    m_refiner.SetAgeThresholds(m_ageThresholds);
    m_envLightState.UpdateEnvLight(0, 0, m_pParamConfig->m_mapEnvLight);
    m_retouchState.UpdateRetouchFactor(0, 0, m_pParamConfig->m_mapRetouch);

    // Left on every path, also when a configuration file throws.
    InnerContextScope scope(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
    [&] {
      // Without its parameter file the resources folder is not one the renderer can use.
      if (!m_pParamConfig->m_bParamLoaded) {
        LV_LOGW(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__,
                kErrorConfiguration);
        result = -kErrorConfiguration;
        return;
      }
      DropEffectEngine();
      m_pServiceEngine = std::make_shared<ServiceEngine::ServiceEngineInterface>();
      const std::string render = m_strResourcesPath + "render";
      m_pServiceEngine->SetPath((render + "/BuildIn").c_str(), ServiceEngine::kPathTypeBuiltIn);
      m_pServiceEngine->SetPath((render + "/BuildIn/binShaders64").c_str(),
                                ServiceEngine::kPathTypeProgramBinary);
      m_pServiceEngine->SetGlobalConfigPath((render + "/GlobalConfig.json").c_str());
      m_pServiceEngine->SetCaptureMode(false);
      m_pServiceEngine->SetExtraFlag(false);
      if (!m_pServiceEngine->Initialize()) {
        LV_LOGW(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__,
                kErrorEngine);
        result = -kErrorEngine;
        return;
      }

      m_pPreviewObj = std::make_shared<EffectEngine::EngineInterface>();
      m_pPreviewObj->SetServiceContext(m_pServiceEngine->GetServiceContext());
      if (!m_pPreviewObj->Initialize()) {
        LV_LOGW(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__,
                kErrorEngine);
        result = -kErrorEngine;
        return;
      }
      if (debug.EnablePrismoraDrawFps || debug.EnablePrismoraDrawInf ||
          debug.EnablePrismoraDrawEnvInf) {
        m_pPreviewObj->SetEnableDrawAlphabet(true);
      }

      ServiceEngine::FaceDataObj::Create(&m_faceList);

      const std::string defaultEffect = m_pParamConfig->GetDefaultEffectPath(0);
      if (m_effectLoader.LoadEffectConfig(0, defaultEffect.c_str()) != 0) {
        // A renderer whose effect configuration could not be read has nothing to draw.
        LV_LOGW(LV_TAG_SDK, "Error: load effect config.");
        LV_LOGW(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__,
                kErrorConfiguration);
        result = -kErrorConfiguration;
        return;
      }
      {
        LVCore::ThreadOwnerGuard nested(m_ownerThread);
        if (m_bRefreshEffectConfig) {
          ActivateEffectConfigImpl();
          m_bRefreshEffectConfig = false;
        }
      }

      m_pGLConvert = std::make_unique<FormatConverter>();
      m_pGLConvert->SetResourcePath(m_strResourcesPath + m_pParamConfig->GetEffectGLSLPath());
      m_pGLConvert->SetSourceFallback(debug.enableGpuMismatched);
      if (m_pGLConvert->Initialize() < 0) {
        LV_LOGW(LV_TAG_SDK, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__,
                kErrorConverter);
        result = -kErrorConverter;
        return;
      }
      m_pGLConvert->SetDetachOnUnbind(false);

      if (LoadDehazeConfig(m_strResourcesPath + "render/dehaze_effect.json", m_dehazeConfig)) {
        m_pDehazeLut = GLTextureDesc::Create(GL_LUMINANCE, 256, 1, nullptr);
      }

      if (m_bEnableStandaloneThread) {
        CreateStandaloneThread(1);
      } else {
        ReleaseStandaloneThread();
      }

      if (debug.EnableFaceRetouchEnvLightDebug) {
        m_bOuterEnvEnable_FaceRetouch = debug.EnableFaceRetouchEnvLight;
      }
      if (debug.EnableMakeupEnvLightDebug) m_bOuterEnvEnable = debug.EnableMakeupEnvLight;
      m_bIsInit = true;
      result = 0;
    }();
  }
  if (debug.EnableTimeProfile) {
    LV_LOGE(LV_TAG_SDK, "%s: %f\n", "PrismoraPreviewInitializeTimeProfile", SecondsSince(start));
  }
  LogSettings(LVCore::kStateLogSetup);
  return result;
}

bool PrismoraPreviewImpl::EGLEnv_Init() {
  if (!m_bUseInnerEGLEnv) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) return true;
    LV_LOGE(LV_TAG_SDK, "%s-%d: GetCurrentContext failed", "EGLEnv_Init", __LINE__);
    return false;
  }
  if (m_pEGLEnv) return true;
  auto env = std::make_unique<EGLEnv>();
  if (!env->BeginRender(32, 32, kContextPriorityHigh, nullptr)) return false;
  const bool released = env->EglMakeCurrent_Pop();
  m_pEGLEnv = std::move(env);
  return released;
}

int PrismoraPreviewImpl::CreateStandaloneThread(int count) {
  if (count < 1 || m_pThreadPool) return -1;
  m_pThreadPool = std::make_shared<ThreadPool>();
  return m_pThreadPool->SetThreadCount(count, "LVPRPreview");
}

void PrismoraPreviewImpl::ReleaseStandaloneThread() { m_pThreadPool.reset(); }

void PrismoraPreviewImpl::PushInnerContext() {
  Lucernova::PushInnerContext(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
}

void PrismoraPreviewImpl::PopInnerContext() {
  Lucernova::PopInnerContext(m_bUseInnerEGLEnv, m_pEGLEnv.get(), m_nMakeCurrentDepth);
}

void PrismoraPreviewImpl::DropEffectEngine() {
  // The slots' effect data belong to the engine and go with it, and so do the slots: a new
  // engine starts from an empty map, as after Release.
  for (auto& entry : m_mapEffectConfig) {
    for (EffectEngine::EffectData*& data : entry.second.vecEffectData) {
      if (m_pPreviewObj) m_pPreviewObj->DestroyEffectData(data);
    }
  }
  m_mapEffectConfig.clear();
  m_pPreviewObj.reset();
}

void PrismoraPreviewImpl::Release() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  ReleaseImpl();
}

void PrismoraPreviewImpl::ReleaseImpl() {
  PushInnerContext();
  m_nBufferWidth = 0;
  m_nBufferHeight = 0;
  m_pWorkTextureA.reset();
  m_pWorkTextureB.reset();

  m_pReadBackImage.reset();
  DropEffectEngine();
  m_pServiceEngine.reset();
  m_pGLConvert.reset();
  m_pImageData.reset();
  if (m_faceList) ServiceEngine::FaceDataObj::Destroy(&m_faceList);
  m_pGradientController.reset();
  ReleaseFrameObjects();

  m_pParamConfig.reset();
  m_pDehazeLut.reset();
  PopInnerContext();
  m_bIsInit = false;
}

int PrismoraPreviewImpl::LoadEffectConfig(int index, const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return m_effectLoader.LoadEffectConfig(index, path);
}

int PrismoraPreviewImpl::LoadEffectPacket(const std::string& path, int index) {
  return m_effectLoader.LoadEffectPacket(path, index);
}

int PrismoraPreviewImpl::UnloadEffectConfig(int index) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return UnloadEffectConfigImpl(index);
}

int PrismoraPreviewImpl::UnloadEffectConfigImpl(int index) {
  if (index < 1 || index == kEnvLightCounterSlot) m_nEnvCounter = 0;
  if (index < 1) {
    m_extraOption.Reset();
    m_pGradientController.reset();
  }
  ResetPacketOption(m_packetOption, index);
  m_effectLoader.UnloadSlots(index);
  return 0;
}

void PrismoraPreviewImpl::RefreshEffectConfig() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!m_bRefreshEffectConfig) return;
  ActivateEffectConfigImpl();
  m_bRefreshEffectConfig = false;
}

void PrismoraPreviewImpl::ActivateEffectConfig() { ActivateEffectConfigImpl(); }

void PrismoraPreviewImpl::ActivateEffectConfigImpl() {
  m_effectLoader.ActivateEffectConfig(m_bInnerEnvEnable, m_bNeedSourceImage, false);
}

void PrismoraPreviewImpl::LogSettings(uint32_t mask) { LVCore::LogState(*this, mask); }

}  // namespace Lucernova
