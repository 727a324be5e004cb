/*
 * Turns a frame's luma histogram and a settings file into a tone table. LoadDehazeConfig fills the
 * DehazeConfig, whose ratios GenerateDehazeLut passes to DarkLevel and BrightLevel to find the
 * black and white points. The offsets then widen or narrow that span, and a gamma curve is laid
 * over it. A false result from GenerateDehazeLut means there is no curve to apply.
 */
#include "effect/params/Dehaze.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/log/Log.h"
#include "core/Json.h"
#include "core/JsonFile.h"

namespace Lucernova {

namespace {

using LVCore::lv_json;

constexpr int32_t kTableSize = 256;
constexpr char kEffectName[] = "DeHaze";

// A number narrowed to float, saturating outside its range; other types raise the reader's
// type error.
float JsonToFloat(const lv_json& value) {
  const long double d = value.get<long double>();
  constexpr long double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// Writes just the keys that are present, so several objects can build up one config. An object
// naming another effect is skipped whole.
void ReadEffect(const lv_json& effect, DehazeConfig& config) {
  if (const lv_json* name = LVCore::JsonFind(effect, "EffectName")) {
    if (name->get<std::string>() != kEffectName) return;
  }
  if (const lv_json* v = LVCore::JsonFind(effect, "ShadowRatio")) {
    // The file holds percent and the config a share: 5 becomes 0.05.
    config.ShadowRatio = JsonToFloat(*v) * 0.01f;
  }
  if (const lv_json* v = LVCore::JsonFind(effect, "HighlightRatio")) {
    config.HighlightRatio = JsonToFloat(*v) * 0.01f;
  }
  if (const lv_json* v = LVCore::JsonFind(effect, "ShadowOffset")) {
    config.ShadowOffset = LVCore::JsonToInt32(*v);
  }
  if (const lv_json* v = LVCore::JsonFind(effect, "HighlightOffset")) {
    config.HighlightOffset = LVCore::JsonToInt32(*v);
  }
  if (const lv_json* v = LVCore::JsonFind(effect, "DefaultMidtone")) {
    config.DefaultMidtone = JsonToFloat(*v);
  }
  if (const lv_json* v = LVCore::JsonFind(effect, "FixedMidtone")) {
    config.FixedMidtone = v->get<bool>();
  }
}

}  // namespace

bool LoadDehazeConfig(const std::string& path, DehazeConfig& config) {
  config = DehazeConfig();
  if (path.empty()) return false;
  lv_json document;
  if (!LVCore::LoadJsonFile(path.c_str(), document, true)) {
    LV_LOGD(LV_TAG_SDK, "Currently, defogging is not supported. %s.", path.c_str());
    return false;
  }
  const lv_json* effects = LVCore::JsonFind(document, "Lucernova");
  if (effects == nullptr) {
    LV_LOGE(LV_TAG_SDK, "could not find Lucernova, filePath: %s.", path.c_str());
    return false;
  }
  // Values go straight into `config`, so an exception midway leaves the earlier ones set. An empty
  // array still counts as loaded, with the defaults.
  for (std::size_t i = 0; i < effects->size(); ++i) ReadEffect(effects->at(i), config);
  return true;
}

bool GenerateDehazeLut(const LumaBins& histogram, int32_t total, const DehazeConfig& config,
                       uint8_t* table, int32_t size) {
  if (table == nullptr || size != kTableSize) return false;
  const int32_t shadow = DarkLevel(histogram, total, config.ShadowRatio);
  const int32_t highlight = BrightLevel(histogram, total, config.HighlightRatio);
  if (shadow >= highlight) return false;
  // The following gamma grows with the black point: a shadow level of 51 gives 255 / 204 = 1.25, a
  // level of 0 gives 1.
  const float gamma =
      config.FixedMidtone ? config.DefaultMidtone : 255.0f / static_cast<float>(255 - shadow);
  // Written as a negation so that NaN is refused too.
  if (!(gamma > 0.0f)) return false;
  std::fill(table, table + kTableSize, 0);

  // In 64 bits: the offsets come from the file unchecked.
  int64_t black = std::max<int64_t>(static_cast<int64_t>(shadow) - config.ShadowOffset, 0);
  int64_t white = std::min<int64_t>(static_cast<int64_t>(highlight) + config.HighlightOffset, 255);
  // Negative offsets can make the points cross: shadow 100 with offset -200 gives 300, above any
  // white. The measured levels are used then.
  if (black >= white) {
    black = shadow;
    white = highlight;
  }
  black = std::min<int64_t>(std::max<int64_t>(black, 0), 255);
  white = std::max<int64_t>(white, 0);
  if (black == 0 && white >= 255 && gamma == 1.0f) return false;

  const double range = static_cast<double>(std::min<int64_t>(white, 255) - black);
  const double exponent = 1.0 / static_cast<double>(gamma);
  for (int32_t j = 0; j < kTableSize; ++j) {
    // Levels below black are held at 0, since a negative base with a fractional exponent would
    // give NaN.
    const double x = static_cast<double>(std::max<int64_t>(j - black, 0)) / range;
    const double entry = std::round(255.0 * std::pow(x, exponent));
    // Levels above white pass 255 and are clamped. With black 20, white 220 and gamma 1, level 120
    // gives 127.5, rounded to 128, and level 240 gives 281, stored as 255.
    table[j] = static_cast<uint8_t>(std::min(std::max(entry, 0.0), 255.0));
  }
  return true;
}

}  // namespace Lucernova
