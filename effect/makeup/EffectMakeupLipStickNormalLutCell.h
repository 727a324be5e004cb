#pragma once
// Lipstick recolouring the lips through a colour look-up image: the first material is a mask
// on the lip mesh's frame saying where and how strongly the colour applies, the second the
// look-up image, whose size picks its layout. The lip mask or a face-parsing mask weighs it
// further when one is chosen. Keys: the lipstick base's.

#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupLipStickNormalBaseCell.h"

namespace ServiceEngine {
class GLNormalLutBaseFilter;
class GLVertexBufferObject;
}  // namespace ServiceEngine

namespace EffectEngine {

class EffectMakeupLipStickNormalLutCell : public EffectMakeupLipStickNormalBaseCell {
 public:
  EffectMakeupLipStickNormalLutCell();
  ~EffectMakeupLipStickNormalLutCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectMakeupLipStickNormalBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The rectangle, both materials (logged when either is missing), the pooled vertex buffer,
  // then the filter; once.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part and processing type controls, then the base's.
  void GenerateParamControls() override;
  // The look-up filter of the mask choice and form, laid out for the look-up image; false
  // without that image.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLNormalLutBaseFilter> m_pFilter;
  std::shared_ptr<ServiceEngine::GLVertexBufferObject> m_pVbo;
};

}  // namespace EffectEngine
