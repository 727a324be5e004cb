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
