#pragma once
// 3D eyelashes ("MakeupEyeLash3D"). A lash model is posed in front of a virtual camera by the
// face's pitch and yaw (each eye's copy of upper lashes also turned down as the eye closes),
// drawn by the skinned mesh renderer into an RGBA frame buffer with depth, and that image is
// warped onto each eye along its landmarks by the 3D eyelash mesh and blended into the frame
// through an image-layer filter, at the face's degree times the opacity times each eye's
// occlusion factor; a face-parsing mask can limit the blend.
//
// Left is the eye of landmarks 18-25, right that of landmarks 36-43. The cell's matrices are
// kept row by row; what goes to GL and to the renderer is stored column by column.
//
// Keys (after the base's): "PosEstimatorType" (0 the 19-point, 1 the 16-point head pose;
// absent: 1), "BlendType", "Opacity" (0 to 100), "IsLowerEyeLash", "OpenEyeAngleThreshold"
// (degrees), "OpenCloseRotateAngleRange" (open, closed; degrees), "MaterialOpt" ("Size" and the
// render configuration), "TypeOpt" ("Shelters" [left, right], "LeftShelterList",
// "RightShelterList", "Mask", "FaceParsingMaskType") and "SwitchOpt" ("ForceUseShelter").

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "service/mesh3d/SkinnedMeshRenderConfig.h"

namespace ServiceEngine {
class EyeLash3DMesh;
class Face2DInfo;
class GLBaseFilter;
class GLBlendImageLayerBaseFilter;
class GLDoubleBuffer;
class GLFrameBufferObject;
class SkinnedMeshRenderer;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupEyeLash3DCell : public EffectBaseCell {
 public:
  // The camera the reference face is fitted to the 2D template with (a 1000 x 1500 image).
  static constexpr float kTemplateFocal = 1500.0f;
  static constexpr float kTemplateCenterX = 500.0f;
  static constexpr float kTemplateCenterY = 750.0f;
  // Radians taken off the face's pitch before the model is turned.
  static constexpr float kPitchOffset = 0.24f;

  EffectMakeupEyeLash3DCell();
  ~EffectMakeupEyeLash3DCell() override;

  // The base's keys, then the keys above; a wrong JSON type raises the reader's type error.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Only for an enabled cell; the model files are copied into `outputDirectory`.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The twelve controls of this cell, then the base's. Also adds the one directional light
  // to the render configuration and makes its ambient colour white.
  void GenerateParamControls() override;
  // 0, 1, 2, then 9 + form for a face-parsing mask of form 0 to 2, then 15.
  void DeclareRequireData() override;

  bool InitFilter();
  bool CheckData();
  void UpdateMaskAndShelterFlags();
  void EstimateTemplatePose();
  // False when the face has no head pose of the configured kind.
  bool UpdateFacePose(ServiceEngine::Face2DInfo* face);
  void UpdateOpenCloseMatrices(ServiceEngine::Face2DInfo* face);
  void RenderLashModel();
  void ShowMaterial(ServiceEngine::GLDoubleBuffer* doubleBuffer);

  // The turn in degrees of an eye whose corner angle is `cornerDegrees`.
  float OpenCloseAngle(float cornerDegrees) const;

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pBlendFilter;
  std::shared_ptr<ServiceEngine::GLBaseFilter> m_pPreviewFilter;
  std::shared_ptr<ServiceEngine::SkinnedMeshRenderer> m_pRenderer;
  std::shared_ptr<ServiceEngine::EyeLash3DMesh> m_pLashMesh;
  int32_t m_nBlendType = -1;
  int32_t m_nPosEstimatorType = 1;
  float m_fOpacity = 1.0f;
  std::vector<int32_t> m_vecLeftShelterList;
  std::vector<int32_t> m_vecRightShelterList;
  int32_t m_nMask = -1;
  bool m_bForceUseShelter = false;
  int32_t m_nFaceParsingMaskType = 0;
  bool m_bIsLowerEyeLash = false;
  float m_fOpenCloseRotateAngleRange[2] = {0.0f, 66.0f};  // open eye, closed eye
  float m_fOpenEyeAngleThreshold = 40.0f;
  ServiceEngine::SkinnedMeshRenderConfig m_stRenderConfig;
  int32_t m_aMaterialSize[2] = {1024, 512};  // lash frame buffer width, height
  std::shared_ptr<ServiceEngine::GLFrameBufferObject> m_pLashFBO;
  float m_fTemplateTranslation[3] = {0.0f, 0.0f, 0.0f};
  float m_fPoseRotation[3] = {0.0f, 0.0f, 0.0f};
  // Row-major.
  float m_fLeftOpenCloseMatrix[16];
  float m_fRightOpenCloseMatrix[16];
  float m_fProjectionMatrix[16];
  float m_fViewMatrix[16];
  float m_fModelMatrix[16];
  // Column-major.
  float m_fModelViewMatrix[16];
  float m_fNormalMatrix[9];
  float m_fLeftMVP[16];
  float m_fRightMVP[16];
  bool m_bUseMask = false;
  bool m_bUseLeftShelter = false;
  bool m_bUseRightShelter = false;
  bool m_bShowMaterial = false;
  // The lash mesh fitted the face now being drawn; an eye is drawn only then.
  bool m_bMeshFitted = false;

 private:
  void DrawEye(ServiceEngine::GLDoubleBuffer& frame, bool firstEye, float strength);
  void RefreshRequireData();
};

}  // namespace EffectEngine
