#pragma once
// Symmetric eyebrow makeup from a material image: the first material is laid over both brows
// of the symmetric brow mesh and blended with the frame by "BlendType" (a key of the
// image-layer blend modes; absent: -1). A face-parsing mask, mask 0 of the filter, limits it
// when one is chosen. Keys: "BlendType", then the symmetric base's.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeBrowSymmetryBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupEyeBrowSymmetryMixImageCell : public EffectMakeupEyeBrowSymmetryBaseCell {
 public:
  EffectMakeupEyeBrowSymmetryMixImageCell();
  ~EffectMakeupEyeBrowSymmetryMixImageCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectMakeupEyeBrowSymmetryBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The rectangle, the materials and the filter; initialised once the filter is made and a
  // material entry exists.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type and blend type controls, then the base's.
  void GenerateParamControls() override;
  // The image-layer filter of the mask choice and form with the blend type.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pFilter;
  int32_t m_nBlendType = -1;
};

}  // namespace EffectEngine
