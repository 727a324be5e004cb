#pragma once
// A coloured lens on the iris of one eye ("MakeupEyePupil"), left or right, on every face. The
// lens image is laid over the pupil mesh: its circle of radius 110 of a 300-unit square covers
// the iris, the ring out to 170 reaches past it. What the lids cover is cut away by a mask:
// with mask 0 the eye-opening image (laid out on the standard face canvas, cut to this eye's
// template rectangle) warped through the eye mesh into a square buffer around the eye, with
// mask 1 to 15 a face-parsing region.
//
// Keys: "IsLeftEye" (absent: the left eye), "BlendType", "Paths" (the lens, then the eye
// opening; each joined to the effect's folder), "Opacity" (0 to 100; absent: 100), "RoiRect"
// (the canvas rectangle the eye opening covers), "ModelVersion" (1 the normal eye mesh, 2 the
// symmetric one), "RoiSize" (the square buffer's side; read, never written), in "TypeOpt":
// "Shelter" or "ShelterList", "Mask", "FaceParsingMaskType"; in "SwitchOpt":
// "ForceUseShelter"; then the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupEyePupilCell : public EffectBaseCell {
 public:
  EffectMakeupEyePupilCell();
  ~EffectMakeupEyePupilCell() override;

  // The keys above; a wrong JSON type raises the reader's type error. Then the occlusion
  // switch, the face data and, with the tuning panel on, the controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing while the cell is disabled.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The rectangle check, the warp filter, the materials and the lens filter, until all
  // succeed.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void Dump() override;
  void GenerateParamControls() override;
  // 0, 1, 2 and 15, then 9 + the face-parsing mask type for a non-zero mask with type 0 to 2.
  void DeclareRequireData() override;

  // The eye's template rectangle into m_refineRoiRect (mask 0 only) and the check of
  // m_orgRoiRect against it; a rectangle that does not hold it is logged.
  void GetRefineRoiRect();
  // One texture entry per path (the eye opening only with a valid rectangle, cut to the
  // template rectangle when needed). True with two entries for mask 0, one for another mask.
  bool LoadMaterials();
  bool InitBlendFilter();
  bool CheckData();
  void UpdateShelterFlag();

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pBlendFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  int32_t m_nBlendType = -1;
  std::vector<std::string> m_vecPaths;
  float m_fOpacity = 1.0f;
  LVCore::Rect_<int> m_orgRoiRect{0, 0, 0, 0};
  int32_t m_nModelVersion = 1;
  std::vector<int32_t> m_vecShelterList;
  int32_t m_nMask = 0;
  bool m_bIsLeftEye = true;
  bool m_bForceUseShelter = false;
  int32_t m_nFaceParsingMaskType = 0;
  bool m_bNeedRefineRoi = false;
  bool m_bIsRoiValid = false;
  LVCore::Rect_<int> m_refineRoiRect{0, 0, 0, 0};
  std::vector<std::shared_ptr<ServiceEngine::GLTexture>> m_vecMaterialTextures;
  int32_t m_nRoiSize = 200;
  ServiceEngine::GLFrameBufferObject* m_pRoiFbo = nullptr;
  bool m_bUseShelter = false;
  bool m_bSaveOrgData = false;

 private:
  void RenderMaterialMask(ServiceEngine::GLDoubleBuffer& frame);
  void RenderFaceParsing(ServiceEngine::GLDoubleBuffer& frame);
  float FaceStrength(int32_t index) const;
  void RecycleRoiFbo();
  void RefreshRequireData();
};

}  // namespace EffectEngine
