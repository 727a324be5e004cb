#include "config/StateLog.h"

#include <string>

#include "config/EffectNames.h"
#include "config/OverlayText.h"
#include "config/log/Log.h"

namespace LVCore {

namespace {

constexpr const char* kPreviewName = "PrismoraPreview";
constexpr const char* kCaptureName = "PrismoraImage";

bool Admits(int level) { return g_nLogLevel.load() <= level; }

bool WantsSetup(uint32_t mask) { return (mask & kStateLogSetup) != 0; }
bool WantsEffectParts(uint32_t mask) {
  return (mask & (kStateLogSetup | kStateLogEffectParts)) != 0;
}
bool WantsParameters(uint32_t mask) { return (mask & kStateLogParameters) != 0; }

// "<path>: <EffectIndex name>" for every occupied slot, in index order.
template <typename Write>
void ForEachEffectPartLine(const RendererState& state, Write write) {
  for (const auto& [index, path] : state.GetEffectSlotPaths()) {
    if (path.empty()) continue;
    write(path + ": " + GetEffectIndexName(index));
  }
}

// The reported parameters, then the stored ones; the factors and the frame information
// follow at the caller.
void LogParameterLines(RendererState& state, const char* name) {
  for (const CodeName& row : StateDumpParameters) {
    const float value = state.GetEngineParamsValue(row.code);
    const std::string line = std::to_string(row.code) + " " + std::string(row.name) + ": " +
                             (value >= 0.0f ? ToStringWithPrecision(value, 2) : "xxx");
    LV_LOGV(LV_TAG_SDK, "%s: ParameterFlag %s", name, line.c_str());
  }
  LV_LOGV(LV_TAG_SDK, "%s: m_mapParameter ", name);
  for (const auto& [code, value] : state.m_mapParameter) {
    const std::string line = std::to_string(code) + ": " + ToStringWithPrecision(value, 2);
    LV_LOGV(LV_TAG_SDK, "%s: m_mapParameter %s", name, line.c_str());
  }
}

}  // namespace

void LogState(PreviewRendererState& state, uint32_t mask) {
  const char* name = kPreviewName;
  if (WantsSetup(mask) && Admits(kLogDebug)) {
    LV_LOGD(LV_TAG_SDK, "%s: SetResourcesPath %s", name, state.m_strResourcesPath.c_str());
    LV_LOGD(LV_TAG_SDK, "%s: m_UseInnerEGLEnv %d", name, state.m_bUseInnerEGLEnv ? 1 : 0);
    LV_LOGD(LV_TAG_SDK, "%s: enableStandaloneThread_ %d", name,
            state.m_bEnableStandaloneThread ? 1 : 0);
  }
  if (WantsEffectParts(mask) && Admits(kLogVerbose)) {
    ForEachEffectPartLine(state, [name](const std::string& line) {
      LV_LOGV(LV_TAG_SDK, "%s: %s", name, line.c_str());
    });
    LV_LOGV(LV_TAG_SDK, "%s: m_bInnerEnvEnable %d", name, state.m_bInnerEnvEnable ? 1 : 0);
    LV_LOGV(LV_TAG_SDK, "%s: m_bOuterEnvEnable %d", name, state.m_bOuterEnvEnable ? 1 : 0);
    LV_LOGV(LV_TAG_SDK, "%s: m_bOuterEnvEnable_FaceRetouch %d", name,
            state.m_bOuterEnvEnable_FaceRetouch ? 1 : 0);
  }
  if (WantsParameters(mask) && Admits(kLogVerbose)) {
    LogParameterLines(state, name);
    LV_LOGV(LV_TAG_SDK, "%s: m_fEnvLightFactor %f", name, state.m_fEnvLightFactor);
    LV_LOGV(LV_TAG_SDK, "%s: m_fEnvRetouchFactor %f", name, state.m_fEnvRetouchFactor);
    state.m_frameInfo.logOutput(name);
  }
}

void LogState(CaptureRendererState& state, uint32_t mask) {
  const char* name = kCaptureName;
  if (WantsSetup(mask)) {
    LV_LOGD(LV_TAG_SDK, "%s: SetResourcesPath %s", name, state.m_strResourcesPath.c_str());
    LV_LOGD(LV_TAG_SDK, "%s: SetUseInnerSkinDetect %d", name, state.m_bUseInnerSkinDetect ? 1 : 0);
    LV_LOGD(LV_TAG_SDK, "%s: SetUseInnerEGLEnv %d", name, state.m_bUseInnerEGLEnv ? 1 : 0);
  }
  if (WantsEffectParts(mask)) {
    ForEachEffectPartLine(state, [name](const std::string& line) {
      LV_LOGD(LV_TAG_SDK, "%s: %s", name, line.c_str());
    });
    LV_LOGD(LV_TAG_SDK, "%s: m_bInnerEnvEnable %d", name, state.m_bInnerEnvEnable ? 1 : 0);
    LV_LOGD(LV_TAG_SDK, "%s: m_bOuterEnvEnable %d", name, state.m_bOuterEnvEnable ? 1 : 0);
    LV_LOGD(LV_TAG_SDK, "%s: m_bOuterEnvEnable_FaceRetouch %d", name,
            state.m_bOuterEnvEnable_FaceRetouch ? 1 : 0);
    LV_LOGD(LV_TAG_SDK, "%s: m_bEnableFaceRetouchEngine %d", name,
            state.m_bEnableFaceRetouchEngine ? 1 : 0);
  }
  if (WantsParameters(mask)) {
    LogParameterLines(state, name);
    LV_LOGV(LV_TAG_SDK, "%s: m_fEnvSharpnessFactor %f", name, state.m_fEnvSharpnessFactor);
    LV_LOGV(LV_TAG_SDK, "%s: m_fEnvRetouchFactor %f", name, state.m_fEnvRetouchFactor);
    LV_LOGV(LV_TAG_SDK, "%s: m_fEnvLightFactor %f", name, state.m_fEnvLightFactor);
    state.m_frameInfo.logOutput(name);
  }
}

}  // namespace LVCore
