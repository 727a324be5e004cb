#pragma once
// A flat colour laid over the frame, weighted by a segmentation or face-parsing mask chosen
// by "MaskType" in the layer numbering ("FilterBlendColorDLMask").

#include <cstdint>
#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBlendColorLayerWithMaskFilter;
class GLTexture;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectFilterBlendColorDLMaskCell : public EffectBaseCell {
 public:
  EffectFilterBlendColorDLMaskCell();
  ~EffectFilterBlendColorDLMaskCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Only with a degree parameter; once initialised it stays so.
  bool Initialize() override;
  // A frame without its mask is left as it is.
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // The base's, then the face data of the mask type.
  void DeclareRequireData() override;

  // Fails, keeping the filter it has, without a mask type; else a new filter for the blend
  // mode and the mask's channel, none when it cannot initialise.
  bool InitFilter();
  // This frame's mask of the mask type; null, logged, when its source has none.
  ServiceEngine::GLTexture* GetMaskTexture();

  int32_t m_nBlendType = -1;
  float m_fMixColor[3] = {0.0f, 0.0f, 0.0f};
  float m_fOpacity = 0.0f;
  int32_t m_nMaskType = -1;  // kMaskType_None
  std::shared_ptr<ServiceEngine::GLBlendColorLayerWithMaskFilter> m_pBlendFilter;
};

}  // namespace EffectEngine
