/*
 * Sets up, switches and tears down the still-capture renderer, and routes effect-configuration
 * loading into it. Initialize secures an EGL context, loads the parameter file, builds the service
 * engine, effect engine and format converter on the calling thread, and leaves the skin network
 * and the face-retouch switch to workers it joins before returning. Configuration packets go
 * through m_effectLoader, which reaches back into the renderer by way of the hooks. GL work sits
 * between PushScope and PopScope, and ReleaseImpl undoes the setup once the workers are joined.
 * The accelerator device is separate: one per process, under its own mutex.
 */
#include "render/capture/PrismoraImageImpl.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <chrono>
#include <functional>
#include <mutex>

#include "Lucernova/EGLEnv.h"
#include "config/DebugConfig.h"
#include "config/StateLog.h"
#include "config/log/Log.h"
#include "core/AssetCallbacks.h"
#include "effect/engine/EngineInterface.h"
#include "render/gl/FormatConverter.h"
#include "service/core/PathService.h"
#include "service/core/ServiceEngineInterface.h"

namespace Lucernova {

namespace {

constexpr int kErrorNotInit = -2000;
constexpr int kErrorNoContext = -2001;
constexpr int kErrorConfiguration = -2002;
constexpr int kErrorConverter = -2003;
constexpr int kErrorEngine = -2040;
constexpr EGLint kContextPriorityMedium = 0x3102;  // EGL_CONTEXT_PRIORITY_MEDIUM_IMG
// Unloading this slot also switches black-head removal off and resets the extra options.
constexpr int kBlackHeadSlot = 15;
// Key under which the parsed black-head degrees are copied into the refiner after each parse.
constexpr int kBlackHeadDegreeFlag = 10201;
// Doubles as the model's file name: with the resources path "res/", the network is read from
// "res/model/2722133617".
constexpr uint32_t kSkinSegModelId = 2722133617u;
// The inference wrapper's accelerator backend and device the capture keeps open.
constexpr int32_t kDeviceBackendType = 6;
constexpr int32_t kDeviceOption = 5;

// The device calls are static and take no owner-thread guard, so this mutex alone serialises
// access to g_pDevice.
std::mutex g_deviceMutex;
std::unique_ptr<InferenceDevice> g_pDevice;

// A steady clock keeps the profile free of jumps when the system time is adjusted.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The degree keys of a "DegreeParam" object; a value that is not an object has none.
void ReadDegreeParam(const LVCore::lv_json& object, SpotlessDegree& degree) {
  if (!object.is_object()) return;
  // A missing key leaves the field as it was, so a partial object overrides just the degrees it
  // names.
  auto number = [&object](const char* key, float& out) {
    if (object.contains(key)) out = LVCore::JsonToCheckedFloat(object.at(key));
  };
  number("MaleFactor", degree.MaleFactor);
  number("FemaleFactor", degree.FemaleFactor);
  number("ChildFactor", degree.ChildFactor);
  number("YouthFactor", degree.YouthFactor);
  number("ElderlyFactor", degree.ElderlyFactor);
  number("OlderFactor", degree.OlderFactor);
  number("DegreeFactor", degree.DegreeFactor);
  if (object.contains("RuleType")) {
    degree.RuleType = LVCore::JsonToCheckedInt32(object.at("RuleType"));
  }
  // Elements are collected in a temporary and moved over at the end: if the third value fails its
  // conversion, `out` still holds the previous list. Degrees read before the exception keep their
  // new values.
  auto list = [&object](const char* key, std::vector<float>& out) {
    if (!object.contains(key)) return;
    const LVCore::lv_json& values = object.at(key);
    if (!values.is_array()) {
      throw LVCore::lv_json::type_error::create(
          302, std::string("type must be array, but is ") + values.type_name(), &values);
    }
    std::vector<float> read;
    for (const LVCore::lv_json& value : values) read.push_back(LVCore::JsonToCheckedFloat(value));
    out = std::move(read);
  };
  list("NonlinearUIData", degree.NonlinearUIData);
  list("NonlinearValueData", degree.NonlinearValueData);
}

}  // namespace

// Member order matters here. m_extraOption is declared ahead of m_refiner, which gets its address,
// and m_effectLoader is declared last, so the slot map and refresh flag it is given are already
// built. The hooks capture `this`, which the deleted copy operations keep from being duplicated.
PrismoraImageImpl::PrismoraImageImpl()
    : m_refiner(&m_extraOption),
      m_effectLoader(m_mapEffectConfig, m_bRefreshEffectConfig, MakeEffectConfigHooks()) {
  m_bOuterEnvEnable_FaceRetouch = true;
  m_fEnvLightFactor = 1.0f;
  m_fEnvRetouchFactor = 1.0f;
  m_fEnvSharpnessFactor = 1.0f;
  m_extraOption.SetCaptureMode(true);
  m_framesUtils.GetEffectParamsLog().SetCaptureMode(true);
  m_inputTexture.internalFormat = GL_RGBA;
  m_inputTexture.target = GL_TEXTURE_2D;
  for (EGLImageTexture* texture : {&m_workTextureA, &m_workTextureB}) {
    texture->format = GL_RGBA;
    texture->target = GL_TEXTURE_2D;
  }
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], this = %p", "PrismoraImageImpl", __LINE__,
          static_cast<void*>(this));
}

