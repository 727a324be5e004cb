// What the refiner tests share: faces placed in the frame through a known similarity, the
// 130-row form of a 142-row face, frames, and comparisons of face records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "face/geometry/LandmarkConversion.h"

namespace lvtest {

// Crop (or unit-face) coordinates to the frame: scale, turn by `angle`, then move.
struct Placement {
  float scale;
  float angle;
  float tx;
  float ty;

  std::pair<float, float> Apply(float x, float y) const {
    const double c = std::cos(angle), s = std::sin(angle);
    return {static_cast<float>(scale * (c * x - s * y) + tx),
            static_cast<float>(scale * (s * x + c * y) + ty)};
  }
  LVAI::PointMatrix Apply(const LVAI::PointMatrix& points) const {
    LVAI::PointMatrix out(points.rows(), 2);
    for (Eigen::Index r = 0; r < points.rows(); ++r) {
      const auto p = Apply(points(r, 0), points(r, 1));
      out(r, 0) = p.first;
      out(r, 1) = p.second;
    }
    return out;
  }
};

// The 142-row mean face placed in the frame.
inline LVAI::PointMatrix PlacedMeanFace(const Placement& g) {
  return g.Apply(LVAI::MeanFace142());
}

// The 130 rows a 142-row face converts from: each 142 row at the 130 row it copies.
inline LVAI::PointMatrix To130(const LVAI::PointMatrix& rows142) {
  const std::vector<int32_t>& source = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  LVAI::PointMatrix out = LVAI::PointMatrix::Constant(130, 2, -1.0f);
  for (std::size_t r = 0; r < source.size(); ++r)
    if (source[r] >= 0) out.row(source[r]) = rows142.row(static_cast<Eigen::Index>(r));
  return out;
}

// The 130 row that holds 142 row r, -1 for a synthesised row.
inline int32_t Row130(int32_t r) {
  return LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex[static_cast<std::size_t>(r)];
}

// Blue is x and green is y (up to 255), red 0: a crop's channel means say where it sampled.
inline LVAI::Image RampFrame(int side = 256) {
  LVAI::Image image(side, side, LVAI::BGR, 1);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* p = image.plane0 + static_cast<int64_t>(y) * image.stride0 + 3 * x;
      p[0] = static_cast<uint8_t>(std::min(x, 255));
      p[1] = static_cast<uint8_t>(std::min(y, 255));
      p[2] = 0;
    }
  return image;
}

// (x, y) of every row, in order.
inline std::vector<float> Flatten(const LVAI::PointMatrix& points) {
  std::vector<float> v;
  for (Eigen::Index r = 0; r < points.rows(); ++r) {
    v.push_back(points(r, 0));
    v.push_back(points(r, 1));
  }
  return v;
}

inline bool SameBits(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b) {
  if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
  for (Eigen::Index k = 0; k < a.size(); ++k) {
    const float x = a.data()[k], y = b.data()[k];
    if (!(x == y) && !(std::isnan(x) && std::isnan(y))) return false;
  }
  return true;
}

// Same size, format and pixels (both empty counts as the same).
inline bool SameImage(const LVAI::Image& a, const LVAI::Image& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  if (a.width != b.width || a.height != b.height || a.format != b.format) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.plane0[static_cast<int64_t>(y) * a.stride0 + x] !=
          b.plane0[static_cast<int64_t>(y) * b.stride0 + x])
        return false;
  return true;
}

// A one-channel image of the given side filled with `value`.
inline LVAI::Image GrayImage(int side, uint8_t value) {
  LVAI::Image image(side, side, LVAI::GRAY, 1);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) image.plane0[static_cast<int64_t>(y) * image.stride0 + x] = value;
  return image;
}

}  // namespace lvtest
