#pragma once
// Scripted engines, model headers, frames and faces for the tests of the accelerator mouth
// and eye refiners: the accelerator tests' own, and the faces, rows and maps of the crops.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/FaceFeaturesInternal.h"
#include "face/detectors/AccelTestSupport.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/net/ModelRegistry.h"
#include "face/options/OptionsInternal.h"

namespace npu_test {

using accel_test::FloatOutput;
using accel_test::Script;
using accel_test::Scripted;
using accel_test::ScriptedEngine;
using accel_test::Header;
using accel_test::NeuronContainer;
using accel_test::NeuronRaw;
using accel_test::Qnn;
using accel_test::Registry;
using accel_test::Tflite;

inline LVAI::OptionsInternal Options(int32_t slots = 1) {
  LVAI::OptionsInternal options;
  options.acceleratorWorkerCount = slots;
  return options;
}

using accel_test::Ramp;

// Crop -> frame: scale k, turned by `degrees`, the crop's centre (side / 2) on (cx, cy).
struct CropToFrame {
  float k = 1.5f;
  float degrees = 10.0f;
  float cx = 100.0f;
  float cy = 120.0f;
  int32_t side = 64;

  float c() const { return std::cos(degrees * 3.14159265358979f / 180.0f); }
  float s() const { return std::sin(degrees * 3.14159265358979f / 180.0f); }
  void Map(float u, float v, float& x, float& y) const {
    const float du = u - side * 0.5f, dv = v - side * 0.5f;
    x = k * (c() * du - s() * dv) + cx;
    y = k * (s() * du + c() * dv) + cy;
  }
  LVAI::PointMatrix Map(const LVAI::PointMatrix& crop) const {
    LVAI::PointMatrix out(crop.rows(), 2);
    for (Eigen::Index i = 0; i < crop.rows(); ++i) Map(crop(i, 0), crop(i, 1), out(i, 0), out(i, 1));
    return out;
  }
  // A crop offset (du, dv) in crop pixels as a frame offset.
  void MapOffset(float du, float dv, float& x, float& y) const {
    x = k * (c() * du - s() * dv);
    y = k * (s() * du + c() * dv);
  }
};

// The 130-point row that holds 142-scheme row r (-1 for a synthesised row).
inline int32_t Row130(int32_t r) {
  return LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex[static_cast<std::size_t>(r)];
}

// Row r of the 142 scheme in the face's landmarks: its 130-point row in a 130-point face.
inline int32_t RowIn(const LVAI::FaceInternal& face, int32_t r) {
  return face.landmarks.rows() == 130 ? Row130(r) : r;
}

// One face through prepare, feed, wait and finish on `slot`.
template <typename Detector>
void RunSteps(Detector& d, const LVAI::Image& frame, LVAI::FaceInternal& face,
              const LVAI::OptionsInternal& options, int32_t slot = 0) {
  d.prepareFace(frame, face, options, slot);
  d.detectFaceOnWorker(frame, face, options, slot);
  d.waitWorker(slot);
  d.finishFace(frame, face, options, slot);
}

// A face of `rows` landmarks (130, 142, 194 or any other count) spread over a 256 frame:
// distinct, finite points, row q at (20 + q % 20 * 11, 10 + q / 20 * 17) + 0.25.
inline LVAI::FaceInternal FaceOfRows(int32_t rows) {
  LVAI::FaceInternal face;
  face.landmarks.resize(rows, 2);
  for (int32_t q = 0; q < rows; ++q) {
    face.landmarks(q, 0) = 20.25f + static_cast<float>(q % 20) * 11.0f;
    face.landmarks(q, 1) = 10.25f + static_cast<float>(q / 20) * 17.0f;
  }
  return face;
}

// Puts 142-scheme row `rows[k]` of the face (at its layout's row) on points(k).
inline void PlaceRows(LVAI::FaceInternal& face, const int32_t* rows, std::size_t count,
                      const LVAI::PointMatrix& points) {
  const bool layout130 = face.landmarks.rows() == 130;
  for (std::size_t k = 0; k < count; ++k) {
    const int32_t r = layout130 ? Row130(rows[k]) : rows[k];
    ASSERT_GE(r, 0);
    face.landmarks(r, 0) = points(static_cast<Eigen::Index>(k), 0);
    face.landmarks(r, 1) = points(static_cast<Eigen::Index>(k), 1);
  }
}

// The rows of `after` that differ from `before` (a value that stays not a number does not).
inline std::vector<int32_t> ChangedRows(const LVAI::PointMatrix& before,
                                        const LVAI::PointMatrix& after) {
  const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  std::vector<int32_t> rows;
  if (before.rows() != after.rows() || before.cols() != after.cols()) return {-1};
  for (Eigen::Index r = 0; r < before.rows(); ++r)
    for (Eigen::Index c = 0; c < before.cols(); ++c)
      if (!same(before(r, c), after(r, c))) {
        rows.push_back(static_cast<int32_t>(r));
        break;
      }
  return rows;
}

}  // namespace npu_test
