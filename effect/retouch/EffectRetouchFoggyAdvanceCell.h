#pragma once
// Foggy skin retouch driven by masks and a per-pixel strength map ("RetouchFoggy", "Advance"):
// besides the local mean and variance, a skin-weighted local mean (segmentation mask 0), a
// degree map holding each face's own degree over its face region and a non-face degree
// elsewhere, and the union of the faces' material masks, combined in one whole-frame process
// pass without scissor.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/retouch/EffectRetouchFoggyBaseCell.h"

namespace ServiceEngine {
class GLElementBuffer;
class GLNormalWarpFilter;
class GLSingleLabelFilter;
class GLTexture;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class DegreeParam;
class GLRetouchFoggyMergeMaskFilter;
class WholeFaceMaterialInfo;

// The strength outside the faces, by the non-face factor type: 0 the configured factor times
// (fixed ? 1 : the frame degree), 1 and 2 the frame degree times the smallest and the largest
// face factor of the frame (0 without faces), any other type 0.
float NonFaceDegreeLevel(int32_t type, bool fixedFactor, float refFactor, float frameDegree,
                         const DegreeParam& degree);

// Appends the non-face degree controls to `cell`, which owns the three values: the option list
// (items of the values 0, 2, 1, selected by the current type), the "NonFaceFactor" slider
// (0 to 1) and the "EnableFixFactor" switch, the last two enabled only while the type is 0.
void GenerateNonFaceDegreeControls(EffectBaseCell& cell, int32_t* type, float* refFactor,
                                   bool* fixedFactor);

class EffectRetouchFoggyAdvanceCell : public EffectRetouchFoggyBaseCell {
 public:
  // The face region over the dense points 0-301 as 546 triangles.
  static constexpr int kFaceTriangleIndexCount = 1638;

  EffectRetouchFoggyAdvanceCell();
  ~EffectRetouchFoggyAdvanceCell() override;

  // The shared keys, a new material record ("Path", "RoiRect", "ModelVersion"; never the
  // neck), "NonFaceFactorType", "NonFaceRefFactor", "EnableFixFactor"; builds the tuning
  // controls when the parameter-control switch is on.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EffectName", "Type", the material keys (and, with `outputDirectory` not empty, the
  // material file into it), "NonFaceFactorType" (with "NonFaceRefFactor" and
  // "EnableFixFactor" for type 0 only), then the shared keys.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The material controls, the non-face controls, then the foggy ones.
  void GenerateParamControls() override;
  // Face data items 0, 2, 1, 19 and 45.
  void DeclareRequireData() override;
  bool ReInitialize() override;
  // The shared filters, then the mask warp, merge-mask, masked mean-blur and degree label
  // filters (the label filter drawing without clearing).
  bool InitFilter() override;

  bool IsReady() const;
  // The non-face degree of this frame for the frame degree `frameDegree`.
  float ComputeNonFaceDegree(float frameDegree) const;
  // With the scratch buffers held: scratch 3 cleared to black and given every face's material
  // mask, scratch 4 cleared to the non-face degree and given each face's own degree over its
  // face region where it differs.
  void DrawFaceMaps(float frameDegree);

  std::shared_ptr<GLRetouchFoggy1DMeanBlurFilter> m_pMaskedMeanBlurFilter;
  std::shared_ptr<GLRetouchFoggyMergeMaskFilter> m_pMergeMaskFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pMaskWarpFilter;
  std::shared_ptr<ServiceEngine::GLSingleLabelFilter> m_pDegreeLabelFilter;
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  int32_t m_nNonFaceFactorType = 0;
  float m_fNonFaceRefFactor = 1.0f;
  bool m_bEnableFixFactor = false;
  ServiceEngine::GLVertexBufferObject* m_pMaterialCoordBuffer = nullptr;  // this frame only
  ServiceEngine::GLElementBuffer* m_pMaterialIndexBuffer = nullptr;       // this frame only
  uint16_t m_aFaceTriangles[kFaceTriangleIndexCount] = {};
};

}  // namespace EffectEngine
