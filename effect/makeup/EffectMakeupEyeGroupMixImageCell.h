#pragma once
// Eye shadow on both eyes laid as a material layer ("Type" "Image"): each eye's material is
// blended over that eye's mesh by the "BlendType" mode, under a face-parsing mask when one is
// chosen. One body for the normal and the symmetric cell, over their group base.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeNormalGroupBaseCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryGroupBaseCell.h"

namespace ServiceEngine {
class EyeMeshBufferInfo;
class GLBlendImageLayerBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

template <class GroupBase>
class EffectMakeupEyeGroupMixImageCell : public GroupBase {
 public:
  ~EffectMakeupEyeGroupMixImageCell() override;

  // The group keys, then "BlendType".
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Type", "BlendType", then the group keys; nothing while disabled.
  using GroupBase::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Both filters, then both materials; retried until it succeeds.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type and blend type controls, then the group's.
  void GenerateParamControls() override;
  // One image-layer filter per eye for the mask choice and form; false unless both exist.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pLeftProcessFilter;
  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pRightProcessFilter;
  // Handed to the filters as it stands; -1 when the entry gives none.
  int32_t m_nBlendType = -1;
  // Borrowed from the face service, looked up again by every Render.
  ServiceEngine::EyeMeshBufferInfo* m_pLeftEyeMeshBuf = nullptr;
  ServiceEngine::EyeMeshBufferInfo* m_pRightEyeMeshBuf = nullptr;

 protected:
  EffectMakeupEyeGroupMixImageCell();
};

extern template class EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeNormalGroupBaseCell>;
extern template class EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeSymmetryGroupBaseCell>;

}  // namespace EffectEngine
