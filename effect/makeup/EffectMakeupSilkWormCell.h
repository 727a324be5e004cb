#pragma once
// The under-eye (silkworm) highlight below both lower lids of every face. Each side's
// material image says by its channels where to brighten the frame (scaled by the normal
// factor) and where to raise it to the gamma factor. Per face and eye the cell maps the model
// face's under-eye rectangle onto the face by moving least squares from five eye landmarks,
// pushes its lower edge to a depth below the upper one, and draws that 13-point mesh with the
// silkworm filter. A face-parsing mask can gate the effect; occlusion lists weaken a side.
//
// Keys: "Left" and "Right" (the side material records: "Path", "RoiRect", "ShelterList");
// "Opacity" (0 to 100); "NormalEnhance" and "GammaEnhance", each {"ChannelType", "Factor"};
// "TypeOpt" {"Mask" (-1 none, else the channel rule), "FaceParsingMaskType" (0 all-in-one,
// 1 per face warped, 2 per face unwarped)}; "SwitchOpt" {"ForceUseShelter"}; then the base's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class ModelFace2D;
struct ScratchMeshRecord;
}  // namespace ServiceEngine

namespace EffectEngine {

class FaceMaterialInfo;
class GLSilkWormProcessFilter;

class EffectMakeupSilkWormCell : public EffectBaseCell {
 public:
  // The arrays of the scratch mesh record this cell fills.
  static constexpr int kModelPointArray = 0;  // model face coordinates
  static constexpr int kMaskCoordArray = 1;   // material coordinates
  static constexpr int kPositionArray = 2;    // frame pixels
  static constexpr int kExtraCoordArray = 3;  // frame pixels over the frame size
  static constexpr int kMeshPointCount = 13;
  static constexpr int kMeshTriangleCount = 26;

  EffectMakeupSilkWormCell();
  ~EffectMakeupSilkWormCell() override;

  // The keys above into two new material records (types 11 and 12); a wrong JSON type raises
  // the reader's type error. Then the derived switches, the face data and, with the tuning
  // panel on, the controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing while the cell is disabled.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The materials, then the filter; nothing is redone once initialised.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // 0, 1, 2 and 15, then 9 + the face-parsing mask type when a mask is used with type 0 to 2.
  void DeclareRequireData() override;

  bool InitMaterial();
  // A new filter for the mask choice (the current one for an unknown mask type), set up with
  // the channels and the fetch choice; false, with no filter left, when it does not initialise.
  bool InitFilter();
  bool CheckData();
  void UpdateMaskAndShelterFlags();
  // Fills `record` with one eye's mesh. False when an input is missing or the mapped upper
  // edge of the rectangle has no length (nothing would be drawn sensibly from it).
  bool BuildSilkWormMesh(const ServiceEngine::Face2DInfo* face,
                         ServiceEngine::ScratchMeshRecord* record,
                         ServiceEngine::ModelFace2D* model, bool isLeft, int width, int height);

  std::shared_ptr<GLSilkWormProcessFilter> m_pFilter;
  std::shared_ptr<FaceMaterialInfo> m_pLeftMaterialInfo;
  std::shared_ptr<FaceMaterialInfo> m_pRightMaterialInfo;
  float m_fOpacity = 0.0f;
  int32_t m_nNormalEnhanceChannel = 1;
  int32_t m_nGammaEnhanceChannel = 2;
  float m_fNormalEnhanceFactor = 1.15f;
  float m_fGammaEnhanceFactor = 1.3f;
  std::vector<int32_t> m_vecLeftShelterList;
  std::vector<int32_t> m_vecRightShelterList;
  int32_t m_nMask = -1;
  bool m_bForceUseShelter = false;
  int32_t m_nFaceParsingMaskType = 0;
  bool m_bUseMask = false;
  bool m_bUseLeftShelter = false;
  bool m_bUseRightShelter = false;
  bool m_bSaveOrgData = false;

 private:
  // One eye from the record just built, with `material` at `strength`.
  void DrawEye(ServiceEngine::GLDoubleBuffer& frame, const FaceMaterialInfo& material,
               float strength, const ServiceEngine::ScratchMeshRecord& record);
  void RefreshRequireData();
};

}  // namespace EffectEngine
