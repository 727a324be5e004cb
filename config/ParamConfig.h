#pragma once
// Tuning data of one renderer or face-analysis object, read from "/lucernova_param.json"
// in the resources directory, with the age thresholds of "render/GlobalConfig.json".

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"

namespace LVCore {

// Factor curves of one retouch type over the ISO value; each factor list pairs with its ISO list.
struct RetouchFactor {
  std::vector<int32_t> PreviewIso;
  std::vector<float> PreviewFactor;
  std::vector<int32_t> CaptureIso;
  std::vector<float> CaptureFactor;
};

// Environment-light data of one type over the lux value. The four threshold and factor lists
// hold one value or one per LuxArray entry; a flag is set when its list is a single value.
struct EnvLightFactor {
  std::vector<int32_t> LuxArray;
  float FaceShadowPerc = 0.0f;
  float K = 0.0f;
  std::vector<int32_t> HighThreshold;
  bool HighThresholdUniform = false;
  std::vector<int32_t> LowThreshold;
  bool LowThresholdUniform = false;
  std::vector<float> Step;
  bool StepUniform = false;
  int32_t FaceShadowThreshold = 0;
  float MinFactor = 0.0f;
  std::vector<float> MaxFactor;
  bool MaxFactorUniform = false;
};

class ParamConfig {
 public:
  // Reads "lucernova_param.json" in the folder resourcePath and, when that was read,
  // "render/GlobalConfig.json" there; the names are joined to the folder as paths, so a
  // folder given with a trailing '/' gets no second one. A missing file is logged and leaves the
  // tables as they are; malformed JSON or a value of the wrong type throws the JSON
  // reader's exception, keeping the entries stored before it.
  void LoadParamJson(const std::string& resourcePath);

  bool GetEnableGenderSmooth() const;
  bool GetEnableGenderMultiFrames() const;
  bool GetEnableFaceRetouch() const;
  // Relative to the resources directory.
  std::string GetEffectGLSLPath() const;
  // mode 0 preview, 1 capture; the full path (resources path prefixed, no separator added).
  std::string GetDefaultEffectPath(int32_t mode) const;
  // Writes only the thresholds the global configuration holds; always returns 0.
  int32_t GetAgeThresholds(float& child, float& youth, float& elderly, float& older) const;

  std::string m_strResourcePath;
  bool m_bParamLoaded = false;
  lv_json m_jsonParam;
  bool m_bGlobalConfigLoaded = false;
  lv_json m_jsonGlobalConfig;
  std::map<int32_t, std::shared_ptr<EnvLightFactor>> m_mapEnvLight;
  std::map<int32_t, std::shared_ptr<RetouchFactor>> m_mapRetouch;
  float m_fFillLightFactor = 1.0f;

 private:
  bool GetSwitch(const char* block, const char* key) const;
};

}  // namespace LVCore
