#pragma once
// What the two lipstick cells ("MakeupLipStickNormal" of type "Lut" or "Image") share: the
// material images fitted to the texture frame of the lip mesh, the opacity, the occlusion
// smoothing, the mask that limits the colour (none, the network's lip mask or a face-parsing
// region), the side-face switch, the per-frame data check, the keys and their export, and the
// tuning controls. The variants make the filter and draw the lips of each face.
//
// Keys: "Paths" (each joined to the effect's folder; the first is cut to the lip mesh's
// frame), "Opacity" (0 to 100), "RoiRect", in "TypeOpt": "Shelter" or "ShelterList", "Mask"
// (0 none, 1 and 2 drawn as none, 3 lip mask, 4 to 18 face-parsing regions) and
// "FaceParsingMaskType" (0 all-in-one, 1 per face warped, 2 per face unwarped); in
// "SwitchOpt" (read with or without "TypeOpt"): "SideFace"; then the base's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLBaseFilter;
class GLElementBuffer;
class GLTexture;
class GLVertexBufferObject;
class LipPointInfo;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupLipStickNormalBaseCell : public EffectBaseCell {
 public:
  ~EffectMakeupLipStickNormalBaseCell() override;

  // The keys above; a wrong JSON type raises the reader's type error. Declares no face data
  // and builds no controls: the variants' reads finish that.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The material files, "Opacity", "RoiRect", "TypeOpt", "SwitchOpt", then the base's keys;
  // nothing while the cell is disabled. The variants write their keys first.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // "Effect:<name>(<type>) isInit: <flag>." and the degree, at the verbose level only.
  void Dump() override;
  // The eight shared controls, then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2, the mask's kind (5 or 6 for the lip mask, 9 + form for face parsing), then 16.
  void DeclareRequireData() override;

  // The variant's filter for the current mask choice, form and materials; false when none.
  virtual bool InitFilter() = 0;

  // m_bUseLipMask and m_bUseFaceParsingMask from the mask choice.
  void UpdateSwitchState();
  // The filter's extra-mask channel of the mask choice, -1 for none.
  int32_t GetMaskRegionCode() const;
  // m_refineRoiRect: the lip mesh's frame on the model face; m_bIsRoiValid when the material
  // rectangle holds it, m_bNeedRefineRoi when it is larger. A rectangle that does not hold it
  // is logged.
  void GetRefineRoiRect();
  // One texture per path from the material pool (the first cut when needed); true when the
  // list holds one entry per path and at least one.
  bool LoadMaterial();
  // Whether this frame has faces, the mask's data and the lip mesh; a miss is logged.
  bool CheckData();
  // The occlusion factor of the face: 1 under a face-parsing mask or a lip mask the face
  // carried, else the product over m_vecShelterList.
  float GetShelterFactor(const ServiceEngine::Face2DInfo& face) const;

  std::string m_strType;
  std::vector<std::string> m_vecPaths;
  float m_fOpacity = 1.0f;
  LVCore::Rect_<int> m_orgRoiRect{0, 0, 0, 0};
  std::vector<int32_t> m_vecShelterList;
  int32_t m_nMaskOption = 0;
  bool m_bSideFace = false;
  int32_t m_nFaceParsingMaskType = 0;
  bool m_bNeedRefineRoi = false;
  bool m_bIsRoiValid = false;
  LVCore::Rect_<int> m_refineRoiRect{0, 0, 0, 0};
  std::vector<std::shared_ptr<ServiceEngine::GLTexture>> m_vecMaterialTextures;
  bool m_bUseLipMask = false;
  bool m_bUseFaceParsingMask = false;
  bool m_bSaveOrgData = false;
  // Borrowed, set again for every face drawn: the index list of its mouth and its mask
  // coordinates (null without a mask).
  ServiceEngine::GLElementBuffer* m_pElementBuffer = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pExtraMaskCoordVbo = nullptr;

 protected:
  EffectMakeupLipStickNormalBaseCell();

  // What one face is drawn with: its lip outline, the index list of its mouth, the mask
  // texture and its coordinates (null without a mask) and the mask's 3x3 matrix when the
  // mask has one.
  struct LipFace {
    ServiceEngine::Face2DInfo* face = nullptr;
    ServiceEngine::LipPointInfo* lips = nullptr;
    ServiceEngine::GLVertexBufferObject* templateCoords = nullptr;
    ServiceEngine::GLElementBuffer* elements = nullptr;
    ServiceEngine::GLVertexBufferObject* maskCoords = nullptr;
    ServiceEngine::GLTexture* mask = nullptr;
    bool hasMatrix = false;
    float matrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  };
  // How a variant draws: its filter, whether a face-parsing form the cell does not know is
  // taken as the unwarped one, and the steps that hand one face to the filter.
  struct LipDraw {
    ServiceEngine::GLBaseFilter* filter = nullptr;
    bool unknownFormAsNoWarp = false;
    std::function<void(const LipFace& face, float strength)> prepare;
    std::function<void(const LipFace& face)> drawMesh;
  };

  // The region code the variant's filter is made for: the face-point fills (1 and 2) have
  // neither a mask texture nor mask coordinates, so they draw as no mask.
  int32_t FilterRegionCode() const;
  // Whether this frame is drawn: a target, initialised, an active degree, CheckData.
  bool ShouldRender(ServiceEngine::GLDoubleBuffer* target);
  // Each face with enough strength and a valid lip outline, drawn into the front of `target`;
  // through framebuffer fetch under a depth guard, so a fold of the outline colours no pixel
  // twice.
  void RenderLipFaces(ServiceEngine::GLDoubleBuffer& target, const LipDraw& draw);
  // The required data counted again after a mask or side-face option changed.
  void RefreshRequireData();
};

}  // namespace EffectEngine