PrismoraImageImpl::~PrismoraImageImpl() {
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], this = %p", "~PrismoraImageImpl", __LINE__,
          static_cast<void*>(this));
  try {
    ReleaseCaptureResourcesImpl();
    ReleaseImpl();
  } catch (const std::exception& e) {
    // A worker's exception that nobody collected: logged, and the release finished, as the
    // workers are joined now.
    LV_LOGE(LV_TAG_SERVICE, "[%s][%d], release failed: %s", "~PrismoraImageImpl", __LINE__,
            e.what());
    try {
      // When a worker's exception ended the first pass, that pass stopped ahead of its teardown
      // but had already emptied the worker list. This second pass therefore finds no pending
      // failure and runs through to the end.
      ReleaseImpl();
    } catch (...) {
    }
  } catch (...) {
    try {
      ReleaseImpl();
    } catch (...) {
    }
  }
  // Whatever threw above, no worker may outlive the object.
  for (auto& task : m_vecInitTasks) {
    // Destroying a std::thread that is still joinable ends the process through std::terminate.
    if (task.first.joinable()) task.first.join();
  }
  for (std::thread& worker : m_vecSkinSegWorkers) {
    if (worker.joinable()) worker.join();
  }
  m_bIsInit = false;
  m_bFaceRetouchConfigInit = false;
}

// Connects the shared loader to this renderer. The hooks fetch the engines when they are called
// and do not store them, because neither engine exists at construction and Release followed by
// Initialize replaces both.
EffectConfigHooks PrismoraImageImpl::MakeEffectConfigHooks() {
  EffectConfigHooks hooks;
  hooks.strSkippedMode = "Preview";
  hooks.engine = [this] { return m_pEffectEngine.get(); };
  hooks.serviceEngine = [this] { return m_pServiceEngine.get(); };
  hooks.enterScope = [this] { PushScope(); };
  hooks.leaveScope = [this] { PopScope(); };
  hooks.slotZeroLoad = [this] { m_extraOption.Reset(); };
  // The UV-map switch is forwarded right after the options are read, inside a scope so that the
  // inner context is current. Without a service engine only the options change.
  hooks.loadExtraOption = [this](const std::string& path) {
    m_extraOption.Load(path);
    PushScope();
    if (m_pServiceEngine) m_pServiceEngine->SetEnableUVMap(m_extraOption.GetUVMapping());
    PopScope();
  };
  // The order counts: parameters are reset before the fixed values are handed over, so the reset
  // cannot wipe them out. The degree mapping is taken from m_blackHeadDegree, which
  // ApplyManualSpotless fills. The setter is the unguarded Impl form, since the hook runs inside a
  // call on this object.
  hooks.afterParse = [this] {
    ResetEffectParamsImpl();
    m_refiner.ClearSourceValues();
    m_refiner.CopyDegreeMapping(kBlackHeadDegreeFlag, m_blackHeadDegree);
    m_refiner.SetFixParamValue(
        [this](int flag, float value) { return UpdateEffectParamsValueImpl(flag, value); });
  };
  hooks.unload = [this](int index) { UnloadEffectConfigImpl(index); };
  hooks.readPacketOption = [this](int index, const LVCore::lv_json& packet) {
    ReadPacketOption(m_packetOption, index, packet);
  };
  hooks.packetItem = [this](const LVCore::lv_json& item) { return ApplyManualSpotless(item); };
  hooks.loadDump = [this] { LogSettings(LVCore::kStateLogEffectParts); };
  hooks.bDumpAfterFailure = true;
  hooks.pLogTag = LV_TAG_SERVICE;
  return hooks;
}

