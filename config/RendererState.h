#pragma once
// What the renderers' diagnostics (the state log and the debug overlay text) read of a
// renderer. The preview and capture renderers derive from these records, so the fields are
// their own members under the names the log lines print, and answer the parameter query.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "Lucernova/FrameInfo.h"

namespace LVCore {

// The face-shadow adaptation of the environment light.
struct FaceShadowParams {
  float fFaceShadowPerc = 0.0f;
  float fK = 0.0f;
  int32_t nHighThreshold = 0;
  int32_t nLowThreshold = 0;
  float fStep = 0.0f;
  int32_t nFaceShadowThreshold = 0;
  float fMinFactor = 0.0f;
  float fMaxFactor = 0.0f;
  int32_t nBL = 0;
};

// Shared by both renderers.
class RendererState {
 public:
  virtual ~RendererState() = default;

  // The current value of a parameter (a ParameterFlag code), negative when it is not
  // available. Must not throw.
  virtual float GetEngineParamsValue(int32_t parameterFlag) = 0;
  // EffectIndex -> path of the effect configuration loaded in that slot; an empty path is a
  // free slot. Read from the renderer's own slots, so it never goes stale.
  virtual std::map<int32_t, std::string> GetEffectSlotPaths() const = 0;

  // Given by SetResourcesPath.
  std::string m_strResourcesPath;
  bool m_bUseInnerEGLEnv = false;
  bool m_bInnerEnvEnable = false;
  bool m_bOuterEnvEnable = false;
  bool m_bOuterEnvEnable_FaceRetouch = false;
  // ParameterFlag -> value set through the interface.
  std::map<int32_t, float> m_mapParameter;
  float m_fEnvLightFactor = 0.0f;
  float m_fEnvRetouchFactor = 0.0f;
  Lucernova::FrameInfo m_frameInfo;
  float m_fFaceAvgValue = 0.0f;
  FaceShadowParams m_faceShadowParams;
};

// The preview renderer.
class PreviewRendererState : public RendererState {
 public:
  bool m_bEnableStandaloneThread = false;
  // The end-to-end acne-light effect.
  bool m_bEnableE2EAcneLight = false;
  bool m_bRunE2EAcneLight = false;
};

// The capture renderer.
class CaptureRendererState : public RendererState {
 public:
  bool m_bUseInnerSkinDetect = false;
  // Set by an initialisation task while the effect loading of the same initialisation logs it.
  std::atomic<bool> m_bEnableFaceRetouchEngine{false};
  float m_fEnvSharpnessFactor = 0.0f;
};

}  // namespace LVCore
