#pragma once
// Eyebrow (or 2D eyelash) makeup on one side from a material image: the first material is laid
// over the side's mesh and blended with the frame by "BlendType" (a key of the image-layer
// blend modes; absent: -1). A face-parsing mask, mask 0 of the filter, limits it when one is
// chosen. Keys: "BlendType", then the one-side base's. The brow and lash cells are one body
// over their base.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeBrowNormalBaseCell.h"
#include "effect/makeup/EffectMakeupEyeLashNormalBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

template <typename Base>
class EffectMakeupBrowPartMixImageCellOf : public Base {
 public:
  ~EffectMakeupBrowPartMixImageCellOf() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using Base::Write;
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

 protected:
  EffectMakeupBrowPartMixImageCellOf();
};

extern template class EffectMakeupBrowPartMixImageCellOf<EffectMakeupEyeBrowNormalBaseCell>;
extern template class EffectMakeupBrowPartMixImageCellOf<EffectMakeupEyeLashNormalBaseCell>;

class EffectMakeupEyeBrowNormalMixImageCell
    : public EffectMakeupBrowPartMixImageCellOf<EffectMakeupEyeBrowNormalBaseCell> {
 public:
  EffectMakeupEyeBrowNormalMixImageCell();
  ~EffectMakeupEyeBrowNormalMixImageCell() override;
};

}  // namespace EffectEngine