// Builds the device on the first call; later calls find it and just return true. If the
// constructor throws, g_pDevice stays null and the next call tries again.
bool PrismoraImageImpl::initDevice() {
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  if (!g_pDevice) {
    LV_LOGD(LV_TAG_SERVICE, "initDevice");
    InferenceDeviceDescriptor descriptor;
    descriptor.backendType = kDeviceBackendType;
    descriptor.deviceOption = kDeviceOption;
    g_pDevice = std::make_unique<InferenceDevice>(descriptor);
  }
  return true;
}

void PrismoraImageImpl::DeInitDevice() {
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  if (g_pDevice) {
    LV_LOGD(LV_TAG_SERVICE, "DeInitDevice");
    // The global is emptied before the device's destructor runs, and the mutex is held until it
    // has finished. A concurrent initDevice waits and then opens a new device after the old one is
    // gone.
    std::unique_ptr<InferenceDevice> device = std::move(g_pDevice);
    device.reset();
  }
}

// The lock covers reading the pointer, not using it. The caller borrows the device, and
// DeInitDevice ends its life.
const InferenceDevice* PrismoraImageImpl::GetDevice() {
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  return g_pDevice.get();
}

PrismoraImageImpl& PrismoraImageImpl::SetResourcesPath(const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], pResPath = %s, this = %p", "SetResourcesPath", __LINE__,
          path == nullptr ? "(null)" : path, static_cast<void*>(this));
  // A null path would be undefined for a string; it leaves the stored one.
  if (path == nullptr) return *this;
  std::string stored(path);
  // The trailing separator is needed because file names are appended directly: "res" is stored as
  // "res/", so adding "render" gives "res/render".
  m_strResourcesPath = ResourcesDirectory(stored);
  return *this;
}

PrismoraImageImpl& PrismoraImageImpl::SetUseInnerSkinDetect(bool enable) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], enable = %d, this = %p", "SetUseInnerSkinDetect", __LINE__,
          enable ? 1 : 0, static_cast<void*>(this));
  // Initialize reads this when it decides whether to start the network-loading worker, so set it
  // beforehand.
  m_bUseInnerSkinDetect = enable;
  return *this;
}

PrismoraImageImpl& PrismoraImageImpl::SetUseInnerEGLEnv(bool enable) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], enable = %d, this = %p", "SetUseInnerEGLEnv", __LINE__,
          enable ? 1 : 0, static_cast<void*>(this));
  m_bUseInnerEGLEnv = enable;
  return *this;
}

bool PrismoraImageImpl::GetUseInnerEGLEnv() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return m_bUseInnerEGLEnv;
}

PrismoraImageImpl& PrismoraImageImpl::SetEnableE2EAcne(bool enable) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], enable = %d, this = %p", "SetEnableE2EAcne", __LINE__,
          enable ? 1 : 0, static_cast<void*>(this));
  return *this;
}

PrismoraImageImpl& PrismoraImageImpl::SetEnableAIEffect(AIEffectType type, bool enable) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], type = %d, enable = %d, this = %p", "SetEnableAIEffect",
          __LINE__, static_cast<int>(type), enable ? 1 : 0, static_cast<void*>(this));
  if (m_bFaceRetouchConfigInit) {
    LV_LOGW(LV_TAG_SERVICE,
            "SetEnableAIEffect: Configuration failed. The faceRetouch configuration has been "
            "initialized");
  }
  return *this;
}

PrismoraImageImpl& PrismoraImageImpl::SetHardwareAccelerationType(AIEffectType aiEffectType,
                                                                  HardwareAccelerationType type) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], aiEffectType = %d, type = %d, this = %p",
          "SetHardwareAccelerationType", __LINE__, static_cast<int>(aiEffectType),
          static_cast<int>(type), static_cast<void*>(this));
  return *this;
}

