#pragma once
// What the symmetric eyebrow cells share ("MakeupEyeBrowSymmetry" of type "Color" or
// "Image"): one image-left brow material over the wide brow frame of the model face, drawn on
// both brows of each face through the symmetric brow mesh (whose two brows sample the same
// material region), each brow with its own strength, occlusion list and bounding box; the
// opacity, the face-parsing mask, the per-frame data check, the keys and their export, and
// the tuning controls. The variants make the filter and bind the material.
//
// Keys: "Paths" (each joined to the effect's folder; only the first is drawn, cut to the brow
// frame), "Opacity" (0 to 100; absent: 100), "RoiRect" (the canvas rectangle the first
// material covers; it must hold the brow frame whole), in "TypeOpt": "Shelters" (left and
// right part at once), "LeftShelterList", "RightShelterList" (each replacing what "Shelters"
// set), "Mask" (-1 none, 0 to 14 face-parsing regions) and "FaceParsingMaskType" (0
// all-in-one, 1 per face warped, 2 per face unwarped); in "SwitchOpt": "ForceUseShelter";
// then the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/makeup/EyeShadowCellSupport.h"

namespace ServiceEngine {
class Face2DInfo;
class Face2DService;
class GLTexture;
class SymEyeBrowMeshBufferInfo;
class SymEyeBrowPointInfo;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupEyeBrowSymmetryBaseCell : public EffectBaseCell {
 public:
  ~EffectMakeupEyeBrowSymmetryBaseCell() override;

  // The keys above; a wrong JSON type raises the reader's type error. A "Shelters" with fewer
  // than two numbers keeps both lists, with a log line. Declares no face data and builds no
  // controls: the variants' reads finish that.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The material files, "Paths", "RoiRect", "Opacity", "TypeOpt", "SwitchOpt", then the base's
  // keys; nothing while the cell is disabled. The variants write their keys first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // "Effect:<name>(<type>) isInit: <flag>." and the degree, at the verbose level only.
  void Dump() override;
  // The nine shared controls (the first three only with materials), then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2, then 9 + the face-parsing form when a mask is chosen and the form is known.
  void DeclareRequireData() override;

  // The variant's filter for the current mask choice and form; false when none.
  virtual bool InitFilter() = 0;

  // m_bUseMask and each brow's m_bUse...Shelter from the mask choice, the lists and the switch.
  void UpdateMaskAndShelterFlags();
  // m_refineRoiRect: the wide brow frame of the model face; m_bIsRoiValid when the material
  // rectangle holds it whole (far edges included, so the cut never leaves the material),
  // m_bNeedRefineRoi when it differs. A rectangle that does not hold it is logged.
  void GetRefineRoiRect();
  // One texture per path from the material pool (the first cut to the brow frame when needed,
  // an empty entry for a file that does not load); none without paths or a valid rectangle.
  void LoadMaterialTextures();
  // Whether this frame has faces, the face parsing the mask needs and the symmetric brow
  // mesh; a miss is logged.
  bool CheckData();
  // The product of the face's smoothed occlusion values over each brow's list.
  float GetLeftShelterFactor(int32_t faceId) const;
  float GetRightShelterFactor(int32_t faceId) const;

  std::string m_strType;
  std::vector<std::string> m_vecPaths;
  float m_fOpacity = 1.0f;
  LVCore::Rect_<int> m_orgRoiRect{0, 0, 0, 0};
  std::vector<int32_t> m_vecLeftShelterList;
  std::vector<int32_t> m_vecRightShelterList;
  int32_t m_nMask = -1;
  bool m_bForceUseShelter = false;
  int32_t m_nFaceParsingMaskType = 0;
  bool m_bNeedRefineRoi = false;
  bool m_bIsRoiValid = false;
  LVCore::Rect_<int> m_refineRoiRect{0, 0, 0, 0};
  std::vector<std::shared_ptr<ServiceEngine::GLTexture>> m_vecMaterialTextures;
  bool m_bUseMask = false;
  bool m_bUseLeftShelter = false;
  bool m_bUseRightShelter = false;
  bool m_bSaveOrgData = false;

 protected:
  EffectMakeupEyeBrowSymmetryBaseCell();

  // Refines the rectangle, loads the materials and makes the filter, all three each time;
  // initialised with a degree, a filter and a texture entry. At once when initialised.
  bool InitializeSymmetry();
  // Whether this frame is drawn: a target, initialised, a texture entry, an active degree, a
  // filter and CheckData.
  bool ShouldRender(ServiceEngine::GLDoubleBuffer* target, bool hasFilter);
  // Both brows of each face, each at opacity times degree (times its occlusion factor when
  // its smoothing is on) whenever that is above 0, through `draw`.
  void RenderFaces(ServiceEngine::GLDoubleBuffer& target, const EyeShadowDraw& draw);
  // One brow of one face at `strength`: its box copied to the back without framebuffer
  // fetch, its index list drawn into the front.
  void RenderSymEyeBrow(ServiceEngine::GLDoubleBuffer& target, const EyeShadowDraw& draw,
                        const ServiceEngine::SymEyeBrowPointInfo& points,
                        const ServiceEngine::SymEyeBrowMeshBufferInfo& mesh, bool isLeft,
                        float strength);
  // The required data counted again after an option it depends on changed.
  void RefreshRequireData();
  // The variant's greyed "MakeUpPart" and "ProcessType" combos, then "BlendType", whose change
  // stores the blend type in `blendType` and makes the filter again.
  void AddPartControls(const char* processLabel, int32_t& blendType);
};

}  // namespace EffectEngine
