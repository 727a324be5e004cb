#pragma once
// Eye shadow on one eye through a colour look-up image: the first material is a mask on the
// eye mesh's frame saying where and how strongly the colour applies, the second the look-up
// image, whose size picks its layout. A face-parsing mask weighs it further when one is
// chosen. Keys: the one-eye base's. The cells on the normal and the symmetric eye mesh are one
// body over their base.

#include <memory>
#include <string>

#include "effect/makeup/EffectMakeupEyeNormalBaseCell.h"
#include "effect/makeup/EffectMakeupEyeSymmetryBaseCell.h"

namespace ServiceEngine {
class GLNormalLutBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

template <typename Base>
class EffectMakeupEyeLutCellOf : public Base {
 public:
  ~EffectMakeupEyeLutCellOf() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using Base::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The rectangle and both materials (logged when there is no look-up entry or no mask),
  // then the filter; once.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The makeup part, fit and processing type controls, then the base's.
  void GenerateParamControls() override;
  // The look-up filter of the mask choice and form, laid out for the look-up image; false
  // without that image.
  bool InitFilter() override;

  std::shared_ptr<ServiceEngine::GLNormalLutBaseFilter> m_pProcessFilter;

 protected:
  // `className` heads the cell's own messages.
  explicit EffectMakeupEyeLutCellOf(const char* className);

 private:
  const char* m_pLutClassName;
};

extern template class EffectMakeupEyeLutCellOf<EffectMakeupEyeNormalBaseCell>;
extern template class EffectMakeupEyeLutCellOf<EffectMakeupEyeSymmetryBaseCell>;

class EffectMakeupEyeNormalLutCell : public EffectMakeupEyeLutCellOf<EffectMakeupEyeNormalBaseCell> {
 public:
  EffectMakeupEyeNormalLutCell();
  ~EffectMakeupEyeNormalLutCell() override;
};

}  // namespace EffectEngine
