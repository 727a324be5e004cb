#pragma once
// A flat colour laid over each face inside its rectangle, weighted by a face-aligned mask
// image warped onto the face ("FilterBlendColorMTMask").

#include <cstdint>
#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBlendColorLayerWithMaskFilter;
class GLNormalWarpFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

class WholeFaceMaterialInfo;

class EffectFilterBlendColorMaterialMaskCell : public EffectBaseCell {
 public:
  EffectFilterBlendColorMaterialMaskCell();
  ~EffectFilterBlendColorMaterialMaskCell() override;

  // Makes a new mask record at every call, so absent mask keys take their defaults.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Only with a degree parameter; once initialised it stays so.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // The base's, then the face data of the mask mesh.
  void DeclareRequireData() override;

  // Initialises the mask record (its outcome aside), then new blend and warp filters; true
  // when both exist.
  bool InitFilter();

  // The mask canvas and the mesh buffers live inside one Render (RenderMaterialMaskFaces).
  std::shared_ptr<WholeFaceMaterialInfo> m_pMaterialInfo;
  int32_t m_nBlendType = -1;
  float m_fMixColor[3] = {0.0f, 0.0f, 0.0f};
  float m_fOpacity = 0.0f;
  std::shared_ptr<ServiceEngine::GLBlendColorLayerWithMaskFilter> m_pBlendFilter;
  std::shared_ptr<ServiceEngine::GLNormalWarpFilter> m_pWarpFilter;
};

}  // namespace EffectEngine
