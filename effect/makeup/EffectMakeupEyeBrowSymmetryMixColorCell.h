#pragma once
// Symmetric eyebrow makeup as a flat colour: "MixColor" (0 to 255 per channel) is blended with
// the frame by "BlendType" (a key of the colour-layer blend modes; absent: -1) through the
// first material, mask 0 of the filter, laid over both brows of the symmetric brow mesh. A
// face-parsing mask, the extra mask, limits it when one is chosen. Keys: "BlendType",
// "MixColor", then the symmetric base's.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeBrowSymmetryBaseCell.h"

namespace ServiceEngine {
class GLBlendColorLayerBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupEyeBrowSymmetryMixColorCell : public EffectMakeupEyeBrowSymmetryBaseCell {
 public:
  EffectMakeupEyeBrowSymmetryMixColorCell();
  ~EffectMakeupEyeBrowSymmetryMixColorCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectMakeupEyeBrowSymmetryBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The rectangle, the materials and the filter; initialised once the filter is made and a
  // material entry exists.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type, blend type and colour controls, then the base's.
  void GenerateParamControls() override;
  // The colour-layer filter of the mask choice and form with the blend type.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendColorLayerBaseFilter> m_pFilter;
  int32_t m_nBlendType = -1;
  float m_fMixColor[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace EffectEngine
