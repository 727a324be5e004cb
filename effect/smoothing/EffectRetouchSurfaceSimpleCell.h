#pragma once
// Surface-blur skin smoothing over the whole frame ("RetouchSurface", "Simple"): the reduced,
// smoothed copy is blended over the frame by the effect strength, in place under
// framebuffer fetch, else into the back buffer and swapped.

#include <memory>
#include <string>

#include "effect/smoothing/EffectRetouchSurfaceBaseCell.h"

namespace ServiceEngine {
class GLMixNormalFilter;
}

namespace EffectEngine {

class EffectRetouchSurfaceSimpleCell : public EffectRetouchSurfaceBaseCell {
 public:
  // Strength below this leaves the frame as it is.
  static constexpr float kMinDegree = 0.01f;

  EffectRetouchSurfaceSimpleCell();
  ~EffectRetouchSurfaceSimpleCell() override;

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
  // The base's filters, then the mix filter; false, logged, when any cannot draw.
  bool InitializeFilters() override;

  std::shared_ptr<ServiceEngine::GLMixNormalFilter> m_pProcessFilter;
};

}  // namespace EffectEngine
