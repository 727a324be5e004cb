#pragma once
// Moisturising skin retouch over the whole frame ("RetouchMoisturizing" / "Simple"), limited
// by the colour-based skin likelihood and the detail weight.

#include <memory>
#include <string>

#include "effect/retouch/EffectRetouchMoisturizingBaseCell.h"

namespace EffectEngine {

class GLMoisturizingProcessNormalFilter;

class EffectRetouchMoisturizingSimpleCell : public EffectRetouchMoisturizingBaseCell {
 public:
  EffectRetouchMoisturizingSimpleCell();
  ~EffectRetouchMoisturizingSimpleCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The moisturising controls, then the base's.
  void GenerateParamControls() override;
  // The base's filters, then the process filter.
  bool InitializeFilters() override;

  std::shared_ptr<GLMoisturizingProcessNormalFilter> m_pProcessFilter;

 protected:
  GLMoisturizingProcessBaseFilter* ProcessFilter() const override;
};

}  // namespace EffectEngine
