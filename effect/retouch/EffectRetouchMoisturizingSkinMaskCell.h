#pragma once
// Moisturising skin retouch limited also by the segmentation skin mask ("RetouchMoisturizing"
// / "SkinMask"): the mask with the facial features filled when "EnableFillFacial" is set,
// else the plain one, protecting the mole mask.

#include <memory>
#include <string>

#include "effect/retouch/EffectRetouchMoisturizingBaseCell.h"

namespace EffectEngine {

class GLMoisturizingProcessWithMaskFilter;

class EffectRetouchMoisturizingSkinMaskCell : public EffectRetouchMoisturizingBaseCell {
 public:
  EffectRetouchMoisturizingSkinMaskCell();
  ~EffectRetouchMoisturizingSkinMaskCell() override;

  // "EnableFillFacial" first, then as the Simple cell.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // "EnableFillFacial" after "Type".
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectRetouchMoisturizingBaseCell::Write;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The moisturising controls, "EnableFillFacial", then the base's.
  void GenerateParamControls() override;
  // 0, 2, 1, 45, then 41 with "EnableFillFacial", else 19.
  void DeclareRequireData() override;
  // The base's filters, then the process filter reading the mask's red channel.
  bool InitializeFilters() override;

  std::shared_ptr<GLMoisturizingProcessWithMaskFilter> m_pProcessFilter;
  bool m_bEnableFillFacial = false;

 protected:
  GLMoisturizingProcessBaseFilter* ProcessFilter() const override;
};

}  // namespace EffectEngine
