#pragma once
// Lipstick blended onto the lips from an image on the lip mesh's frame, with a blend mode,
// weighted by the lip mask or a face-parsing mask when one is chosen. Keys: "BlendType", then
// the lipstick base's.

#include <cstdint>
#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupLipStickNormalBaseCell.h"

namespace ServiceEngine {
class GLBlendImageLayerBaseFilter;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupLipStickNormalMixImageCell : public EffectMakeupLipStickNormalBaseCell {
 public:
  EffectMakeupLipStickNormalMixImageCell();
  ~EffectMakeupLipStickNormalMixImageCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectMakeupLipStickNormalBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The rectangle, the pooled vertex buffer, the filter, then the materials; once.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, processing type and blend type controls, then the base's.
  void GenerateParamControls() override;
  // The image-layer filter of the mask choice and form.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLBlendImageLayerBaseFilter> m_pFilter;
  int32_t m_nBlendType = -1;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pVbo;
};

}  // namespace EffectEngine
