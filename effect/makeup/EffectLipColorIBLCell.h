#pragma once
// Lip colour lit like a physical material ("LipStickIBL"). Per face the base draws the posed
// 3D lip model into its material frame buffer; this cell then builds, for each lip, a band
// mesh of 67 vertices twice, once from the model's projected contour points (where to read
// the material) and once from the face's landmarks (where to draw), and blends the material
// onto the frame through an image-layer filter weighted by the lip mask image (lower lip in
// its green channel, upper lip in red) and optionally an extra mask.
//
// Keys (after the base's): "BlendType", "Paths" (joined to the effect's folder; the first is
// the lip mask image), "RoiRect" (the lips' rectangle in the mask image's pixels), "Opacity"
// (0 to 100), "ShelterType" or "ShelterList", "ExtraMaskType" (0 none, 1 the network lip mask,
// 2 to 16 face-parsing regions), "FaceParsingMaskType" (0 all-in-one, 1 per face warped, 2
// per face unwarped), "3DModelPoints" (24 model-space points, 72 numbers).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/makeup/EffectImageBasedLightCell.h"

namespace ServiceEngine {
class GLBaseFilter;
class GLBlendImageLayerBaseFilter;
class GLDoubleBuffer;
class GLElementBuffer;
class GLTexture;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectLipColorIBLCell : public EffectImageBasedLightCell {
 public:
  static constexpr int kModelPointCount = 24;
  static constexpr int kLandmarkCount = 194;
  static constexpr int kMeshVertexCount = 67;
  static constexpr int kControlPointCount = 14;
  static constexpr int kTriangleCount = 103;
  static constexpr int kIndexCount = kTriangleCount * 3;

  // The lip mesh's triangles and the two lip templates (mask image pixels, x, y per vertex).
  static const uint16_t kLipIndices[kIndexCount];
  static const float kLowerLipTemplate[kMeshVertexCount * 2];
  static const float kUpperLipTemplate[kMeshVertexCount * 2];
  // The model's contour points used when "3DModelPoints" is absent (x, y, z).
  static const float kDefaultModelPoints[kModelPointCount * 3];
  // Control points of each pass, c0..c13: landmark indices and model point indices.
  static const int kLowerLipLandmarks[kControlPointCount];
  static const int kUpperLipLandmarks[kControlPointCount];
  static const int kLowerLipModelPoints[kControlPointCount];
  static const int kUpperLipModelPoints[kControlPointCount];

  EffectLipColorIBLCell();
  ~EffectLipColorIBLCell() override;

  // The base's keys, then the keys above; a wrong JSON type raises the reader's type error.
  // Declares the face data and, with the tuning panel on, builds the controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Only for an enabled cell: this cell's keys with the material images saved into
  // `outputDirectory` (unless it is empty), then the base's.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // The base's set-up, then LoadMaterial, InitBlendFilter and MeshInfoProcess.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The eight controls of this cell, then the base's.
  void GenerateParamControls() override;
  // 0, 1, 2, then 5 for the lip mask or 9 + form for face parsing, then 16.
  void DeclareRequireData() override;

  bool LoadMaterial();
  bool InitBlendFilter();
  // The element buffer and the two template buffers (mapped through the rectangle now
  // held), and the three per-face buffers. False, with nothing kept, for a rectangle without
  // area.
  bool MeshInfoProcess();

  // The model points through projection * view * model into material frame buffer pixels.
  void ProjectModelPoints();
  // The 67 vertices of a lip band from 14 control points (x, y pairs); returns 67.
  static int BuildLipMeshPoints(const float* controls, float* vertices);
  // The pass rectangle (x, y, width, height, whole numbers) around `vertices`.
  static void LipMeshRect(const float* vertices, int count, float rect[4]);
  void UpdateLowerLipMesh();
  void UpdateUpperLipMesh();
  void BlendLowerLip(ServiceEngine::GLDoubleBuffer* frame, float strength);
  void BlendUpperLip(ServiceEngine::GLDoubleBuffer* frame, float strength);
  void DrawMaterialPreview(ServiceEngine::GLDoubleBuffer* frame);

  // The extra-mask channel type of the mask choice, -1 for none.
  int32_t GetExtraMaskChannel() const;
  void UpdateMaskFlags();

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pUpperLipFilter;
  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pLowerLipFilter;
  std::shared_ptr<ServiceEngine::GLBaseFilter> m_pPreviewFilter;
  int32_t m_nBlendType = -1;
  std::vector<std::string> m_vecPaths;
  float m_fOpacity = 1.0f;
  float m_fRoiRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, width, height
  std::vector<int32_t> m_vecShelterList;
  int32_t m_nExtraMaskType = 0;
  int32_t m_nFaceParsingMaskType = 0;
  // One entry per path, empty for a path whose file did not load.
  std::vector<std::shared_ptr<ServiceEngine::GLTexture>> m_vecMaterialTextures;
  bool m_bUseLipMask = false;
  bool m_bUseFaceParsingMask = false;
  int32_t m_nModelPointCount = kModelPointCount;
  std::unique_ptr<float[]> m_pModelPoints;      // kModelPointCount x (x, y, z)
  std::unique_ptr<float[]> m_pProjectedPoints;  // kModelPointCount x (x, y)
  std::unique_ptr<float[]> m_pLandmarks;        // kLandmarkCount x (x, y)
  float m_lowerLipRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_upperLipRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_pLipElementBuffer;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pUpperLipMaskCoordVbo;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pLowerLipMaskCoordVbo;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pPositionVbo;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pMaterialCoordVbo;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pExtraMaskCoordVbo;
  bool m_bShowMaterial = false;

 private:
  // One lip: its control lists, filter, template buffer and rectangle.
  struct LipPass {
    const int* landmarks;
    const int* modelPoints;
    ServiceEngine::GLBlendImageLayerBaseFilter* filter;
    ServiceEngine::GLVertexBufferObject* maskCoords;
    float* rect;
  };
  LipPass LowerPass();
  LipPass UpperPass();
  void UpdateLipMesh(const LipPass& pass);
  void BlendLip(const LipPass& pass, ServiceEngine::GLDoubleBuffer* frame, float strength);
  // Binds the frame-wide masks of this frame; false, logged, when their data is missing.
  bool BindFrameMasks();
  void RefreshRequireData();
};

}  // namespace EffectEngine