// Does nothing but log and return 0 when already initialised. Otherwise m_bIsInit becomes true
// only if the engines returned 0 and no worker threw; after a failure the next call starts again
// from Release.
int PrismoraImageImpl::Initialize() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  const auto start = std::chrono::steady_clock::now();
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], m_bIsInit = %d, this = %p", "Initialize", __LINE__,
          m_bIsInit ? 1 : 0, static_cast<void*>(this));
  int result = 0;
  if (!m_bIsInit) {
    // Clears what an earlier failed attempt left behind. Release enters the owner guard a second
    // time on this same thread.
    Release();
    // Checked before a worker starts, so this early return has nothing to join.
    if (!EGLEnv_Init()) {
      LV_LOGW(LV_TAG_SERVICE, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__,
              kErrorNoContext);
      return kErrorNoContext;
    }
    // Needs just the resources path and the switch, so it can run alongside the parameter loading
    // below.
    if (m_bUseInnerSkinDetect) StartInitTask([this] { LoadSkinSegNet(); });
    try {
      m_pParamConfig = std::make_unique<LVCore::ParamConfig>();
      m_pParamConfig->LoadParamJson(m_strResourcesPath);
      AgeThresholds thresholds;
      m_pParamConfig->GetAgeThresholds(thresholds.ChildAgeThreshold, thresholds.YouthAgeThreshold,
                                       thresholds.ElderlyAgeThreshold,
                                       thresholds.OlderAgeThreshold);
      m_refiner.SetAgeThresholds(thresholds);
      m_envLightState.UpdateEnvLight(0, 0, m_pParamConfig->m_mapEnvLight);
      m_retouchState.UpdateRetouchFactor(0, 0, m_pParamConfig->m_mapRetouch);

      // Started after LoadParamJson because the task passes m_pParamConfig on.
      StartInitTask([this] { InitFaceRetouchConfig(); });

      // Stays on the calling thread: an EGL context is current per thread, and the engines and
      // converter need it. A failure code is kept and not returned here, as the workers have to be
      // joined first.
      result = Initialize_EffectEngine();
      if (result != 0) {
        LV_LOGW(LV_TAG_SERVICE, "[%s][%d], LucernovaErrorCode %d!", "Initialize", __LINE__, result);
      }
      // A debug override replaces the switch only when its own enable flag is set; otherwise the
      // present value stands.
      if (debug.EnableFaceRetouchEnvLightDebug) {
        m_bOuterEnvEnable_FaceRetouch = debug.EnableFaceRetouchEnvLight;
      }
      if (debug.EnableMakeupEnvLightDebug) m_bOuterEnvEnable = debug.EnableMakeupEnvLight;
    } catch (...) {
      // The workers still use the object: they end before the exception leaves.
      JoinInitTasks();
      // The exception in flight wins; one that a worker caught meanwhile is dropped with
      // JoinInitTasks' result.
      throw;
    }
    // A worker's exception takes precedence over the result code. Even with result 0 it leaves
    // m_bIsInit false.
    if (std::exception_ptr failure = JoinInitTasks()) std::rethrow_exception(failure);
    if (result == 0) m_bIsInit = true;
  }
  if (debug.EnableTimeProfile) {
    LV_LOGE(LV_TAG_SERVICE, "%s: %f\n", "PrismoraImageInitializeTimeProfile", SecondsSince(start));
  }
  LogSettings(LVCore::kStateLogSetup);
  return result;
}

void PrismoraImageImpl::StartInitTask(std::function<void()> task) {
  // An exception escaping a thread function would terminate the process, so the worker parks it in
  // this slot. The worker and the list share ownership, and the slot is read only after the join,
  // so it needs no lock.
  auto slot = std::make_shared<std::exception_ptr>();
  std::thread worker([task = std::move(task), slot] {
    try {
      task();
    } catch (...) {
      *slot = std::current_exception();
    }
  });
  m_vecInitTasks.emplace_back(std::move(worker), slot);
}

// If both workers fail, the later-started one is reported: the skin loader's exception is
// overwritten by that of the face-retouch task. The list is emptied, so a second call returns
// null.
std::exception_ptr PrismoraImageImpl::JoinInitTasks() {
  std::exception_ptr failure;
  for (auto& task : m_vecInitTasks) {
    if (task.first.joinable()) task.first.join();
    if (task.second && *task.second) failure = *task.second;
  }
  m_vecInitTasks.clear();
  return failure;
}

