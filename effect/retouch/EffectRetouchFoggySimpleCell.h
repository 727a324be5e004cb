#pragma once
// Foggy skin retouch over the whole frame ("RetouchFoggy", "Simple"), by the frame strength:
// the local mean and variance at the processing size, then the process pass at frame size,
// in place under framebuffer fetch, else into the back buffer and swapped.

#include <string>

#include "effect/retouch/EffectRetouchFoggyBaseCell.h"

namespace EffectEngine {

class EffectRetouchFoggySimpleCell : public EffectRetouchFoggyBaseCell {
 public:
  // Strength below this leaves the frame as it is.
  static constexpr float kMinDegree = 0.01f;

  EffectRetouchFoggySimpleCell();
  ~EffectRetouchFoggySimpleCell() override;

  // The shared keys; builds the tuning controls when the parameter-control switch is on.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  // Nothing for a disabled cell; else "EffectName", "Type", then the shared keys.
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Only with a degree parameter; retried on every call until the filters are made.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
};

}  // namespace EffectEngine
