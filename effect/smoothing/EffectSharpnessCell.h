#pragma once
// Sharpening of the whole frame by unsharp masking with a noise threshold. The detail is
// measured on a reduced copy (the copy minus a 3 x 3 blur of it); detail below the threshold
// is dropped and the rest, amplified, is added to the full-size frame by the strength.

#include <cstdint>
#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"
#include "effect/smoothing/ProcessSizeOption.h"

namespace ServiceEngine {
class GLSimpleGaussFilter;
}

namespace EffectEngine {

class GLSharpnessProcessFilter;

class EffectSharpnessCell : public EffectBaseCell {
 public:
  EffectSharpnessCell();
  ~EffectSharpnessCell() override;

  // "Radius", "Threshold" (levels 0 to 255), "Count" (percent) and "ScaleFactor"; a missing
  // key keeps its value. The filter keeps the threshold and factor it was given.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Threshold and amount written back as the nearest integers of levels and percent.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // The blur and process filters; initialised once a degree parameter and both filters exist.
  bool Initialize() override;
  // Rebuilds the filters, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // "SharpnessRadius", "SharpnessThreshold", "SharpnessCount", "BlurThresholdPerc", then the
  // base's controls.
  void GenerateParamControls() override;

  // Recomputes the processing size when the frame size changed: the scaled sides, each even
  // and at most the frame's. False for a frame side below 1.
  bool UpdateProcessSize(int32_t width, int32_t height);

  std::shared_ptr<ServiceEngine::GLSimpleGaussFilter> m_pBlurFilter;
  std::shared_ptr<GLSharpnessProcessFilter> m_pProcessFilter;
  float m_fRadius = 1.5f;     // blur step, texels of the reduced copy
  float m_fThreshold = 0.0f;  // colour units, 0 to 1
  float m_fAmount = 2.0f;     // detail gain
  // Only the scale factor and the cached sizes are used: the cell has no fixed size.
  ProcessSizeOption m_stScaleOpt;
};

}  // namespace EffectEngine
