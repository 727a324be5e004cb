#pragma once
// Radial colour dispersion: a lens-like fringe growing toward the frame's edges, outside a
// central disc, along the direction the direction type gives (0 outward, 1 a quarter turn, 2
// mirrored horizontally; other values act as 0), mixed with the frame by the degree.

#include <cstdint>
#include <memory>

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class GLDispersionV2Filter;

class EffectDispersionV2Cell : public EffectBaseCell {
 public:
  EffectDispersionV2Cell();
  ~EffectDispersionV2Cell() override;

  // The base keys, then "RangeRadius", "DistFactor" and "DirType".
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else "EffectName", the three keys, the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // With a degree parameter: InitFilter.
  bool Initialize() override;
  // Nothing while no degree is active or the degree is below 0.01.
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;

  // A new filter for the direction type, given the radius and the factor x 0.001; false,
  // logged, when it cannot be made (the filter is dropped then).
  bool InitFilter();

  float m_fRangeRadius = 0.037f;
  float m_fDistFactor = 0.25f;  // thousandths of the filter's
  int32_t m_nDirType = 2;
  std::shared_ptr<GLDispersionV2Filter> m_pFilter;
};

}  // namespace EffectEngine
