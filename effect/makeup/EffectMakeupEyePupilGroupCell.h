#pragma once
// Coloured lenses on both irises of every face from one entry ("MakeupEyePupilGroup"): one
// lens image laid over each eye's pupil mesh, cut by a mask. With mask 0 each side's
// eye-opening image (a side material record, cut to that eye's template rectangle) is warped
// through the eye's mesh into one square buffer reused side after side, and each side has its
// own occlusion list; with mask 1 to 15 a face-parsing region cuts both lenses of a face at
// one strength, drawn only when both pupils can be placed.
//
// Keys: "BlendType", "ModelVersion" (1 the normal eye mesh, 2 the symmetric one), "Path" (the
// lens, joined to the effect's folder), "Left" and "Right" (the side material records:
// "Path", "RoiRect", "ShelterList"), "Opacity" (0 to 100; absent: 100), "RoiSize" (read, never
// written), in "TypeOpt": "Mask", "FaceParsingMaskType"; in "SwitchOpt": "ForceUseShelter";
// then the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
class GLFrameBufferObject;
class GLNormalWarpFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class FaceMaterialInfo;

class EffectMakeupEyePupilGroupCell : public EffectBaseCell {
 public:
  EffectMakeupEyePupilGroupCell();
  ~EffectMakeupEyePupilGroupCell() override;

  // The keys above into two new side records (types 4 and 5, or 6 and 7 for model version 2);
  // a wrong JSON type raises the reader's type error. Then the occlusion switches, the face
  // data and, with the tuning panel on, the controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing while the cell is disabled.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void Dump() override;
  void GenerateParamControls() override;
  void DeclareRequireData() override;

  // The lens texture, then the left and the right record.
  bool InitMaterial();
  bool InitBlendFilter();
  bool CheckData();
  void UpdateShelterFlags();
  // The records' types from the model version.
  void ApplyMaterialTypes();

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pBlendFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  int32_t m_nBlendType = -1;
  std::shared_ptr<FaceMaterialInfo> m_pLeftMaterialInfo;
  std::shared_ptr<FaceMaterialInfo> m_pRightMaterialInfo;
  float m_fOpacity = 1.0f;
  int32_t m_nModelVersion = 1;
  std::vector<int32_t> m_vecLeftShelterList;
  std::vector<int32_t> m_vecRightShelterList;
  int32_t m_nMask = 0;
  bool m_bForceUseShelter = false;
  int32_t m_nFaceParsingMaskType = 0;
  std::string m_strPupilPath;
  std::shared_ptr<ServiceEngine::GLTexture> m_pPupilTexture;
  int32_t m_nRoiSize = 200;
  ServiceEngine::GLFrameBufferObject* m_pRoiFbo = nullptr;
  bool m_bUseLeftShelter = false;
  bool m_bUseRightShelter = false;
  bool m_bSaveOrgData = false;

 private:
  void RenderMesh(ServiceEngine::GLDoubleBuffer& frame);
  void RenderFaceParsing(ServiceEngine::GLDoubleBuffer& frame);
  void RecycleRoiFbo();
  void RefreshRequireData();
};

}  // namespace EffectEngine
