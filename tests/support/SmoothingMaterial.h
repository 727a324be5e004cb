#pragma once
// The facial smoothing material the render tests map onto the face template's canvas.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "Lucernova/Image.h"
#include "Lucernova/ImageCodecs.h"
#include "service/face/ModelFace2D.h"

namespace lvtest {

// One pixel per 10 x 10 canvas pixels, bright at the canvas centre and falling off towards
// its edges, written to `path` as a PNG. False when it cannot be written.
inline bool WriteSmoothingMaterial(const std::string& path) {
  const int w = static_cast<int>(ServiceEngine::ModelFace2D::kCanvasWidth / 10.0f);
  const int h = static_cast<int>(ServiceEngine::ModelFace2D::kCanvasHeight / 10.0f);
  Lucernova::Image material(w, h, Lucernova::Image::kImageFormat_RGBA, 1, w * 4, 0, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.55f;
      const float v = std::clamp(1.0f - 2.2f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      uint8_t* p = material.plane0 + y * material.stride0 + 4 * x;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(std::lround(v * 255.0f));
      p[3] = 255;
    }
  }
  return Lucernova::ImageCodecs::EncodeToFile(path.c_str(), material,
                                              Lucernova::ImageCodecs::kType_PNG, 0) == 1;
}

}  // namespace lvtest