// Body of an initialisation worker. It does nothing with the switch off or a network already
// present, and without a session it returns with m_pSkinSegNet still null.
void PrismoraImageImpl::LoadSkinSegNet() {
  if (!m_bUseInnerSkinDetect || m_pSkinSegNet) return;
  std::shared_ptr<CaptureModelSessionHandle> network = CreateCaptureModelSession();
  if (!network) return;
  m_pSkinSegNet = network;
  const std::string path = m_strResourcesPath + "model" + "/" + std::to_string(kSkinSegModelId);
  CallBackAssetsReadData readData = LVCore::AssetCallbacks::ReadData();
  unsigned char* buffer = nullptr;
  int size = 0;
  // The host's asset reader has priority. A missing callback, a negative result, a null buffer or
  // a size of 0 or less falls back to reading the same path as a file.
  if (readData != nullptr && readData(path.c_str(), &buffer, &size) >= 0 && buffer != nullptr &&
      size > 0) {
    network->loadFromBuffer(buffer, static_cast<size_t>(size));
    CallBackAssetsFreeBuffer freeBuffer = LVCore::AssetCallbacks::FreeBuffer();
    // The buffer came from the host's reader, so it goes back through the host's own release
    // callback once the network has loaded from it.
    if (freeBuffer != nullptr) freeBuffer(&buffer);
  } else {
    network->loadFromFile(path);
  }
}

void PrismoraImageImpl::InitFaceRetouchConfig() {
  GetImageInitFaceRetouch(m_pParamConfig.get(), m_faceRetouchSwitch);
  // Any non-zero switch value, negative ones included, enables the engine.
  m_bEnableFaceRetouchEngine = m_faceRetouchSwitch.value != 0;
  m_bFaceRetouchConfigInit = true;
}

// Without the inner switch, the caller must already have a context current on this thread, and
// nothing is created. With it, the object's own environment is made once and reused while it
// exists.
bool PrismoraImageImpl::EGLEnv_Init() {
  if (!m_bUseInnerEGLEnv) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) return true;
    LV_LOGE(LV_TAG_SERVICE, "%s-%d: GetCurrentContext failed", "EGLEnv_Init", __LINE__);
    return false;
  }
  if (m_pEGLEnv) return true;
  auto env = std::make_unique<EGLEnv>();
  if (!env->BeginRender(32, 32, kContextPriorityMedium, nullptr)) return false;
  // The new context is released at once, which matches a scope depth of 0: the next PushScope
  // makes it current. The environment is kept even if this fails, so that a later Release can
  // destroy it, while Initialize reports -2001.
  const bool released = env->EglMakeCurrent_Pop();
  m_pEGLEnv = std::move(env);
  return released;
}

