#pragma once
// An image (the first of a material list) laid over each face inside its rectangle, weighted
// by a face-aligned mask image warped onto the face ("FilterBlendImageMTMask"). The image
// stays stretched over the whole frame: each face's quad reads it at its frame position.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/filters/EffectFilterBlendImageNormalCell.h"
#include "effect/filters/FilterCellMasks.h"

namespace ServiceEngine {
class GLBlendImageLayerWithMaskFilter;
class GLNormalWarpFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class WholeFaceMaterialInfo;

class EffectFilterBlendImageMaterialMaskCell : public EffectBaseCell {
 public:
  EffectFilterBlendImageMaterialMaskCell();
  ~EffectFilterBlendImageMaterialMaskCell() override;

  // Makes a new mask record at every call, so absent mask keys take their defaults.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Only with a degree parameter: the filters, then the materials; once initialised it stays
  // so. The cell draws only while its mask record is initialised too.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // The base's, then the face data of the mask mesh.
  void DeclareRequireData() override;

  // Initialises the mask record (its outcome aside), then new blend and warp filters; true
  // when both exist.
  bool InitFilter();
  bool LoadMaterialTextures();

  // The side of the square canvas each face's mask is warped into.
  const int32_t m_nMaskCanvasSize = kMaskCanvasSize;
  // The mask canvas and the mesh buffers live inside one Render (RenderMaterialMaskFaces).
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  int32_t m_nBlendType = -1;
  float m_fOpacity = 0.0f;
  std::vector<std::string> m_vecMaterialPaths;
  ImageLayerTextures m_vecMaterialTextures;
  std::shared_ptr<ServiceEngine::GLBlendImageLayerWithMaskFilter> m_pBlendFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
};

}  // namespace EffectEngine
