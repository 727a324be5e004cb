#pragma once
// What the eyebrow and 2D eyelash cells of one side share ("MakeupEyeBrowNormal" of type
// "Color" or "Image", "MakeupEyeLashNormal" of type "Image"): the side, the materials fitted
// to that side's frame on the model face, the opacity, the occlusion smoothing, the
// face-parsing mask, the per-frame data check, the keys and their export, and the tuning
// controls. Brows and lashes are one body over the table of their differences; the variants
// make the filter and draw the side of each face.
//
// Keys: the side ("IsLeftEyeBrow" or "IsLeftEyeLash"; absent: the left side), "Paths" (each
// joined to the effect's folder; only the first is drawn, and it is cut to the side's frame),
// "Opacity" (0 to 100; absent: 100), "RoiRect" (the canvas rectangle the first material
// covers), in "TypeOpt": "Shelter" or "ShelterList", "Mask" (-1 none, 0 to 14 face-parsing
// regions) and "FaceParsingMaskType" (0 all-in-one, 1 per face warped, 2 per face unwarped);
// in "SwitchOpt": "ForceUseShelter"; then the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/makeup/EyeBrowCellSupport.h"

namespace ServiceEngine {
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupBrowPartBaseCell : public EffectBaseCell {
 public:
  ~EffectMakeupBrowPartBaseCell() override;

  // The keys above; a wrong JSON type raises the reader's type error. Declares no face data
  // and builds no controls: the variants' reads finish that.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The side, the material files, "RoiRect", "Opacity", "TypeOpt", "SwitchOpt", then the
  // base's keys; nothing while the cell is disabled. The variants write their keys first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // "Effect:<name>(<type>) isInit: <flag>." and the degree, at the verbose level only.
  void Dump() override;
  // The eight shared controls (the first three only with materials), then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2 (and 15 for lashes), then 9 + the face-parsing form when a mask is chosen and the
  // form is known.
  void DeclareRequireData() override;

  // The variant's filter for the current mask choice and form; false when none.
  virtual bool InitFilter() = 0;

  // m_bUseMask and m_bUseShelter from the mask choice, the shelter list and its switch.
  void UpdateMaskAndShelterFlags();
  // m_refineRoiRect: the side's frame on the model face; m_bIsRoiValid when the material
  // rectangle holds it whole, m_bNeedRefineRoi when it differs. A rectangle that does not hold
  // it is logged.
  void GetRefineRoiRect();
  // One texture per path from the material pool (the first cut to the side's frame when
  // needed, an empty entry for a file that does not load); none without paths or a valid
  // rectangle.
  void LoadMaterialTextures();
  // Whether this frame has faces, the face parsing the mask needs and the side's mesh; a miss
  // is logged.
  bool CheckData();
  // The product of the face's smoothed occlusion values over m_vecShelterList.
  float GetShelterFactor(int32_t faceId) const;

  const BrowPartKind& GetPartKind() const { return *m_pPartKind; }
  // The class name that heads this cell's messages.
  const char* GetClassName() const { return m_pPartKind->singleClassName; }

  std::string m_strType;
  std::vector<std::string> m_vecPaths;
  float m_fOpacity = 1.0f;
  LVCore::Rect_<int> m_orgRoiRect{0, 0, 0, 0};
  std::vector<int32_t> m_vecShelterList;
  int32_t m_nMask = -1;
  bool m_bIsLeft = true;
  bool m_bForceUseShelter = false;
  int32_t m_nFaceParsingMaskType = 0;
  bool m_bNeedRefineRoi = false;
  bool m_bIsRoiValid = false;
  LVCore::Rect_<int> m_refineRoiRect{0, 0, 0, 0};
  std::vector<std::shared_ptr<ServiceEngine::GLTexture>> m_vecMaterialTextures;
  bool m_bUseMask = false;
  bool m_bUseShelter = false;
  bool m_bSaveOrgData = false;

 protected:
  explicit EffectMakeupBrowPartBaseCell(const BrowPartKind& kind);

  // Refines the rectangle, loads the materials and makes the filter, all three each time;
  // initialised with a degree, a filter and a texture entry. At once when initialised.
  bool InitializePart();
  // Whether this frame is drawn: a target, initialised, an active degree, CheckData, a filter
  // and a texture entry.
  bool ShouldRender(ServiceEngine::GLDoubleBuffer* target, bool hasFilter);
  // The cell's side of each face, at opacity times degree (times the occlusion factor when
  // smoothing is on), drawn through `draw` on the side's mesh looked up now.
  void RenderParts(ServiceEngine::GLDoubleBuffer& target, const EyeShadowDraw& draw);
  // The required data counted again after an option it depends on changed.
  void RefreshRequireData();
  // The variant's greyed "MakeUpPart" and "ProcessType" combos, then "BlendType", whose change
  // stores the blend type in `blendType` and makes the filter again.
  void AddPartControls(const char* processLabel, int32_t& blendType);

 private:
  const BrowPartKind* m_pPartKind;
};

class EffectMakeupEyeBrowNormalBaseCell : public EffectMakeupBrowPartBaseCell {
 public:
  ~EffectMakeupEyeBrowNormalBaseCell() override;

 protected:
  EffectMakeupEyeBrowNormalBaseCell();
};

}  // namespace EffectEngine