int PrismoraImageImpl::Initialize_EffectEngine() {
  const LVCore::DebugConfig& debug = LVCore::DebugConfig::GetInstance();
  PushScope();
  // Left on every path, also when a configuration file throws.
  struct Leave {
    PrismoraImageImpl* self;
    ~Leave() { self->PopScope(); }
  } leave{this};

  // Without its parameter file the resources folder is not one the renderer can use.
  if (!m_pParamConfig->m_bParamLoaded) return kErrorConfiguration;

  const std::string render = m_strResourcesPath + "render";
  m_pServiceEngine = std::make_shared<ServiceEngine::ServiceEngineInterface>();
  m_pServiceEngine->SetPath((render + "/BuildIn").c_str(), ServiceEngine::kPathTypeBuiltIn);
  m_pServiceEngine->SetPath((render + "/BuildIn/binShaders64").c_str(),
                            ServiceEngine::kPathTypeProgramBinary);
  m_pServiceEngine->SetGlobalConfigPath((render + "/GlobalConfig.json").c_str());
  // Paths and capture mode are handed over before the engine's Initialize below.
  m_pServiceEngine->SetCaptureMode(true);
  if (!m_pServiceEngine->Initialize()) {
    LV_LOGW(LV_TAG_SERVICE, "[%s][%d], LucernovaErrorCode %d!", "Initialize_EffectEngine", __LINE__,
            kErrorEngine);
    return kErrorEngine;
  }

  m_pEffectEngine = std::make_shared<EffectEngine::EngineInterface>();
  // The effect engine works on the service engine's context, so the service engine has to be
  // initialised first. ReleaseImpl drops the two in the opposite order.
  m_pEffectEngine->SetServiceContext(m_pServiceEngine->GetServiceContext());
  if (!m_pEffectEngine->Initialize()) {
    LV_LOGW(LV_TAG_SERVICE, "[%s][%d], LucernovaErrorCode %d!", "Initialize_EffectEngine", __LINE__,
            kErrorEngine);
    return kErrorEngine;
  }
  if (debug.EnablePrismoraDrawFps || debug.EnablePrismoraDrawInf ||
      debug.EnablePrismoraDrawEnvInf) {
    m_pEffectEngine->SetEnableDrawAlphabet(true);
  }

  ServiceEngine::FaceDataObj::Create(&m_faceList);

  // The default effect goes into slot 0. The Impl form is used because m_bIsInit is still false at
  // this point and the public LoadEffectConfig would return -2000.
  const std::string defaultEffect = m_pParamConfig->GetDefaultEffectPath(1);
  // A renderer whose effect configuration could not be read has nothing to draw.
  if (LoadEffectConfigImpl(0, defaultEffect.c_str()) != 0) return kErrorConfiguration;
  RefreshEffectConfigImpl();

  m_pGLConvert = std::make_unique<FormatConverter>();
  m_pGLConvert->SetResourcePath(m_strResourcesPath + m_pParamConfig->GetEffectGLSLPath());
  m_pGLConvert->SetSourceFallback(debug.enableGpuMismatched);
  // Only a negative result counts as failure.
  if (m_pGLConvert->Initialize() < 0) return kErrorConverter;

  // Dehazing is optional: if its file does not load, m_pDehazeLut stays null and initialisation
  // still succeeds.
  if (LoadDehazeConfig(m_strResourcesPath + "render/dehaze_effect.json", m_dehazeConfig)) {
    m_pDehazeLut = GLTextureDesc::Create(GL_LUMINANCE, 256, 1, nullptr);
  }
  return 0;
}

void PrismoraImageImpl::Release() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  ReleaseImpl();
}

// The body of Release without the owner guard, so the destructor can call it directly.
void PrismoraImageImpl::ReleaseImpl() {
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d] this = %p", "Release", __LINE__, static_cast<void*>(this));
  PushScope();
  // The workers use m_pParamConfig and m_pSkinSegNet, so they must end before either is reset
  // below.
  std::exception_ptr failure = JoinInitTasks();
  for (std::thread& worker : m_vecSkinSegWorkers) {
    if (worker.joinable()) worker.join();
  }
  m_vecSkinSegWorkers.clear();
  // A pending worker's exception leaves Release once the scope is left again.
  if (failure) {
    PopScope();
    // Nothing has been freed yet, but the worker list is empty now, so calling Release again
    // performs the full teardown.
    std::rethrow_exception(failure);
  }

  m_imgWork.release();
  // Returns the lent textures and frame buffers to the pool. It has to come before Clear, or they
  // would land in the pool after it was emptied.
  ReleaseWorkObjects();
  m_workPool.Clear();
  m_imgSkinMask.release();
  m_imgSkinMaskForEffects.release();
  m_pSkinSegNet.reset();
  m_pParamConfig.reset();

  // The effect data belongs to the effect engine and is destroyed through it, which is why this
  // loop precedes the engine's reset.
  for (auto& entry : m_mapEffectConfig) {
    for (EffectEngine::EffectData*& data : entry.second.vecEffectData) {
      if (m_pEffectEngine) m_pEffectEngine->DestroyEffectData(data);
    }
    entry.second.vecEffectData.clear();
    entry.second.strPath.clear();
  }
  m_mapEffectConfig.clear();

  if (m_faceList) ServiceEngine::FaceDataObj::Destroy(&m_faceList);
  m_pEffectEngine.reset();
  m_pServiceEngine.reset();
  m_pFrameImageData.reset();
  m_pMaskImageData.reset();
  m_imgFrameForEngine.release();
  m_pGLConvert.reset();
  m_pDehazeLut.reset();

  m_mapUniqueSlider.clear();
  m_mapParameter.clear();

  PopScope();
  m_bIsInit = false;
  if (m_bUseInnerEGLEnv && m_pEGLEnv) {
    // The scope above is closed, so the context is made current once more for the environment's
    // own destruction. No PopScope follows because the environment is gone by then; the depth is
    // set back to 0 by hand.
    PushScope();
    m_pEGLEnv.reset();
  }
  m_nMakeCurrentDepth = 0;
}

