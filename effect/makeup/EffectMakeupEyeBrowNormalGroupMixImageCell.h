#pragma once
// Eyebrow (or 2D eyelash) makeup on both sides from material images: each side's material is
// laid over that side's mesh and blended with the frame by "BlendType" (a key of the
// image-layer blend modes; absent: -1). A face-parsing mask, mask 0 of the filters, limits it
// when one is chosen. Keys: "BlendType", then the group base's. The brow and lash cells are
// one body over their group base.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeBrowNormalGroupBaseCell.h"
#include "effect/makeup/EffectMakeupEyeLashNormalGroupBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

template <typename GroupBase>
class EffectMakeupBrowPartGroupMixImageCellOf : public GroupBase {
 public:
  ~EffectMakeupBrowPartGroupMixImageCellOf() override;

  // The group keys, then "BlendType".
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Type", "BlendType", then the group keys; nothing while disabled.
  using GroupBase::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Both filters, then both materials; retried until it succeeds.
  bool Initialize() override;
  // Both sides of every face; the mesh references stay set afterwards.
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type and blend type controls, then the group's.
  void GenerateParamControls() override;
  // One image-layer filter per side for the mask choice and form; false unless both exist.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pLeftProcessFilter;
  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pRightProcessFilter;
  int32_t m_nBlendType = -1;

 protected:
  EffectMakeupBrowPartGroupMixImageCellOf();
};

extern template class EffectMakeupBrowPartGroupMixImageCellOf<
    EffectMakeupEyeBrowNormalGroupBaseCell>;
extern template class EffectMakeupBrowPartGroupMixImageCellOf<
    EffectMakeupEyeLashNormalGroupBaseCell>;

class EffectMakeupEyeBrowNormalGroupMixImageCell
    : public EffectMakeupBrowPartGroupMixImageCellOf<EffectMakeupEyeBrowNormalGroupBaseCell> {
 public:
  EffectMakeupEyeBrowNormalGroupMixImageCell();
  ~EffectMakeupEyeBrowNormalGroupMixImageCell() override;
};

}  // namespace EffectEngine
