#pragma once
// The shared settings of the high/low-frequency retouch process filters: the two strengths
// (spot removal and smoothing), the spot detection threshold, the detail factors, the base
// pull towards the Gaussian layer, and the clamp range of the per-channel change.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLRetouchHLFreqProcessBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLRetouchHLFreqProcessBaseFilter();
  ~GLRetouchHLFreqProcessBaseFilter() override;

  // `retouch` false: the spot strength, true: the smoothing strength.
  void SetDegree(bool retouch, float value);
  void SetAcneThreshold(float value) { m_fAcneThreshold = value; }
  // `retouch` false: the detail kept on spots, true: the detail added back by smoothing.
  void SetHighFreqFactor(bool retouch, float value);
  void SetLowFreqAlpha(float value) { m_fLowFreqAlpha = value; }
  void SetDiffRange(float minimum, float maximum);

  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;

  float m_fSpotDegree = 0.0f;
  float m_fRetouchDegree = 0.0f;
  float m_fAcneThreshold = 0.0f;
  float m_fSpotHighFreqFactor = 0.0f;
  float m_fLowFreqAlpha = 0.0f;
  float m_fRetouchHighFreqFactor = 0.0f;
  float m_fDiffMax = 0.3f;
  float m_fDiffMin = -0.3f;

 protected:
  // The eight floats of the shared core.
  void SetProcessUniforms(ServiceEngine::GLProgram* program);
  // Registers the program under `filterKey` and the defines, with the shader files of the
  // family's id pairs and the built-in texts of the two names.
  ServiceEngine::GLProgram* RegisterFamilyProgram(const char* filterKey, uint32_t vertexId,
                                                  uint32_t fragmentId, const char* vertexShader,
                                                  const char* fragmentShader);
};

}  // namespace EffectEngine
