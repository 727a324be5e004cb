#pragma once
// What the two eye-shadow group cells ("MakeupEyeNormalGroup" and "MakeupEyeSymmetryGroup",
// each of type "Lut" or "Image") share over the pair base (each eye's material cut to that
// eye's template rectangle): the upper-contour switch, the eye mesh check and the drawing of
// both eyes of each face. The two cells differ only in the eye-mesh kind they are made with
// (EyeShadowMeshKind); the variants make the filters.
//
// Keys: "IsOnlyFitUpper", then the pair base's.

#include "effect/makeup/EffectMakeupSidePairBaseCell.h"
#include "effect/makeup/EyeShadowCellSupport.h"

namespace EffectEngine {

class EffectMakeupEyeGroupBaseCell : public EffectMakeupSidePairBaseCell {
 public:
  ~EffectMakeupEyeGroupBaseCell() override;

  const EyeShadowMeshKind& Kind() const { return m_kind; }

  bool m_bIsOnlyFitUpper = false;

 protected:
  explicit EffectMakeupEyeGroupBaseCell(const EyeShadowMeshKind& kind);

  // "IsOnlyFitUpper".
  void ReadLeadingKeys(const LVCore::lv_json& json) override;
  void WriteLeadingKeys(LVCore::lv_json& json) const override;
  // The upper-contour switch.
  void AddLeadingControls() override;
  // Both eye meshes (the right tried only after the left); a miss is logged.
  bool CheckSideMeshes(ServiceEngine::Face2DService& faces) override;
  // Each face with a degree above 0, left eye then right, each at opacity times the degree
  // (times that eye's occlusion factor when its switch is on).
  void DrawGroupEyes(ServiceEngine::GLDoubleBuffer& frame, const EyeShadowDraw& left,
                     const EyeShadowDraw& right, const ServiceEngine::EyeMeshBufferInfo& leftMesh,
                     const ServiceEngine::EyeMeshBufferInfo& rightMesh);

 private:
  const EyeShadowMeshKind& m_kind;
};

}  // namespace EffectEngine
