/*
 * Derives a retouch factor from the ISO value and a face shadow factor from lux and a luma
 * histogram, both through tables of points with linear interpolation between them. Each state
 * caches its result behind a Dirty mark and recomputes when its input, type or mode changes. For
 * the shadow factor an update call must first load the thresholds for the current lux; the
 * matching compute call then applies them to the histogram. The two environment-light outputs are
 * separate but share one type. Makeup packet options are read and reset here as well.
 */
#include "effect/params/LightFactors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Lucernova/RendererEnums.h"
#include "config/log/Log.h"

namespace Lucernova {

using LVCore::EnvLightFactor;
using LVCore::JsonFind;
using LVCore::JsonToInt32;
using LVCore::lv_json;
using LVCore::RetouchFactor;

namespace {

// Where an input lies on a list of points, walked as written: at or before the first point,
// at or after the last, or on the first segment points[index] <= x <= points[index + 1].
struct Position {
  enum Kind { kBelow, kAbove, kInside, kNone } kind = kNone;
  size_t index = 0;
};

// For points {100, 400, 800}, 100 is kBelow, 400 is kInside with index 0 and 800 is kAbove. Once
// both ends are ruled out some segment must hold x, so kNone is left for the empty list alone.
Position Locate(const std::vector<int32_t>& points, int32_t x) {
  Position p;
  if (points.empty()) return p;
  if (x <= points.front()) {
    p.kind = Position::kBelow;
  } else if (x >= points.back()) {
    p.kind = Position::kAbove;
  } else {
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      if (points[i] <= x && x <= points[i + 1]) {
        p.kind = Position::kInside;
        p.index = i;
        break;
      }
    }
  }
  return p;
}

// Differences of two int32 values in float, without the int32 overflow.
float Difference(int32_t a, int32_t b) {
  return static_cast<float>(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

// Truncation toward zero that saturates at the int32 range (NaN gives 0).
int32_t TruncToInt32(float v) {
  if (std::isnan(v)) return 0;
  // The float nearest to INT32_MAX is 2147483648, already one too large, and casting a float
  // outside the int32 range is undefined in C++. Hence the test with >= before the cast.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

float RetouchFactorAt(const std::vector<int32_t>& iso, const std::vector<float>& factor,
                      int32_t x) {
  // A table whose lists do not pair up gives the neutral factor 1 and is never indexed.
  if (iso.empty() || factor.size() != iso.size()) return 1.0f;
  const Position p = Locate(iso, x);
  switch (p.kind) {
    case Position::kBelow:
      return factor.front();
    case Position::kAbove:
      return factor.back();
    case Position::kInside: {
      const size_t i = p.index;
      // Equal neighbouring points hold only their own value: the segment's start value.
      if (iso[i + 1] == iso[i]) return factor[i];
      // With points 100 and 800 and factors 1.0 and 0.3, ISO 450 gives 1.0 - 0.7 * 350 / 700 =
      // 0.65.
      return factor[i] +
             (factor[i + 1] - factor[i]) * Difference(x, iso[i]) / Difference(iso[i + 1], iso[i]);
    }
    case Position::kNone:
      break;
  }
  return 1.0f;
}

// One list of an environment-light table at a lux position (w: the weight on the segment).
template <class T>
float ListValue(const std::vector<T>& values, bool single, const Position& p, float w) {
  if (values.empty()) return 0.0f;
  // A uniform list holds one value for every lux. Without lux points the first value serves too.
  if (single || p.kind == Position::kBelow || p.kind == Position::kNone)
    return static_cast<float>(values.front());
  // A list shorter than the lux points ends in its last value instead of being read past its end.
  if (p.kind == Position::kAbove || p.index + 1 >= values.size())
    return static_cast<float>(values.back());
  const float v0 = static_cast<float>(values[p.index]);
  const float v1 = static_cast<float>(values[p.index + 1]);
  return v0 + w * (v1 - v0);
}

int64_t WalkTarget(int32_t count, float fraction) {
  // At least 1, because a target of 0 would be met by the first bin even if it is empty: a count
  // of 10 at 0.05 gives 0.5, which truncates to 0.
  return std::max<int64_t>(TruncToInt32(static_cast<float>(count) * fraction), 1);
}

}  // namespace

void RetouchFactorState::SetRetouchMode(int32_t mode) {
  // Only marks the factor as outdated; the next UpdateRetouchFactor computes it for the new mode.
  if (mode != Mode) Dirty = true;
  Mode = mode;
}

void RetouchFactorState::UpdateRetouchFactor(int32_t type, int32_t iso,
                                             const RetouchTables& tables) {
  if (type != Type) {
    const auto it = tables.find(type);
    if (it != tables.end() && it->second != nullptr) {
      Type = type;
      Dirty = true;
    } else {
      // An unsupported type leaves Factor at its last value. As Type is now -1, a later call with
      // a supported type is seen as a change and recomputes.
      Type = -1;
    }
  }
  if (iso != LastIso) Dirty = true;
  if (!Dirty || Type == -1) return;
  const auto it = tables.find(Type);
  if (it == tables.end() || it->second == nullptr) return;
  const RetouchFactor& table = *it->second;
  if (Mode == kRetouchModeNone) {
    Factor = 1.0f;
  } else if (Mode == kRetouchModeCapture) {
    Factor = RetouchFactorAt(table.CaptureIso, table.CaptureFactor, iso);
  } else {
    Factor = RetouchFactorAt(table.PreviewIso, table.PreviewFactor, iso);
  }
  // Recorded only after a computation, so a change that arrived while no table was usable stays
  // pending.
  LastIso = iso;
  Dirty = false;
}

// Type serves both outputs, so both update calls should pass the same type; alternating types
// would mark both outputs outdated on each call. An unsupported type is looked up and logged again
// on every call, because Type stays -1.
void EnvLightState::SelectType(int32_t type, const EnvLightTables& tables) {
  if (type == Type) return;
  const auto it = tables.find(type);
  if (it != tables.end() && it->second != nullptr) {
    Type = type;
  } else {
    Type = -1;
    LV_LOGI(LV_TAG_SDK, "%d: Unsupported EnvLightType %d", __LINE__, type);
  }
  // Both output sets were computed with the old type.
  First.Dirty = true;
  Second.Dirty = true;
}

void EnvLightState::Evaluate(EnvLightOutput& output, int32_t lux,
                             const EnvLightTables& tables) const {
  // Dirty is cleared only at the end, so an output skipped for want of a table is tried again even
  // at the same lux.
  if (!output.Dirty && lux == output.LastLux) return;
  if (Type == -1) return;
  const auto it = tables.find(Type);
  if (it == tables.end() || it->second == nullptr) return;
  const EnvLightFactor& table = *it->second;

  output.FaceShadowPerc = table.FaceShadowPerc;
  output.K = table.K;
  output.FaceShadowThreshold = table.FaceShadowThreshold;
  output.MinFactor = table.MinFactor;

  const std::vector<int32_t>& points = table.LuxArray;
  const Position p = Locate(points, lux);
  float w = 0.0f;
  // Equal neighbouring points give weight 0: the segment's start value.
  if (p.kind == Position::kInside && points[p.index + 1] != points[p.index])
    w = Difference(lux, points[p.index]) / Difference(points[p.index + 1], points[p.index]);

  // Thresholds are compared with whole luma levels, so fractions are dropped: halfway between 40
  // and 51 gives 45.
  output.HighThreshold =
      TruncToInt32(ListValue(table.HighThreshold, table.HighThresholdUniform, p, w));
  output.LowThreshold =
      TruncToInt32(ListValue(table.LowThreshold, table.LowThresholdUniform, p, w));
  output.Step = ListValue(table.Step, table.StepUniform, p, w);
  output.MaxFactor =
      std::clamp(ListValue(table.MaxFactor, table.MaxFactorUniform, p, w), 0.0f, 1.0f);
  output.LastLux = lux;
  output.Dirty = false;
}

// Uses whatever thresholds the last Evaluate left in this output and does not test Dirty. After a
// type change through the other output's update, this output keeps the old type's values until its
// own update runs.
bool EnvLightState::ComputeFactor(EnvLightOutput& output, const LumaBins& histogram, int32_t count,
                                  float mean) const {
  if (count < 1 || Type == -1) return false;
  int32_t level = DarkLevel(histogram, count, output.FaceShadowPerc * 0.01f);
  if (output.FaceShadowThreshold >= TruncToInt32(mean)) {
    // A dark mean shifts the level by K for each step below the threshold: threshold 80, mean 60
    // and K 0.5 turn level 40 into 50.
    level = TruncToInt32(static_cast<float>(level) +
                         output.K * (static_cast<float>(output.FaceShadowThreshold) - mean));
  }
  output.FaceLevel = level;
  float g = 0.0f;
  if (level <= output.LowThreshold) {
    g = 1.0f;
  } else if (level < output.HighThreshold) {
    // The factor falls by Step per level above LowThreshold: with thresholds 40 and 90 and Step
    // 0.02, level 50 gives 0.8. From HighThreshold on it is 0.
    g = 1.0f - output.Step * Difference(level, output.LowThreshold);
  }
  // The maximum is applied last, so it wins if MinFactor is larger; std::clamp would be undefined
  // for such bounds.
  output.FaceShadowFactor = std::min(std::max(g, output.MinFactor), output.MaxFactor);
  return true;
}

void EnvLightState::UpdateEnvLight(int32_t type, int32_t lux, const EnvLightTables& tables) {
  SelectType(type, tables);
  Evaluate(First, lux, tables);
}

void EnvLightState::UpdateEnvLight2(int32_t type, int32_t lux, const EnvLightTables& tables) {
  SelectType(type, tables);
  Evaluate(Second, lux, tables);
}

bool EnvLightState::ComputeFaceShadowFactor(const LumaBins& histogram, int32_t count, float mean) {
  return ComputeFactor(First, histogram, count, mean);
}

bool EnvLightState::ComputeFaceShadowFactor2(const LumaBins& histogram, int32_t count, float mean) {
  return ComputeFactor(Second, histogram, count, mean);
}

void ReadPacketOption(EffectPacketOption& option, int32_t index, const lv_json& packet) {
  if (index != kEffectIndex_Makeup) return;
  // Defaults come first, so fields absent from this packet do not keep values from the previous
  // one.
  option = EffectPacketOption();
  const lv_json* extra = JsonFind(packet, "ExtraOption");
  if (extra == nullptr || !extra->is_object()) return;
  if (const lv_json* v = JsonFind(extra, "EnvLightType")) option.EnvLightType = JsonToInt32(*v);
  if (const lv_json* v = JsonFind(extra, "EnableGenderMakeup"))
    option.EnableGenderMakeup = v->get<bool>();
  if (const lv_json* v = JsonFind(extra, "MaleMakeupFlag")) option.MaleMakeupFlag = JsonToInt32(*v);
}

void ResetPacketOption(EffectPacketOption& option, int32_t index) {
  // Zero and negative indexes reset the option too; any other index except makeup leaves it alone.
  if (index <= 0 || index == kEffectIndex_Makeup) option = EffectPacketOption();
}

// Walks up from black to the first bin where the running sum reaches the target. With 3 counts in
// bin 10 and 7 in bin 20, fraction 0.5 of 10 needs 5 and gives 20. A histogram holding less than
// the target gives 255.
int32_t DarkLevel(const LumaBins& histogram, int32_t count, float fraction) {
  const int64_t target = WalkTarget(count, fraction);
  int64_t sum = 0;
  for (int32_t i = 0; i < 256; ++i) {
    sum += histogram[i];
    if (sum >= target) return i;
  }
  return 255;
}

// The same walk from white downwards: with 6 counts in bin 30 and 4 in bin 200, half of 10 is not
// reached at 200, so the result is 30. Too few counts give 0.
int32_t BrightLevel(const LumaBins& histogram, int32_t count, float fraction) {
  const int64_t target = WalkTarget(count, fraction);
  int64_t sum = 0;
  for (int32_t i = 255; i >= 0; --i) {
    sum += histogram[i];
    if (sum >= target) return i;
  }
  return 0;
}

}  // namespace Lucernova
