#pragma once
// What the makeup cells that dress both sides of a face at once share (the eyebrow and 2D
// eyelash pair cells, the eye-shadow group cells): one material per side, each a
// face-material record cut to that side's frame, one occlusion list per side, one opacity,
// the face-parsing mask choice, the per-frame face and face-parsing check, the keys and their
// export, and the tuning controls. The derived bases add their own keys and controls through
// the hooks below and check their own side meshes.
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
#include "effect/makeup/FaceMaterialInfo.h"

namespace ServiceEngine {
class Face2DService;
class GLDoubleBuffer;
}  // namespace ServiceEngine

namespace EffectEngine {

// The fixed facts of one kind of pair cell; the names and types point at static tables.
struct SidePairCellKind {
  // Heads this cell's messages.
  const char* className;
  // The two materials' types, left then right.
  const int32_t* materialType;
  // The part option's two items, left then right.
  const char* sideItem[2];
  // Names the step in the messages of a side's record read.
  const char* readStep;
  // Whether the rectangle, opacity and forced-occlusion controls are marked as changed.
  bool markControlsChanged;
};

class EffectMakeupSidePairBaseCell : public EffectBaseCell {
 public:
  ~EffectMakeupSidePairBaseCell() override;

  // The keys above, into two new material records; a wrong JSON type raises the reader's
  // type error. Loads nothing, declares no face data and builds no controls: the variants'
  // reads finish that.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The derived base's leading keys, "Left", "Right" (with their material files), "Opacity",
  // "TypeOpt", "SwitchOpt", then the base's keys; nothing while the cell is disabled. The
  // variants write their keys first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // "Effect:<name>(<type>) isInit: <flag>." and the degree, at the verbose level only.
  void Dump() override;
  // The derived base's leading controls, the shared controls, then the base's.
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
  // Whether this frame has faces, the face parsing the mask needs and both sides' meshes; a
  // miss is logged.
  bool CheckData();
  // The product of the face's smoothed occlusion values over the side's list.
  float GetLeftShelterFactor(int32_t faceId) const;
  float GetRightShelterFactor(int32_t faceId) const;

  // The class name that heads this cell's messages.
  const char* GetClassName() const { return m_pairKind.className; }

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

 protected:
  explicit EffectMakeupSidePairBaseCell(const SidePairCellKind& kind);

  // The derived base's own keys, read after both material records are made and before the
  // sides' records; none by default.
  virtual void ReadLeadingKeys(const LVCore::lv_json& json);
  // The derived base's own keys, written before the sides' records; none by default.
  virtual void WriteLeadingKeys(LVCore::lv_json& json) const;
  // The derived base's own controls, added before the shared ones; none by default.
  virtual void AddLeadingControls();
  // Both sides' meshes of this frame (the right tried only after the left); a miss is logged.
  virtual bool CheckSideMeshes(ServiceEngine::Face2DService& faces) = 0;

  // Both filters, then both materials; a cell with a degree is initialised once all succeed.
  // At once when initialised.
  bool InitializeGroup();
  // Whether this frame is drawn: a target, initialised, the filters, an active degree and
  // CheckData.
  bool ShouldRender(ServiceEngine::GLDoubleBuffer* target, bool hasFilters = true);
  // The required data counted again after a mask option changed.
  void RefreshRequireData();

 private:
  const SidePairCellKind m_pairKind;
};

}  // namespace EffectEngine
