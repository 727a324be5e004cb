#pragma once
// Test faces made from the built-in face template: its points scaled and placed in a frame.

#include <algorithm>
#include <vector>

#include "Lucernova/IPoint.h"
#include "service/face/ModelFace2D.h"

namespace lvtest {

// The face template in its first variant, the one the skin material is mapped with.
inline const ServiceEngine::ModelFace2D& FaceTemplate() {
  struct Loaded {
    Loaded() {
      model.LoadTemplate();
      model.m_nMode = 1;
    }
    ServiceEngine::ModelFace2D model{false};
  };
  static const Loaded loaded;
  return loaded.model;
}

// The template's 194 points in its own order, scaled so that its 142 face points span
// `width` pixels, their box's top left corner at (left, top).
inline std::vector<Lucernova::IPoint_<float>> TemplateFacePoints(float left, float top,
                                                                 float width) {
  const LVCore::Vector2* pixels = FaceTemplate().GetLandmarksPixels();
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f;
  for (int i = 0; i < 142; ++i) {
    x0 = std::min(x0, pixels[i].x), y0 = std::min(y0, pixels[i].y);
    x1 = std::max(x1, pixels[i].x);
  }
  const float s = width / (x1 - x0);
  std::vector<Lucernova::IPoint_<float>> points;
  for (int i = 0; i < ServiceEngine::ModelFace2D::kLandmarkCount; ++i) {
    points.emplace_back(left + (pixels[i].x - x0) * s, top + (pixels[i].y - y0) * s);
  }
  return points;
}

}  // namespace lvtest
