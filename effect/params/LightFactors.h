#pragma once
// Values that follow the light of the scene: the retouch factor over the frame's ISO, the
// face-shadow factor over the lux index and the faces' brightness, and the packet option
// record that names the environment-light type of the loaded effects.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "config/ParamConfig.h"
#include "core/Json.h"

namespace Lucernova {

using RetouchTables = std::map<int32_t, std::shared_ptr<LVCore::RetouchFactor>>;
using EnvLightTables = std::map<int32_t, std::shared_ptr<LVCore::EnvLightFactor>>;
// 256 bins of 8-bit luma.
using LumaBins = std::array<int32_t, 256>;

// Modes of the retouch factor: which ISO curve it follows.
constexpr int32_t kRetouchModeNone = -1;  // factor 1.0
constexpr int32_t kRetouchModePreview = 0;
constexpr int32_t kRetouchModeCapture = 1;

struct RetouchFactorState {
  int32_t Type = -1;  // -1: no table
  int32_t Mode = kRetouchModeNone;
  float Factor = 1.0f;
  int32_t LastIso = -1;
  bool Dirty = true;

  // A new mode marks the factor for recomputation at the next update.
  void SetRetouchMode(int32_t mode);
  // Recomputes the factor when the type, the ISO or the mode changed. A type missing from
  // `tables` leaves the factor as it is.
  void UpdateRetouchFactor(int32_t type, int32_t iso, const RetouchTables& tables);
};

// One evaluation of an environment-light table at a lux index, and the factor computed from it.
struct EnvLightOutput {
  float FaceShadowPerc = 0.0f;  // percent of the face pixels that define its dark level
  float K = 0.0f;
  int32_t HighThreshold = 0;
  int32_t LowThreshold = 0;
  float Step = 0.0f;
  int32_t FaceShadowThreshold = 0;
  float MinFactor = 0.0f;
  float MaxFactor = 1.0f;  // within 0..1
  float FaceShadowFactor = 1.0f;
  int32_t FaceLevel = 0;
  int32_t LastLux = -1;
  bool Dirty = true;
};

// The preview renderers use the first output set; the capture renderer uses the second for
// its second face histogram.
struct EnvLightState {
  int32_t Type = -1;  // -1: no table
  EnvLightOutput First;
  EnvLightOutput Second;

  // Re-evaluates the first (second) output set when the type or the lux changed. A type
  // missing from `tables` is logged and leaves the output sets as they are.
  void UpdateEnvLight(int32_t type, int32_t lux, const EnvLightTables& tables);
  void UpdateEnvLight2(int32_t type, int32_t lux, const EnvLightTables& tables);
  // Computes the face-shadow factor of the first (second) output set from a face histogram
  // of `count` pixels with mean luminance `mean`; false, leaving the factor, when the count
  // is below 1 or no table is current.
  bool ComputeFaceShadowFactor(const LumaBins& histogram, int32_t count, float mean);
  bool ComputeFaceShadowFactor2(const LumaBins& histogram, int32_t count, float mean);

 private:
  void SelectType(int32_t type, const EnvLightTables& tables);
  void Evaluate(EnvLightOutput& output, int32_t lux, const EnvLightTables& tables) const;
  bool ComputeFactor(EnvLightOutput& output, const LumaBins& histogram, int32_t count,
                     float mean) const;
};

// Option of the loaded effect packet.
struct EffectPacketOption {
  int32_t EnvLightType = 0;
  bool EnableGenderMakeup = false;
  int32_t MaleMakeupFlag = 0;
};

// Reads the "ExtraOption" object of the packet of slot 60; packets of other slots change
// nothing. Keys of the wrong kind throw the JSON reader's type error.
void ReadPacketOption(EffectPacketOption& option, int32_t index, const LVCore::lv_json& packet);
// Resets the record when slot 60, or every slot (index <= 0), is unloaded.
void ResetPacketOption(EffectPacketOption& option, int32_t index);

// The smallest bin whose cumulative count from bin 0 reaches count x fraction (at least 1);
// bin 255 when the histogram holds fewer values.
int32_t DarkLevel(const LumaBins& histogram, int32_t count, float fraction);
// The largest bin whose cumulative count from bin 255 down reaches count x fraction (at
// least 1); bin 0 when the histogram holds fewer values.
int32_t BrightLevel(const LumaBins& histogram, int32_t count, float fraction);

}  // namespace Lucernova
