#pragma once
// The synthetic frontal face (tests/service/face/SyntheticFace.h) laid out in the blemish point
// order and mapped into a work region: x' = (x - originX) * scale, y' = (y - originY) * scale,
// 158 (x, y) float pairs of which the first 124 are filled, as the drivers hand them on.
// The forehead 107-123 lies on the outline's ellipse from the left end over the top.

#include <cmath>
#include <vector>

#include "service/face/SyntheticFace.h"

namespace BlemishFixture {

constexpr int kWorkPointCount = 158;

// Source landmark of each converted point 0-106 (the 194-point layout).
inline int WorkPointSource(int i) {
  static const int kFeatures[] = {
      // eyes 51-72
      18, 19, 20, 21, 22, 23, 24, 25, 27, 35, 31, 40, 39, 38, 37, 36, 43, 42, 41, 49, 53, 45,
      // nose 73-86
      54, 59, 66, 56, 57, 62, 63, 64, 65, 58, 72, 71, 70, 69,
      // mouth 87-106
      73, 75, 76, 77, 78, 79, 80, 81, 83, 85, 87, 89, 91, 93, 96, 98, 100, 102, 104, 106};
  if (i <= 32) return 109 + i;  // outline
  if (i <= 50) return i - 33;   // brows
  return kFeatures[i - 51];
}

inline std::vector<float> SyntheticWorkPoints(float scale, float originX, float originY) {
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  std::vector<float> points(2 * kWorkPointCount, 0.0f);
  const auto put = [&](int i, double x, double y) {
    points[2 * i] = static_cast<float>((x - originX) * scale);
    points[2 * i + 1] = static_cast<float>((y - originY) * scale);
  };
  for (int i = 0; i <= 106; ++i) {
    const LVCore::Vector2& p = face[WorkPointSource(i)];
    put(i, p.x, p.y);
  }
  // Outline ellipse of the synthetic face: centre (500, 650), radii 300 x 450.
  const double pi = std::acos(-1.0);
  for (int k = 1; k <= 17; ++k) {
    const double angle = pi + k * (pi / 2) / 9;
    put(106 + k, 500.0 + 300.0 * std::cos(angle), 650.0 + 450.0 * std::sin(angle));
  }
  return points;
}

}  // namespace BlemishFixture
