#pragma once
// Eyebrow makeup on both brows as a flat colour: "MixColor" (0 to 255 per channel) is blended
// with the frame by "BlendType" (a key of the colour-layer blend modes; absent: -1) through
// each side's material, mask 0 of that side's filter, laid over the brow's mesh. A
// face-parsing mask, the extra mask, limits it when one is chosen. Keys: "BlendType",
// "MixColor", then the group base's.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeBrowNormalGroupBaseCell.h"

namespace ServiceEngine {
class GLBlendColorLayerBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupEyeBrowNormalGroupMixColorCell : public EffectMakeupEyeBrowNormalGroupBaseCell {
 public:
  EffectMakeupEyeBrowNormalGroupMixColorCell();
  ~EffectMakeupEyeBrowNormalGroupMixColorCell() override;

  // The group keys, then "BlendType" and "MixColor".
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Type", "BlendType", "MixColor", then the group keys; nothing while
  // disabled.
  using EffectMakeupEyeBrowNormalGroupBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Both filters, then both materials; retried until it succeeds.
  bool Initialize() override;
  // Both brows of every face; the mesh references are dropped again afterwards.
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type, blend type and colour controls, then the group's.
  void GenerateParamControls() override;
  // One colour-layer filter per side for the mask choice and form; false unless both exist.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendColorLayerBaseFilter> m_pLeftProcessFilter;
  std::shared_ptr<ServiceEngine::GLBlendColorLayerBaseFilter> m_pRightProcessFilter;
  int32_t m_nBlendType = -1;
  float m_fMixColor[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace EffectEngine
