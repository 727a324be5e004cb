#pragma once
// What the eyebrow and 2D eyelash cells of both sides share ("MakeupEyeBrowNormalGroup" of
// type "Color" or "Image", "MakeupEyeLashNormalGroup" of type "Image"): one material per side,
// each a face-material record cut to that side's frame on the model face, one occlusion list
// per side, one opacity, the face-parsing mask choice, the per-frame data check, the keys and
// their export, the drawing of one side of a face and the tuning controls. Brows and lashes
// are one body over the table of their differences; the variants make the two filters and
// hand each side's filter to the draw.
//
// Keys: "Left" and "Right", each a side's material record ("Path", "RoiRect", "ShelterList");
// "Opacity" (0 to 100; absent: 100); in "TypeOpt": "Mask" (-1 none, 0 to 14 face-parsing
// regions) and "FaceParsingMaskType" (0 all-in-one, 1 per face warped, 2 per face unwarped);
// in "SwitchOpt": "ForceUseShelter"; then the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/makeup/EyeBrowCellSupport.h"
#include "effect/makeup/FaceMaterialInfo.h"

namespace ServiceEngine {
class Face2DInfo;
class FacePartMeshBufferInfo;
class GLDoubleBuffer;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupBrowPartGroupBaseCell : public EffectBaseCell {
 public:
  ~EffectMakeupBrowPartGroupBaseCell() override;

  // The keys above, into two new material records; a wrong JSON type raises the reader's
  // type error. Loads nothing, declares no face data and builds no controls: the variants'
  // reads finish that.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "Left", "Right" (with their material files), "Opacity", "TypeOpt", "SwitchOpt", then the
  // base's keys; nothing while the cell is disabled. The variants write their keys first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // "Effect:<name>(<type>) isInit: <flag>." and the degree, at the verbose level only.
  void Dump() override;
  // The twelve shared controls, then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2, then 9 + the face-parsing form when a mask is chosen and the form is known.
  void DeclareRequireData() override;

  // The variant's two filters for the current mask choice and form; false unless both exist.
  virtual bool InitFilter() = 0;
  // Both materials, the right only after the left succeeded; a failure is logged.
  virtual bool InitMaterial();

  // m_bUseMask and the two shelter switches from the mask choice, the lists and the force
  // switch.
  void UpdateMaskAndShelterFlags();
  // One side's material record into that side's material and occlusion list.
  void ReadMaterialInfo(const LVCore::lv_json& record, bool isLeft);
  void WriteMaterialInfo(LVCore::lv_json& record, const std::string& outputDirectory,
                         bool isLeft) const;
  // Whether this frame has faces, the face parsing the mask needs and both sides' meshes (the
  // right tried only after the left); a miss is logged.
  bool CheckData();
  // The product of the face's smoothed occlusion values over the side's list.
  float GetLeftShelterFactor(int32_t faceId) const;
  float GetRightShelterFactor(int32_t faceId) const;

  const BrowPartKind& GetPartKind() const { return *m_pPartKind; }
  // The class name that heads this cell's messages.
  const char* GetClassName() const { return m_pPartKind->groupClassName; }

  std::string m_strType;
  std::shared_ptr<FaceMaterialInfo> m_pLeftMaterialInfo;
  std::shared_ptr<FaceMaterialInfo> m_pRightMaterialInfo;
  // Drawn at full strength when the entry gives no "Opacity".
  float m_fOpacity = 1.0f;
  std::vector<int32_t> m_vecLeftShelterList;
  std::vector<int32_t> m_vecRightShelterList;
  int32_t m_nMask = -1;
  bool m_bForceUseShelter = false;
  int32_t m_nFaceParsingMaskType = 0;
  bool m_bUseMask = false;
  bool m_bUseLeftShelter = false;
  bool m_bUseRightShelter = false;
  bool m_bSaveOrgData = false;

  // Borrowed from the face service, looked up again by every Render.
  const ServiceEngine::FacePartMeshBufferInfo* m_pLeftMeshBuf = nullptr;
  const ServiceEngine::FacePartMeshBufferInfo* m_pRightMeshBuf = nullptr;

 protected:
  // `leftItem` and `rightItem`: the part option's two items.
  EffectMakeupBrowPartGroupBaseCell(const BrowPartKind& kind, const char* leftItem,
                                    const char* rightItem);

  // Both filters, then both materials; a cell with a degree is initialised once all succeed.
  // At once when initialised.
  bool InitializeGroup();
  // Whether this frame is drawn: a target, initialised, both filters, an active degree and
  // CheckData.
  bool ShouldRender(ServiceEngine::GLDoubleBuffer* target, bool hasFilters);
  // Each face with a degree above 0, its left side then its right, through m_aSideDraw on
  // m_pLeftMeshBuf and m_pRightMeshBuf, which the variant sets first.
  void RenderFaces(ServiceEngine::GLDoubleBuffer& target);
  // One side of `face` at the cell's opacity times `degree` (times the side's occlusion factor
  // when its switch is on): skipped below the least strength or when the side's points cannot
  // be updated. True when it was drawn.
  bool RenderSide(ServiceEngine::GLDoubleBuffer& target, ServiceEngine::Face2DInfo& face,
                  float degree, bool isLeft);
  // The required data counted again after a mask option changed.
  void RefreshRequireData();
  // The variant's greyed "MakeUpPart" and "ProcessType" combos, then "BlendType", whose change
  // stores the blend type in `blendType` and makes both filters again.
  void AddPartControls(const char* processLabel, int32_t& blendType);

  // How each side (left, right) is handed to its filter; set by the variant's Render for its
  // frame only.
  EyeShadowDraw m_aSideDraw[2];

 private:
  const BrowPartKind* m_pPartKind;
  const char* m_aSideItem[2];
};

class EffectMakeupEyeBrowNormalGroupBaseCell : public EffectMakeupBrowPartGroupBaseCell {
 public:
  ~EffectMakeupEyeBrowNormalGroupBaseCell() override;

  // One brow of `face`, during the variant's Render (outside it nothing is drawn).
  bool RenderLeftEyeBrow(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                         ServiceEngine::Face2DInfo* face, float degree);
  bool RenderRightEyeBrow(ServiceEngine::GLDoubleBuffer* doubleBuffer,
                          ServiceEngine::Face2DInfo* face, float degree);

 protected:
  EffectMakeupEyeBrowNormalGroupBaseCell();
};

}  // namespace EffectEngine
