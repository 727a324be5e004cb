#pragma once
// An image (the first of a material list) laid over the whole frame, weighted per pixel by a
// segmentation or face-parsing mask chosen by "MaskType" in the layer numbering
// ("FilterBlendImageDLMask"). The image is stretched over the frame whatever its size.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/engine/EffectBaseCell.h"
#include "effect/filters/EffectFilterBlendImageNormalCell.h"
#include "effect/filters/FilterCellMasks.h"

namespace ServiceEngine {
class GLBlendImageLayerWithMaskFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectFilterBlendImageDLMaskCell : public EffectBaseCell {
 public:
  EffectFilterBlendImageDLMaskCell();
  ~EffectFilterBlendImageDLMaskCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Only with a degree parameter: the filter, then the materials; once initialised it stays so.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // The base's, then the face data of the mask type.
  void DeclareRequireData() override;

  // A new masked filter for the blend mode and the mask type's channel; false without a mask
  // type (logged) or when the filter cannot initialise (no filter then).
  bool InitFilter();
  bool LoadMaterialTextures();
  // This frame's mask of the mask type; null, logged by its source, when there is none.
  ServiceEngine::GLTexture* GetMaskTexture();

  int32_t m_nBlendType = -1;
  int32_t m_nMaskType = kMaskType_None;
  float m_fOpacity = 0.0f;
  std::vector<std::string> m_vecMaterialPaths;
  ImageLayerTextures m_vecMaterialTextures;
  std::shared_ptr<ServiceEngine::GLBlendImageLayerWithMaskFilter> m_pBlendFilter;
};

}  // namespace EffectEngine
