#pragma once
// What the teeth-whitening cell tests share: the whitening lookup image and its CPU twin, the
// teeth material, the effect-file entry of a cell, and colour measures.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/Json.h"
#include "service/image/Image.h"

namespace lvtest {

// The template rectangle the teeth material covers (around the lips), in template pixels.
constexpr int kTeethMaterialRoi[4] = {360, 792, 292, 132};

// What the whitening lookup does to a colour (0..1): towards a lighter grey of its luma.
inline void WhitenColour(const float in[3], float out[3]) {
  const float luma = 0.299f * in[0] + 0.587f * in[1] + 0.114f * in[2];
  const float grey = std::min(1.0f, luma + 0.2f);
  for (int c = 0; c < 3; ++c) out[c] = 0.4f * in[c] + 0.6f * grey;
}

// The 512 x 512 lookup image of WhitenColour: 8 x 8 tiles of 64 x 64 cells, the tile number
// the blue level (0..63), the cell's column and row the red and green levels.
inline bool SaveWhiteningLut(const std::string& path) {
  ServiceEngine::Image image(512, 512, ServiceEngine::ImageFormat::RGBA, 1);
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      const int tile = (y / 64) * 8 + x / 64;
      const float in[3] = {static_cast<float>(x % 64) / 63.0f, static_cast<float>(y % 64) / 63.0f,
                           static_cast<float>(tile) / 63.0f};
      float out[3];
      WhitenColour(in, out);
      uint8_t* p = image.m_pPlane[0] + y * image.m_nStride[0] + 4 * x;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(out[c] * 255.0f));
      p[3] = 255;
    }
  }
  return image.Save(path.c_str());
}

// The band step of the HSL whitening on the processor: the cell's fractions (-1..1) per band
// scaled by 100 and the band factors, applied band after band to the colour's HSV form.
inline void HslWhitenColour(const float in[3], const float hue[8], const float saturation[8],
                            const float lightness[8], float out[3]) {
  static const float kFactors[8][3] = {{0.47f, 0.65f, 0.65f}, {0.52f, 0.65f, 0.65f},
                                       {0.65f, 0.65f, 0.47f}, {1, 1, 1}, {1, 1, 1},
                                       {1, 1, 1},             {1, 1, 1}, {1, 1, 1}};
  static const float kCentre[8] = {0, 30, 50, 120, 180, 240, 300, 330};
  static const float kHalfWidth[8] = {30, 20, 45, 50, 20, 60, 40, 20};
  static const float kOffset[8] = {360, 360, 0, 0, 0, 0, 0, 0};
  const float r = in[0], g = in[1], b = in[2];
  const float high = std::max({r, g, b});
  const float delta = high - std::min({r, g, b});
  float v = high;
  float s = high > 0.0f ? delta / high : 0.0f;
  float h = 0.0f;
  if (s > 0.0f) {
    h = high == r ? (g - b) / delta : (high == g ? 2.0f + (b - r) / delta : 4.0f + (r - g) / delta);
    h *= 60.0f;
    if (h < 0.0f) h += 360.0f;
  }
  const float h0 = h;
  for (int band = 0; band < 8; ++band) {
    const float ph = hue[band] * 100.0f * kFactors[band][0];
    const float ps = saturation[band] * 100.0f * kFactors[band][1];
    const float pl = lightness[band] * 100.0f * kFactors[band][2];
    if (ph == 0.0f && ps == 0.0f && pl == 0.0f) continue;
    const float q = kCentre[band] + kOffset[band];
    const float t = kOffset[band] == 0.0f ? h0 : (h0 > 180.0f ? h0 - 360.0f + kOffset[band]
                                                              : h0 + kOffset[band]);
    if (t < q - kHalfWidth[band] || t > q + kHalfWidth[band]) continue;
    const float k = 1.0f - std::fabs(t - q) / kHalfWidth[band];
    const float shift = band == 3 ? ph * 0.7f + 10.0f : ph * 0.3f;
    h += shift * k;
    if (h >= 360.0f) h -= 360.0f;
    if (h < 0.0f) h += 360.0f;
    const float sNew = std::clamp(s + s * (ps * 0.8f / 100.0f) * k, 0.0f, 1.0f);
    const float brightness = band == 1 ? pl / 200.0f : pl / 100.0f;
    v = std::clamp(v + v * s * brightness * k, 0.0f, 1.0f);
    s = sNew;
  }
  const float sector = h / 60.0f;
  const int i = static_cast<int>(std::floor(sector)) % 6;
  const float f = sector - std::floor(sector);
  const float p0 = v * (1.0f - s), p1 = v * (1.0f - s * f), p2 = v * (1.0f - s * (1.0f - f));
  const float table[6][3] = {{v, p2, p0}, {p1, v, p0}, {p0, v, p2},
                             {p0, p1, v}, {p2, p0, v}, {v, p0, p1}};
  for (int c = 0; c < 3; ++c) out[c] = table[i][c];
}

// HSV saturation and value of a colour (0..1).
inline float Saturation(float r, float g, float b) {
  const float high = std::max({r, g, b});
  const float low = std::min({r, g, b});
  return high > 0.0f ? (high - low) / high : 0.0f;
}
inline float Value(float r, float g, float b) { return std::max({r, g, b}); }

// The entry of a "WhitenTeeth" cell of `type` with the teeth material (and for "Lut" the
// lookup image) at `degree`.
inline LVCore::lv_json TeethEntry(const std::string& type, double degree,
                                  const std::string& material, const std::string& lut) {
  LVCore::lv_json entry = {
      {"EffectName", "WhitenTeeth"},
      {"Type", type},
      {"RoiRect",
       {kTeethMaterialRoi[0], kTeethMaterialRoi[1], kTeethMaterialRoi[2], kTeethMaterialRoi[3]}},
      {"ModelVersion", 1},
      {"RoiSize", 200},
      {"DegreeParam", {{"Default", degree}}},
  };
  entry["Paths"] = type == "Lut" ? LVCore::lv_json::array({material, lut})
                                 : LVCore::lv_json::array({material});
  if (type == "Hsl") {
    // Yellow loses all its saturation and gains half a step of lightness.
    entry["HslOpt"] = {{"Hue", {0, 0, 0, 0, 0, 0, 0, 0}},
                       {"Saturation", {0, 0, -1, 0, 0, 0, 0, 0}},
                       {"Lightness", {0, 0, 0.5, 0, 0, 0, 0, 0}}};
  }
  return entry;
}

}  // namespace lvtest
