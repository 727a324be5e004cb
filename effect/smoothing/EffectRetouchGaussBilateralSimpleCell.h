#pragma once
// Gaussian-bilateral skin smoothing over the whole frame ("RetouchGaussBilateral", "Simple"): the
// reduced, smoothed copy is blended over the frame by the effect strength.

#include <memory>
#include <string>

#include "effect/smoothing/EffectRetouchGaussBilateralBaseCell.h"

namespace ServiceEngine {
class GLMixNormalFilter;
}

namespace EffectEngine {

class EffectRetouchGaussBilateralSimpleCell : public EffectRetouchGaussBilateralBaseCell {
 public:
  EffectRetouchGaussBilateralSimpleCell();
  ~EffectRetouchGaussBilateralSimpleCell() override;

  // The base keys, then "AlgoOpt" and "ScaleOpt"; builds the tuning controls when the
  // parameter-control switch is on.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else "EffectName", "Type", "AlgoOpt", "ScaleOpt", the base keys.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Only with a degree parameter; retried on every call until the filters are made.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;
  // The bilateral filter, then the mix filter; false, logged, when either cannot draw.
  bool InitializeFilters() override;

  std::shared_ptr<ServiceEngine::GLMixNormalFilter> m_pProcessFilter;
};

}  // namespace EffectEngine
