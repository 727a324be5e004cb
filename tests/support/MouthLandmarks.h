#pragma once
// A synthetic mouth for the tests that read lips from face landmarks: the 28 lip points of
// the reduced order (86..113) and a face of 142 internal landmarks built around them.

#include <array>
#include <cstddef>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"

namespace lvtest {

struct LipPoint {
  float x;
  float y;
};

// The internal landmark that carries each lip point 86..113 of the reduced order.
constexpr int kInternalOfLip[28] = {73, 75, 77, 78, 79, 81, 83, 85, 87, 89, 91, 93, 95, 96,
                                    98, 100, 101, 102, 104, 106, 97, 99, 105, 103, 74, 76, 80, 82};

// A mouth centred at (cx, cy): corners `width` apart, outer edges `height` apart, inner
// edges `gap` apart (0: closed).
struct Mouth {
  float cx;
  float cy;
  float width;
  float height;
  float gap;
};

// Lip points 86..113 (entry k - 86) in frame pixels.
inline std::array<LipPoint, 28> LipPoints(const Mouth& m) {
  std::array<LipPoint, 28> p{};
  auto set = [&](int k, float x, float y) { p[k - 86] = {x, y}; };
  auto mid = [&](int k, int a, int b) {
    set(k, 0.5f * (p[a - 86].x + p[b - 86].x), 0.5f * (p[a - 86].y + p[b - 86].y));
  };
  const float half = m.width / 2;
  set(86, m.cx - half, m.cy);
  set(92, m.cx + half, m.cy);
  const float dx[5] = {-m.width / 3, -m.width / 6, 0, m.width / 6, m.width / 3};
  for (int i = 0; i < 5; ++i) {
    const float f = 1.0f - (dx[i] / half) * (dx[i] / half);
    set(87 + i, m.cx + dx[i], m.cy - m.height / 2 * f);  // upper edge, 89 at the top
    set(97 - i, m.cx + dx[i], m.cy + m.height / 2 * f);  // lower edge, 95 at the bottom
  }
  set(98, m.cx - 0.35f * m.width, m.cy);
  set(102, m.cx + 0.35f * m.width, m.cy);
  const float ix[3] = {-0.175f * m.width, 0, 0.175f * m.width};
  for (int i = 0; i < 3; ++i) {
    set(99 + i, m.cx + ix[i], m.cy - m.gap / 2);
    set(105 - i, m.cx + ix[i], m.cy + m.gap / 2);
  }
  mid(110, 86, 87);
  mid(111, 87, 88);
  mid(112, 90, 91);
  mid(113, 91, 92);
  mid(106, 99, 100);
  mid(107, 100, 101);
  mid(108, 105, 104);
  mid(109, 104, 103);
  return p;
}

// Face `index` as 142 internal points: the lips where kInternalOfLip puts them, every other
// point at the mouth centre; every visibility `visibility`.
inline void SetMouthFace(Lucernova::FaceFeatures& features, std::size_t index, const Mouth& mouth,
                         float visibility = 1.0f) {
  std::vector<float> points(2 * 142);
  for (int k = 0; k < 142; ++k) {
    points[2 * k] = mouth.cx;
    points[2 * k + 1] = mouth.cy;
  }
  const std::array<LipPoint, 28> lips = LipPoints(mouth);
  for (int i = 0; i < 28; ++i) {
    points[2 * kInternalOfLip[i]] = lips[i].x;
    points[2 * kInternalOfLip[i] + 1] = lips[i].y;
  }
  LVAI::FaceFeaturesInternal* faces = LVCore::FaceFeaturesImpl::Of(features)->m_pInternal.get();
  LVAI::SetLandmarks(faces, index, points.data(), 142);
  std::vector<float> vis(142, visibility);
  LVAI::SetVisibility(faces, index, vis.data(), 142);
}

}  // namespace lvtest
