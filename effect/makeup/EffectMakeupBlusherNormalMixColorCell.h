#pragma once
// Blusher painted as one flat colour: the material's red channel is the mask that shapes it,
// the skin or face-parsing mask (when chosen) the extra mask. Keys: "BlendType", "MixColor"
// (three numbers 0 to 255), then the blusher base's.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupBlusherNormalBaseCell.h"

namespace ServiceEngine {
class GLBlendColorLayerBaseFilter;
}

namespace EffectEngine {

class EffectMakeupBlusherNormalMixColorCell : public EffectMakeupBlusherNormalBaseCell {
 public:
  EffectMakeupBlusherNormalMixColorCell();
  ~EffectMakeupBlusherNormalMixColorCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectMakeupBlusherNormalBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type, blend type and colour controls, then the base's.
  void GenerateParamControls() override;
  // The colour-layer filter of the mask choice and form.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendColorLayerBaseFilter> m_pFilter;
  int32_t m_nBlendType = -1;
  float m_fMixColor[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace EffectEngine
