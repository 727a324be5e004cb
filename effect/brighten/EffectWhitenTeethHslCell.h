#pragma once
// Teeth whitening by hue, saturation and lightness shifts in eight colour bands, inside the
// teeth mask, face by face ("WhitenTeeth" of type "Hsl").
//
// Keys: "HslOpt" with "Hue", "Saturation" and "Lightness", eight fractions -1 to 1 each in
// band order red, orange, yellow, green, aqua, blue, violet, magenta (a shorter array keeps
// the bands it does not reach), and the whiten-teeth base's.

#include <memory>

#include "effect/brighten/EffectWhitenTeethBaseCell.h"

namespace EffectEngine {

class GLWhitenTeethProcessWithHslFilter;

class EffectWhitenTeethHslCell : public EffectWhitenTeethBaseCell {
 public:
  static constexpr int kBandCount = 8;

  EffectWhitenTeethHslCell();
  ~EffectWhitenTeethHslCell() override;

  // The base keys, "HslOpt", then the face data and, with the tuning panel on, the controls.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // The material, then the filters; retried until both hold.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  // The 24 band sliders behind a component choice, then the base's.
  void GenerateParamControls() override;
  // The warp filter, then the HSL filter of the mask options.
  bool CreateFilters() override;
  // "HslOpt".
  void WriteCellOptions(LVCore::lv_json& json) override;
  bool IsReady() const override;

  std::shared_ptr<GLWhitenTeethProcessWithHslFilter> m_pHslFilter;
  float m_fHue[kBandCount] = {};
  float m_fSaturation[kBandCount] = {};
  float m_fLightness[kBandCount] = {};
};

}  // namespace EffectEngine
