#pragma once
// Teeth whitening by hue, saturation and brightness shifts in eight colour bands (red, orange,
// yellow, green, cyan, blue, purple, magenta), mixed into the frame inside the teeth mask.

#include <cstdint>

#include "effect/brighten/GLWhitenTeethProcessBaseFilter.h"

namespace EffectEngine {

class GLWhitenTeethProcessWithHslFilter : public GLWhitenTeethProcessBaseFilter {
 public:
  static constexpr uint32_t kBandCount = 8;
  static constexpr uint32_t kComponentCount = 3;  // hue, saturation, brightness

  GLWhitenTeethProcessWithHslFilter();
  ~GLWhitenTeethProcessWithHslFilter() override;

  bool Initialize() override;
  void BindTextures() override;
  // The common uniforms, then one (hue, saturation, brightness) per band with its factors.
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  bool CheckTexture() override;

  // Stores `value` x 100 for a band 0..7 and a component 0..2; any other pair is ignored.
  void SetHsbParam(uint32_t band, uint32_t component, float value);

  // Element band x 3 + component, in units of the cell's value x 100.
  float m_fHsbParam[kBandCount * kComponentCount] = {};
};

}  // namespace EffectEngine
