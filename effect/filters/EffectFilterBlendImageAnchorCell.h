#pragma once
// An image blended onto the frame as an axis-aligned rectangle placed by an anchor rule
// ("FilterBlendImageAnchor"): its design size scaled with the frame, and the chosen point of
// the rectangle put on the chosen point of the frame. The image is the first of a material
// list or, with "IsMaterialFromRef", a reference image handed over in memory.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/filters/EffectFilterBlendImageNormalCell.h"

namespace ServiceEngine {
class AnchorLocationAlgo;
class GLBlendImageLayerFilter;
class GLElementBuffer;
class GLTexture;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class ParamSliderControl;

class EffectFilterBlendImageAnchorCell : public EffectBaseCell {
 public:
  EffectFilterBlendImageAnchorCell();
  ~EffectFilterBlendImageAnchorCell() override;

  // "AnchorOpt" arrays of the wrong length keep their members with a log line; a wrong JSON
  // type raises the reader's type error.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // The buffers and the anchor, then (with a degree parameter) the filter and the materials.
  // Drops the reference texture: SetReferenceImage comes after it.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;

  // The reference image as an RGBA texture of width x height, replacing an earlier one. Null
  // pixels or a side below 1 keep the earlier texture, with a log line.
  void SetReferenceImage(const uint8_t* pixels, int width, int height);

  bool CreateBlendFilter();
  // Every texture released (the reference one too); with the reference as material nothing
  // more, else one texture per path. True when every path loaded.
  bool LoadMaterialTextures();
  // The members handed to the anchor, its normalised position renewed.
  void FeedAnchor();
  // The rectangle's positions and bounds for a width x height canvas, renewed only after a
  // size or placement change.
  void UpdateGeometry(int width, int height);
  // The position from the two position sliders: a fraction of the frame, or times the
  // reference size.
  void PositionFromSliders();
  // Feeds the anchor and renews the rectangle at the next frame.
  void PlacementChanged();

  int32_t m_nBlendType = -1;
  float m_fOpacity = 0.0f;
  std::vector<std::string> m_vecMaterialPaths;
  bool m_bIsMaterialFromRef = false;
  int32_t m_nRefImageSize[2] = {0, 0};
  int32_t m_nRefImageSizeType = 0;  // 0 width, 1 height, 2 longer side, 3 shorter side
  int32_t m_nMaterialSize[2] = {0, 0};
  bool m_bPositionNormalized = false;
  float m_fPosition[2] = {0.0f, 0.0f};
  float m_fAnchorPoint[2] = {0.0f, 0.0f};
  ImageLayerTextures m_vecMaterialTextures;
  std::shared_ptr<ServiceEngine::GLTexture> m_pReferenceTexture;
  std::shared_ptr<ServiceEngine::GLBlendImageLayerFilter> m_pBlendFilter;
  std::shared_ptr<ServiceEngine::AnchorLocationAlgo> m_pAnchorAlgo;
  int32_t m_nLastCanvasWidth = 0;
  int32_t m_nLastCanvasHeight = 0;
  float m_fMaterialBounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, width, height in pixels
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pPositionBuffer;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pTexCoordBuffer;
  std::shared_ptr<ServiceEngine::GLElementBuffer> m_pIndexBuffer;
  bool m_bGeometryValid = false;
  // The position sliders while the controls exist (owned by the control lists).
  ParamSliderControl* m_pPositionSliders[2] = {nullptr, nullptr};
};

}  // namespace EffectEngine
