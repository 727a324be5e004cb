#pragma once
// Film grain over the whole frame, changing every frame and stronger in dark areas, so that
// smoothed skin does not look artificially clean. An initialised cell draws every frame,
// whatever its degree; the degree is the grain density.

#include <memory>
#include <string>

#include "core/Json.h"
#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class GLRandomNoiseFilterCollection;

class EffectRandomNoiseCell : public EffectBaseCell {
 public:
  EffectRandomNoiseCell();
  ~EffectRandomNoiseCell() override;

  // Only the base's keys.
  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  using EffectBaseCell::Write;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  // Initialised once the filter and a degree parameter exist.
  bool Initialize() override;
  // Rebuilds the filter, as the fetch switch of the tuning panel asks.
  bool ReInitialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;

  std::shared_ptr<GLRandomNoiseFilterCollection> m_pNoiseFilter;
  float m_fFrameCount = 0.0f;  // rendered frames over the cell's life; never reset
};

}  // namespace EffectEngine
