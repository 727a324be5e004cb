#pragma once
// Spot removal by blob detection. Per face the face rectangle is resampled into a square
// working image (the ROI), the whole-face material is painted into the same square, the square
// is blurred edge-preservingly (the base layer) and its Hessian blob response measured; then
// the face rectangle of the frame is drawn with the process filter, which replaces blob-like,
// low-contrast, skin-coloured pixels by the base layer.
//
// Keys: the material's ("Path", "RoiRect", "ModelVersion", "ContainNeck"), "BlurOpt"
// {"Offset", "DistFactor"}, "HessianOpt" {"Param", "EccentricityRatio", "Offset", "Sigma"},
// "SkinMapAvgR", "SkinMapAvgB", "SpotlessFactor", "RetouchFactor", "RoiSize", and the base's.
// The four ROI buffers come from the shared pool at the start of each Render and all go back
// before it returns.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLElementBuffer;
class GLFrameBufferObject;
class GLGaussBilateral1DFilter;
class GLHessianBlurFilter;
class GLNormalWarpFilter;
class GLTexture;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class GLRetouchHessianProcessFilter;
class WholeFaceMaterialInfo;

class EffectRetouchHessianCell : public EffectBaseCell {
 public:
  // A face below this degree is left untouched (this degree itself is processed).
  static constexpr float kMinDegree = 0.01f;

  EffectRetouchHessianCell();
  // Gives back any ROI buffer still held.
  ~EffectRetouchHessianCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Writes the keys and, with `outputDirectory` not empty, the material file into it.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material controls and the nine sliders, then the base's.
  void GenerateParamControls() override;
  // Face data items 0, 2 and 1.
  void DeclareRequireData() override;
  // Builds the filters again, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;

  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
  std::shared_ptr<ServiceEngine::GLGaussBilateral1DFilter> m_pBlurFilter;
  std::shared_ptr<ServiceEngine::GLHessianBlurFilter> m_pHessianFilter;
  std::shared_ptr<GLRetouchHessianProcessFilter> m_pProcessFilter;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  int32_t m_nSkinMapAvgR = 128;  // skin-map centres
  int32_t m_nSkinMapAvgB = 128;
  int32_t m_nRoiSize = 400;    // side of the square working images, pixels
  float m_fBlurOffset = 3.5f;  // ROI pixels between blur taps
  float m_fBlurDistFactor = 2.75f;
  float m_fHessianParam = 1.0f;  // kernel scale
  float m_fHessianEccentricityRatio = 1.0f;
  float m_fHessianOffset = 1.0f;  // ROI pixels between Hessian taps
  float m_fHessianSigma = 1.0f;   // response base
  float m_fRetouchFactor = 1.0f;
  float m_fSpotlessFactor = 1.0f;
  std::shared_ptr<ServiceEngine::GLTexture> m_pSkinMapTexture;
  ServiceEngine::GLFrameBufferObject* m_pRoiCopyFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pBaseLayerFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pWorkFbo = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pMaskFbo = nullptr;
  ServiceEngine::GLVertexBufferObject* m_pMaterialCoordBuffer = nullptr;
  ServiceEngine::GLElementBuffer* m_pMaterialIndexBuffer = nullptr;

 protected:
  // Whether the degree parameter, the four filters and the record are there.
  bool IsReady() const;
  // Four RGBA buffers of ROI size from the shared pool; false, with none held, unless all
  // four are valid.
  bool AllocBuffers();
  void RecycleBuffers();
  // Steps a to f for one face; false when the face was skipped.
  bool RenderFace(ServiceEngine::Face2DInfo* face, float degree,
                  ServiceEngine::GLDoubleBuffer& frame);
  // Empties the filters' texture slots once the ROI buffers are going back.
  void ClearFilterSlots();
};

}  // namespace EffectEngine
