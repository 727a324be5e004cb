#pragma once
// A flat colour laid over the whole frame with a blend mode and an opacity scaled by the
// cell's degree ("FilterBlendColorNormal"). The keys and controls every colour-layer cell
// shares are here too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "effect/engine/EffectBaseCell.h"

namespace ServiceEngine {
class GLBlendColorLayerFilter;
class GLBlendColorLayerBaseFilter;
}  // namespace ServiceEngine

namespace EffectEngine {

// "BlendType", "MixColor" (0..255 per channel, kept / 255) and "Opacity" (percent, kept / 100).
// Absent keys keep the values; a "MixColor" of fewer than three numbers keeps the colour with
// a log line; a wrong JSON type raises the reader's type error.
void ReadColorLayerKeys(const LVCore::lv_json& json, const char* className, int32_t& blendType,
                        float mixColor[3], float& opacity);
// "EffectName", "BlendType", "MixColor" and "Opacity" as integers.
void WriteColorLayerKeys(const EffectBaseCell& cell, LVCore::lv_json& json, int32_t blendType,
                         const float mixColor[3], float opacity);
// The blend-mode combo (items 0..12 with their registered tips), the colour control and the
// opacity slider. A blend-mode change sets the initialised flag from `initFilter`. The three
// values are the cell's members and outlive the controls.
void AddColorLayerControls(EffectBaseCell& cell, int32_t& blendType, float* mixColor,
                           float& opacity, std::function<bool()> initFilter);
// The layer colour, strength (opacity x the cell's frame-wide degree) and the frame size.
void PrepareColorLayer(const EffectBaseCell& cell,
                       ServiceEngine::GLBlendColorLayerBaseFilter& filter,
                       const float mixColor[3], float opacity, int width, int height);

class EffectFilterBlendColorNormalCell : public EffectBaseCell {
 public:
  EffectFilterBlendColorNormalCell();
  ~EffectFilterBlendColorNormalCell() override;

  void Read(const LVCore::lv_json& json, const std::string& directory) override;
  void Write(LVCore::lv_json& json, const std::string& outputDirectory) override;
  using EffectBaseCell::Write;
  // Only with a degree parameter; once initialised it stays so.
  bool Initialize() override;
  void Render(ServiceEngine::GLDoubleBuffer* doubleBuffer) override;
  void GenerateParamControls() override;

  // A new filter for the blend mode; false, with no filter, when it cannot initialise.
  bool InitFilter();

  int32_t m_nBlendType = -1;
  float m_fMixColor[3] = {0.0f, 0.0f, 0.0f};
  float m_fOpacity = 0.0f;
  std::shared_ptr<ServiceEngine::GLBlendColorLayerFilter> m_pBlendFilter;
};

}  // namespace EffectEngine