void PrismoraImageImpl::ReleaseCaptureResources() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  ReleaseCaptureResourcesImpl();
  PushScope();
  // The step that separates this call from the Impl form, which only returns the working objects
  // to the pool for the next capture. The scope is needed again because the Impl form has closed
  // its own.
  m_workPool.Clear();
  PopScope();
}

// Frees the per-capture objects and marks the input texture as unset, with -1 in its recorded
// values. Engines, effect slots and pooled objects stay.
void PrismoraImageImpl::ReleaseCaptureResourcesImpl() {
  PushScope();
  m_imgWork.release();
  ReleaseWorkObjects();
  m_bInputTextureValid = false;
  for (int32_t& value : m_nInputTextureValues) value = -1;
  PopScope();
}

// Scopes nest by counting, and only the outermost pair touches EGL. Two pushes take the depth 0 to
// 1 to 2 with one switch at the start; two pops take it 2 to 1 to 0 with one release at the end.
bool PrismoraImageImpl::PushScope() {
  if (!m_bUseInnerEGLEnv) return true;
  if (!m_pEGLEnv) return false;
  bool result = true;
  if (m_nMakeCurrentDepth == 0) result = m_pEGLEnv->EglMakeCurrent_Push();
  // Counted even when making the context current failed, so a caller must pair every push with a
  // pop whatever the result was.
  ++m_nMakeCurrentDepth;
  return result;
}

bool PrismoraImageImpl::PopScope() {
  if (!m_bUseInnerEGLEnv) return true;
  if (!m_pEGLEnv) return false;
  // An exit without its entry leaves the count at 0 rather than below it.
  if (m_nMakeCurrentDepth <= 0) return true;
  bool result = true;
  // Tested before the decrement: depth 1 means this is the outermost exit.
  if (m_nMakeCurrentDepth == 1) result = m_pEGLEnv->EglMakeCurrent_Pop();
  --m_nMakeCurrentDepth;
  return result;
}

bool PrismoraImageImpl::PushInnerContext() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return PushScope();
}

bool PrismoraImageImpl::PopInnerContext() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  return PopScope();
}

void PrismoraImageImpl::SetSkinSegInputSize(int a, int b) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!m_pSkinSegNet) return;
  std::vector<int> shape = m_pSkinSegNet->getInputShape();
  // Entries 2 and 3 are written below, so a shorter shape would be indexed past its end.
  if (shape.size() < 4) return;
  shape[2] = a;
  shape[3] = b;
  m_pSkinSegNet->resizeInput(shape);
}

// Public entry: takes the owner guard and refuses to run before initialisation. Code already
// inside the object uses the Impl form, which has neither check.
int PrismoraImageImpl::LoadEffectConfig(int index, const char* path) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!m_bIsInit) return kErrorNotInit;
  return LoadEffectConfigImpl(index, path);
}

int PrismoraImageImpl::UnloadEffectConfig(int index) {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (!m_bIsInit) return kErrorNotInit;
  UnloadEffectConfigImpl(index);
  return 0;
}

void PrismoraImageImpl::RefreshEffectConfig() {
  LVCore::ThreadOwnerGuard guard(m_ownerThread);
  if (m_bIsInit) RefreshEffectConfigImpl();
}

int PrismoraImageImpl::LoadEffectConfigImpl(int index, const char* path) {
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], nIndex = %d, pEffectPath = %s, this = %p",
          "LoadEffectConfigImpl", __LINE__, index, path == nullptr ? "(null)" : path,
          static_cast<void*>(this));
  return m_effectLoader.LoadEffectConfig(index, path);
}

int PrismoraImageImpl::LoadEffectPacket(const std::string& path, int index) {
  return m_effectLoader.LoadEffectPacket(path, index);
}

