#pragma once
// Eye shadow on one eye from a material image: the first material is laid over the eye mesh
// and blended with the frame by "BlendType" (a key of the image-layer blend modes; absent:
// -1). A face-parsing mask limits it when one is chosen. Keys: "BlendType", then the one-eye
// base's. The cells on the normal and the symmetric eye mesh are one body over their base.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeNormalBaseCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

template <typename Base>
class EffectMakeupEyeMixImageCellOf : public Base {
 public:
  ~EffectMakeupEyeMixImageCellOf() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using Base::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The rectangle, the materials and the filter; initialised once the filter is made and the
  // first material loaded.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, fit, processing type and blend type controls, then the base's.
  void GenerateParamControls() override;
  // The image-layer filter of the mask choice and form with the blend type.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pProcessFilter;
  int32_t m_nBlendType = -1;

 protected:
  EffectMakeupEyeMixImageCellOf();
};

extern template class EffectMakeupEyeMixImageCellOf<EffectMakeupEyeNormalBaseCell>;
extern template class EffectMakeupEyeMixImageCellOf<EffectMakeupEyeSymmetryBaseCell>;

class EffectMakeupEyeNormalMixImageCell
    : public EffectMakeupEyeMixImageCellOf<EffectMakeupEyeNormalBaseCell> {
 public:
  EffectMakeupEyeNormalMixImageCell();
  ~EffectMakeupEyeNormalMixImageCell() override;
};

}  // namespace EffectEngine
