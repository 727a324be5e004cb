#pragma once
// Face reshaping from prepared offset maps. Each configured part names an offset image (four
// channels: the positive and negative x and y displacement of a face region, packed with the
// expand factor), the rectangle of the 280 x 280 face canvas the image covers, and its own
// degree. Per face the parts are fused, weighted by their strengths, into one face-space
// offset map, blurred, scaled by a factor that shrinks near a neighbouring face, and the frame
// (or the UV map) is warped through the face's refine mesh by it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class Face2DInfo;
class GLDoubleBuffer;
class GLFixGaussKernel1DFilter;
class GLFrameBufferObject;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class DegreeParam;
class GLFacialRefineV2FuseOffsetEyeFilterOffset;
class GLFacialRefineV2FuseOffsetNormalFilter;
class GLFacialRefineV2FuseOffsetSplitLRFilter;
class GLFacialRefineV2WarpFilter;

// One element of "PartList".
struct FacialRefineV2Part {
  bool m_bLoaded = false;
  // x, y, width, height on the 280 x 280 face canvas.
  float m_aRoiRect[4] = {0.0f, 0.0f, 280.0f, 280.0f};
  // The strength the part was last fused with.
  float m_fStrength = 0.0f;
  int32_t m_nPartType = -1;
  int32_t m_nGenerateType = 0;
  // 0 both halves of the image, 1 its left half only, 2 its right half only.
  int32_t m_nTransformFacePartType = 0;
  std::string m_strPath;  // with the cell's folder in front
  std::shared_ptr<ServiceEngine::GLTexture> m_pTexture;
  // Owned through the cell's degree list.
  DegreeParam* m_pDegree = nullptr;
  // The texture's pixels were changed since it was loaded: a Write saves them from GL instead
  // of copying the file.
  bool m_bTextureModified = false;
};

class EffectFacialRefineV2Cell : public EffectBaseCell {
 public:
  static constexpr int32_t kOffsetSize = 280;
  static constexpr int32_t kEyePartType = 10;

  EffectFacialRefineV2Cell();
  ~EffectFacialRefineV2Cell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  // The loaded parts, eye parts first, each with its image copied (or saved from GL when
  // modified) into `outputDirectory` unless that is empty; then the base keys.
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Once: the filters, the part textures and the inner buffers; then the fused map cleared.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The tuning panel (in EffectFacialRefineV2CellControls.cpp).
  void GenerateParamControls() override;
  // Kinds 0, 1 and 2, and 15 with an eye part.
  void DeclareRequireData() override;
  bool ReInitialize() override;

  // The seven filters made anew; true when all seven initialised.
  bool InitFilters();
  // Loads the texture of every part with a path and a part type; true when any part is loaded.
  bool LoadPartTextures();
  // Both inner 280 x 280 buffers made anew in the chosen format; true when both bind.
  bool GenerateInnerBuffer();
  // Both shared buffers from the pool for this render; false (logged, both given back) when
  // either is missing.
  bool AllocSharedBuffer();
  void RecycleSharedBuffer();
  // Whether this frame is drawn: faces, the refine mesh, and not a UV map of sample type 3.
  bool CheckData();
  // The whole initialisation rule over what is held now: seven filters, a loaded part and
  // both inner buffers.
  bool IsFullyInitialized() const;

  // Per face: the fused, scaled map of face `index` into m_pSharedBuffer0.
  void FuseFaceOffsets(int32_t index);
  // The other parts fused into m_pOffsetFbo and blurred, when a strength changed by more than
  // 1e-5; whether they were.
  bool FusePartOffsets(ServiceEngine::Face2DInfo* face);
  // The eye parts fused into m_pEyeOffsetFbo; whether any was drawn.
  bool FuseEyeOffsets(ServiceEngine::Face2DInfo* face);
  // At most 1: less when face `index`'s outline comes near another face.
  float GetNeighbourFaceFactor(int32_t index) const;
  // The left and right eye scales of `face`.
  static void ComputeEyeScales(const ServiceEngine::Face2DInfo& face, float& left, float& right);
  // The factor of the face's proportions, from p54, p109 and p141.
  static float ComputeFaceFactor(const ServiceEngine::Face2DInfo& face);

  void RenderDirect(ServiceEngine::GLDoubleBuffer& output);
  void RenderToUVMap(ServiceEngine::GLDoubleBuffer& output);

  // Whether the UV map takes the warp this frame.
  bool IsUVMapActive() const;
  bool IsUVMapEnabled() const;
  // Tells the UV map to rebuild while it is enabled and not switched off for this cell.
  void InvalidateUVMap();
  // Shows the selected part's controls only (tuning panel).
  void UpdateControlVisibility();

  std::shared_ptr<GLFacialRefineV2FuseOffsetSplitLRFilter> m_pSplitLRFilter;
  std::shared_ptr<GLFacialRefineV2FuseOffsetNormalFilter> m_pNormalFilter;
  std::shared_ptr<GLFacialRefineV2FuseOffsetEyeFilterOffset> m_pEyeFilter;
  std::shared_ptr<GLFacialRefineV2FuseOffsetNormalFilter> m_pScaleFilter;
  std::shared_ptr<ServiceEngine::GLFixGaussKernel1DFilter> m_pBlurFilter;
  std::shared_ptr<GLFacialRefineV2WarpFilter> m_pWarpFilter;
  std::shared_ptr<GLFacialRefineV2WarpFilter> m_pUVWarpFilter;

  std::vector<FacialRefineV2Part> m_vecEyeParts;
  std::vector<FacialRefineV2Part> m_vecOtherParts;
  int32_t m_nEyePartCount = 0;
  int32_t m_nOtherPartCount = 0;

  bool m_bCatMullRomSample = false;
  bool m_bForceDisableUVMap = false;
  bool m_bEdgeProtection = false;
  bool m_bFloatData = false;

  std::shared_ptr<ServiceEngine::GLFrameBufferObject> m_pOffsetFbo;
  std::shared_ptr<ServiceEngine::GLFrameBufferObject> m_pEyeOffsetFbo;
  // Held for one render only.
  ServiceEngine::GLFrameBufferObject* m_pSharedBuffer0 = nullptr;
  ServiceEngine::GLFrameBufferObject* m_pSharedBuffer1 = nullptr;

  // Draws of the last render, for tests and diagnostics: part fuses and blur passes.
  int32_t m_nLastPartFuseDraws = 0;
  int32_t m_nLastBlurDraws = 0;

  // Tuning panel: the selected part (eye parts first) and each part's controls.
  int32_t m_nSelectedPart = 0;
  std::vector<std::vector<ParamControlBase*>> m_vecPartControls;

 private:
  void RenderFaces(ServiceEngine::GLDoubleBuffer& target, bool uvMap, int32_t outputWidth,
                   int32_t outputHeight);
  int TextureFormat() const;
};

}  // namespace EffectEngine
