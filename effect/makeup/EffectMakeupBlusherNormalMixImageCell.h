#pragma once
// Blusher blended from the material image's own colours, weighted by its alpha and by the
// skin or face-parsing mask when one is chosen. Keys: "BlendType", then the blusher base's.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupBlusherNormalBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
}

namespace EffectEngine {

class EffectMakeupBlusherNormalMixImageCell : public EffectMakeupBlusherNormalBaseCell {
 public:
  EffectMakeupBlusherNormalMixImageCell();
  ~EffectMakeupBlusherNormalMixImageCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectMakeupBlusherNormalBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type and blend type controls, then the base's.
  void GenerateParamControls() override;
  // The image-layer filter of the mask choice and form.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pFilter;
  int32_t m_nBlendType = -1;
};

}  // namespace EffectEngine