// Reads one packet item and returns whether it carried the "ManualSpotless" key, true even when
// the value is not an object and is ignored. Absent keys keep their earlier settings. A value of
// the wrong type throws, and the fields read before it stay changed.
bool PrismoraImageImpl::ApplyManualSpotless(const LVCore::lv_json& item) {
  if (!item.contains("ManualSpotless")) return false;
  const LVCore::lv_json& spotless = item.at("ManualSpotless");
  if (!spotless.is_object()) return true;
  if (spotless.contains("Enable")) m_bManualSpotlessEnable = spotless.at("Enable").get<bool>();
  if (spotless.contains("DegreeParam")) {
    ReadDegreeParam(spotless.at("DegreeParam"), m_manualSpotlessDegree);
  }
  if (spotless.contains("Type")) {
    m_nManualSpotlessType = LVCore::JsonToCheckedInt32(spotless.at("Type"));
  }
  if (spotless.contains("BlackHead")) {
    const LVCore::lv_json& blackHead = spotless.at("BlackHead");
    if (blackHead.is_object()) {
      if (blackHead.contains("Enable")) m_bBlackHeadEnable = blackHead.at("Enable").get<bool>();
      if (blackHead.contains("DefaultDegree")) {
        m_fBlackHeadDegree = LVCore::JsonToCheckedFloat(blackHead.at("DefaultDegree"));
      }
      if (blackHead.contains("DegreeParam")) {
        ReadDegreeParam(blackHead.at("DegreeParam"), m_blackHeadDegree);
      }
    }
  }
  return true;
}

// The slot decides how much is reset. Index 3 clears its packet option and slot; 15 also turns
// black-head removal off and resets the extra options; 0 or below does all that and passes the
// reset UV-map switch to the service engine.
int PrismoraImageImpl::UnloadEffectConfigImpl(int index) {
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d], nIndex = %d, this = %p", "UnloadEffectConfigImpl", __LINE__,
          index, static_cast<void*>(this));
  if (index <= 0 || index == kBlackHeadSlot) {
    m_bBlackHeadEnable = false;
    m_extraOption.Reset();
  }
  PushScope();
  if (index <= 0) {
    m_extraOption.Reset();
    if (m_pServiceEngine) m_pServiceEngine->SetEnableUVMap(m_extraOption.GetUVMapping());
  }
  ResetPacketOption(m_packetOption, index);
  m_effectLoader.UnloadSlots(index);
  PopScope();
  return 0;
}

void PrismoraImageImpl::RefreshEffectConfigImpl() {
  LV_LOGI(LV_TAG_SERVICE, "[%s][%d] m_bRefreshEffectConfig = %d, this = %p",
          "RefreshEffectConfigImpl", __LINE__, m_bRefreshEffectConfig ? 1 : 0,
          static_cast<void*>(this));
  if (!m_bRefreshEffectConfig) return;
  ActivateEffectConfig();
  // Lowered after the activation, so if that throws, the flag stays raised and the next refresh
  // tries again.
  m_bRefreshEffectConfig = false;
}

void PrismoraImageImpl::ActivateEffectConfig() {
  m_effectLoader.ActivateEffectConfig(m_bInnerEnvEnable, m_bNeedSourceImage, true);
}

void PrismoraImageImpl::SetGlobalFloat(int index, float value) {
  if (m_pServiceEngine) m_pServiceEngine->SetGlobalCoef(index, value);
}

void PrismoraImageImpl::LogSettings(uint32_t mask) { LVCore::LogState(*this, mask); }

std::map<int32_t, std::string> PrismoraImageImpl::GetEffectSlotPaths() const {
  return EffectSlotPaths(m_mapEffectConfig);
}

// Gathers borrowed pointers to this object's members and engine data, so the result must not
// outlive the renderer or be kept across Release. The converter and effect-cell pointers are null
// while those objects do not exist.
RendererDumpSource PrismoraImageImpl::MakeDumpSource() {
  RendererDumpSource source;
  source.family = RendererFamily::kCapture;
  source.pFramesUtils = &m_framesUtils;
  source.pConverter = m_pGLConvert.get();
  source.strResourcesPath = m_strResourcesPath;
  source.bUseInnerEGLEnv = m_bUseInnerEGLEnv;
  source.bUseInnerSkinDetect = m_bUseInnerSkinDetect;
  source.pEffectSlots = &m_mapEffectConfig;
  source.pEffectCells = m_pEffectEngine ? &m_pEffectEngine->GetEffectDataList() : nullptr;
  source.pParameters = &m_mapParameter;
  source.pFrameInfo = &m_frameInfo;
  return source;
}

}  // namespace Lucernova
