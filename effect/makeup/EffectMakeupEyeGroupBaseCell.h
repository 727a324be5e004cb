#pragma once
// What the two eye-shadow group cells ("MakeupEyeNormalGroup" and "MakeupEyeSymmetryGroup",
// each of type "Lut" or "Image") share: one material per eye, each a face-material record cut
// to that eye's template rectangle, one occlusion list per eye, one opacity, the face-parsing
// mask choice, the per-frame data check, the keys and their export, and the tuning controls.
// The two cells differ only in the eye-mesh kind they are made with (EyeShadowMeshKind); the
// variants make the filters and draw both eyes of each face.
//
// Keys: "IsOnlyFitUpper"; "Left" and "Right", each with "Path" (joined to the effect's
// folder), "RoiRect" (x, y, width, height) and "ShelterList"; "Opacity" (0 to 100); in
// "TypeOpt": "Mask" (-1 none, 0 to 14 face-parsing regions) and "FaceParsingMaskType" (0
// all-in-one, 1 per face warped, 2 per face unwarped); in "SwitchOpt": "ForceUseShelter";
// then the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/makeup/EyeShadowCellSupport.h"
#include "effect/makeup/FaceMaterialInfo.h"

namespace EffectEngine {

class EffectMakeupEyeGroupBaseCell : public EffectBaseCell {
 public:
  ~EffectMakeupEyeGroupBaseCell() override;

  // The keys above, into two new material records; a wrong JSON type raises the reader's
  // type error. Loads nothing, declares no face data and builds no controls: the variants'
  // reads finish that.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "IsOnlyFitUpper", "Left", "Right" (with their material files), "Opacity", "TypeOpt",
  // "SwitchOpt", then the base's keys; nothing while the cell is disabled. The variants write
  // their keys first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // "Effect:<name>(<type>) isInit: <flag>." and the degree, at the verbose level only.
  void Dump() override;
  // The thirteen shared controls, then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2 and the face-parsing kind 9 + form of a chosen mask.
  void DeclareRequireData() override;

  // The variant's filters for the current mask choice and form; false when either is missing.
  virtual bool InitFilter() = 0;
  // Both materials, the right only after the left; a failure is logged.
  virtual bool InitMaterial();

  // m_bUseMask and the two shelter switches.
  void UpdateSwitchState();
  // Whether this frame has faces, the mask's face-parsing data and both eye meshes (the right
  // tried only after the left); a miss is logged.
  bool CheckData();
  float GetLeftShelterFactor(int32_t faceId) const;
  float GetRightShelterFactor(int32_t faceId) const;

  const EyeShadowMeshKind& Kind() const { return m_kind; }

  std::string m_strType;
  bool m_bIsOnlyFitUpper = false;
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
  explicit EffectMakeupEyeGroupBaseCell(const EyeShadowMeshKind& kind);

  // One eye's object: "Path", "RoiRect", "ShelterList".
  void ReadMaterial(const LVCore::lv_json& json, bool isLeft);
  void WriteMaterial(LVCore::lv_json& json, const std::string& outputDirectory,
                     bool isLeft) const;
  // The required data counted again after a mask option changed.
  void RefreshRequireData();
  // Whether this frame is drawn: a target, initialised, an active degree, CheckData.
  bool ShouldRender(ServiceEngine::GLDoubleBuffer* target);
  // Each face with a degree above 0, left eye then right, each at opacity times the degree
  // (times that eye's occlusion factor when its switch is on).
  void DrawGroupEyes(ServiceEngine::GLDoubleBuffer& frame, const EyeShadowDraw& left,
                     const EyeShadowDraw& right, const ServiceEngine::EyeMeshBufferInfo& leftMesh,
                     const ServiceEngine::EyeMeshBufferInfo& rightMesh);

 private:
  const EyeShadowMeshKind& m_kind;
};

}  // namespace EffectEngine
