#pragma once
// The object behind the exported preview renderer: the service and effect engines, the
// loaded effect slots, the parameter state, the light state, an optional EGL context of its
// own and an optional standalone render thread. One thread at a time: every public
// operation holds the owner-thread guard, and a call overlapping another thread's
// unfinished one throws LVCore::ThreadOwnerConflict without running.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Lucernova/RendererEnums.h"
#include "config/FramesUtils.h"
#include "config/ParamConfig.h"
#include "config/RendererState.h"
#include "core/ThreadOwnerGuard.h"
#include "effect/params/Dehaze.h"
#include "effect/params/EffectExtraOption.h"
#include "effect/params/LightFactors.h"
#include "effect/params/ParamGradient.h"
#include "effect/params/ParamsRefiner.h"
#include "effect/params/SpotlessDegree.h"
#include "render/common/EffectConfigLoader.h"
#include "render/common/RendererShared.h"
#include "service/core/FaceDataObj.h"

namespace EffectEngine {
class EngineInterface;
}

namespace ServiceEngine {
class ServiceEngineInterface;
}

namespace Lucernova {

class EGLEnv;
class FormatConverter;

// The state log reads the renderer's settings through the preview record it derives from;
// the record's fields are the renderer's own members.
class PrismoraPreviewImpl : public LVCore::PreviewRendererState {
 public:
  PrismoraPreviewImpl();
  ~PrismoraPreviewImpl() override;
  PrismoraPreviewImpl(const PrismoraPreviewImpl&) = delete;
  PrismoraPreviewImpl& operator=(const PrismoraPreviewImpl&) = delete;

  // Stored with one trailing "/" ("res" and "res/" alike); "/" alone becomes empty.
  PrismoraPreviewImpl& SetResourcesPath(const char* path);
  // Both take effect at the next Initialize.
  PrismoraPreviewImpl& SetEnableStandaloneThread(bool enable);
  PrismoraPreviewImpl& SetUseInnerEGLEnv(bool use);
  bool GetUseInnerEGLEnv();
  // Only kAIEffectType_E2EacneLight, and only before Initialize.
  PrismoraPreviewImpl& SetEnableAIEffect(AIEffectType type, bool enable);

  // 0; -2001 without a usable EGL context, -2040 when an engine does not initialise, -2003
  // when the format converter does not. A second call returns 0 and makes nothing.
  int Initialize();
  // Back to the created state; parameters, switches, the resources path, the standalone
  // thread and the EGL environment survive.
  void Release();

  // Effect configuration: 0, -1 (file not readable as JSON) or -2002 (a packet failed).
  int LoadEffectConfig(int index, const char* path);
  int LoadEffectPacket(const std::string& path, int index);
  // Always 0.
  int UnloadEffectConfig(int index);
  void RefreshEffectConfig();
  void ActivateEffectConfig();

  // The exported value setter: mapped, filtered or passed on by the extra options.
  int SetUniqueSliderParamFlag(int flag, float value);
  // Records the value, handles the renderer's own switches, sets all faces.
  int UpdateEffectParamsValue(int flag, float value);
  // Hands the value to every cell that exposes the flag (faceId -1: all faces); nothing
  // before Initialize.
  int SetEffectParamsValue(int flag, int faceId, float value);
  float GetEffectParamsValue(int flag, bool recordedOnly);
  // The first cell's value of the flag; -1 before Initialize or when unknown, the recorded
  // value + 100 when only recorded.
  float GetEngineParamsValue(int32_t flag) override;
  std::map<int32_t, std::string> GetEffectSlotPaths() const override;
  int ResetEffectParams();

  // The standalone render thread, null when off.
  const std::shared_ptr<ThreadPool>& GetStandaloneThreadPool() const { return m_pThreadPool; }

  bool m_bIsInit = false;
  LVCore::ThreadOwnerSlot m_ownerThread{0};
  std::unique_ptr<EGLEnv> m_pEGLEnv;
  int32_t m_nMakeCurrentDepth = 0;
  std::shared_ptr<ThreadPool> m_pThreadPool;
  std::unique_ptr<LVCore::ParamConfig> m_pParamConfig;
  std::shared_ptr<ServiceEngine::ServiceEngineInterface> m_pServiceEngine;
  std::shared_ptr<EffectEngine::EngineInterface> m_pPreviewObj;
  ServiceEngine::FaceDataObj::Holder m_faceList;
  std::unique_ptr<FormatConverter> m_pGLConvert;
  TextureHandle m_pDehazeLut;
  DehazeConfig m_dehazeConfig;
  bool m_bEnableDehaze = false;
  bool m_bDehazeLutValid = false;
  std::map<int32_t, EffectSlot> m_mapEffectConfig;
  bool m_bRefreshEffectConfig = false;
  bool m_bNeedSourceImage = false;
  std::map<int32_t, float> m_mapUniqueSlider;
  EnvLightState m_envLightState;
  RetouchFactorState m_retouchState;
  EffectPacketOption m_packetOption;
  EffectExtraOption m_extraOption;
  ParamsRefiner m_refiner;
  AgeThresholds m_ageThresholds;
  std::unique_ptr<ParamGradientController> m_pGradientController;
  SpotlessDegree m_acneLightDegree;
  float m_fAcneLightStrength = 0.0f;
  int32_t m_nModeFaceId = -1;
  bool m_bModeMale = false;
  float m_fModeMaleScore = -1.0f;
  LVCore::PrismoraFramesUtils m_framesUtils;

  // Frame state of the draws.
  int32_t m_nBufferWidth = 0;
  int32_t m_nBufferHeight = 0;
  TextureHandle m_pWorkTextureA;
  TextureHandle m_pWorkTextureB;
  int32_t m_nEnvCounter = 0;
  float m_fEnvLightFactorPrev = 1.0f;
  float m_fEnvRetouchFactorPrev = 1.0f;
  float m_fFillLightFactor = 1.0f;

 private:
  bool EGLEnv_Init();
  int CreateStandaloneThread(int count);
  void ReleaseStandaloneThread();
  void PushInnerContext();
  void PopInnerContext();
  void ReleaseImpl();
  int UnloadEffectConfigImpl(int index);
  void ActivateEffectConfigImpl();
  int ResetEffectParamsImpl();
  int UpdateEffectParamsValueImpl(int flag, float value);
  EffectConfigHooks MakeEffectConfigHooks();
  // Destroys the slots' effect data and the slots with the effect engine.
  void DropEffectEngine();
  // The settings dump of the state log.
  void LogSettings(uint32_t mask);

  EffectConfigLoader m_effectLoader;
};

}  // namespace Lucernova
