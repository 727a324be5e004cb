#include "face/geometry/SimilarityTransform.h"

#include <eigen3/Eigen/Geometry>

#include <algorithm>
#include <cmath>

#include "core/FaceTransforms.h"
#include "core/LandmarkSelection.h"
#include "core/LvaiError.h"

namespace LVAI {

namespace {

// Rows of the reference face shape: sets of at least this many points share its first rows.
constexpr Eigen::Index kReferencePointCount = 142;

bool IsAny(Eigen::Index n, std::initializer_list<Eigen::Index> counts) {
  return std::find(counts.begin(), counts.end(), n) != counts.end();
}

// Eigen's Umeyama estimate with scaling over the first two columns of both sets, on
// dynamic-size float matrices (its determinants then come from partial-pivot LU).
SimilarityMatrix Umeyama(const PointMatrix& source, const PointMatrix& destination) {
  const Eigen::MatrixXf src = source.leftCols(2).transpose();
  const Eigen::MatrixXf dst = destination.leftCols(2).transpose();
  const Eigen::MatrixXf rt = Eigen::umeyama(src, dst, true);
  return rt.topRows(2);
}

}  // namespace

PointMatrix fitShapeToCanvas(const PointMatrix& points, int32_t width, int32_t height, float left,
                             float top, float right, float bottom) {
  const Box4f box = pointsBoundingBox(points);
  const float x0 = box[0], y0 = box[1], w = box[2], h = box[3];
  const float kx = (left + 1.0f) + right;
  const float ky = (top + 1.0f) + bottom;
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  // fmin drops a NaN operand, so a box flat on one axis takes its scale from the other.
  const float scale = std::fmin(H / (h * ky), W / (w * kx));
  const float centre[2] = {w * 0.5f + x0, h * 0.5f + y0};
  const float offset[2] = {(w * 0.5f) * (right - left), (h * 0.5f) * (bottom - top)};
  const float base[2] = {std::fma(-scale, offset[0], W * 0.5f),
                         std::fma(-scale, offset[1], H * 0.5f)};
  PointMatrix out(points.rows(), 2);
  if (points.cols() < 2) {
    out.setZero();
    return out;
  }
  for (Eigen::Index i = 0; i < points.rows(); ++i) {
    for (int j = 0; j < 2; ++j) out(i, j) = std::fma(scale, points(i, j) - centre[j], base[j]);
  }
  return out;
}

SimilarityMatrix estimateSimilarityTransform(const PointMatrix& source,
                                             const PointMatrix& destination, bool& ok) {
  const Eigen::Index s = source.rows();
  const Eigen::Index d = destination.rows();
  ok = true;
  if (source.cols() >= 2 && destination.cols() >= 2) {
    if (s == d && s > 0) return Umeyama(source, destination);
    if (s >= kReferencePointCount && d >= kReferencePointCount) {
      const Eigen::Index n = std::min(s, d);
      return Umeyama(source.topRows(n), destination.topRows(n));
    }
    if (s == 5 && d == 130) return Umeyama(source, selectLandmarks(destination, kLandmarkIndex5));
    if (s == 15 && (d == 118 || d == 130)) {
      return Umeyama(source, selectLandmarks(destination, kLandmarkIndex15));
    }
    if (IsAny(s, {118, 130, 142, 194}) && d == 15) {
      return Umeyama(selectLandmarks(source, kLandmarkIndex15), destination);
    }
    if (s == 130 && d == 118) {
      return Umeyama(selectLandmarks(source, kLandmarkIndex118), destination);
    }
    if (s == 130 && d == 5) return Umeyama(selectLandmarks(source, kLandmarkIndex5), destination);
  }
  ok = false;
  logError("Invalid Shape (%ld, %ld)", static_cast<long>(s), static_cast<long>(d));
  return SimilarityMatrix::Zero();
}

SimilarityMatrix estimateSimilarityTransform(const PointMatrix& source,
                                             const PointMatrix& destination) {
  bool ok = false;
  return estimateSimilarityTransform(source, destination, ok);
}

}  // namespace LVAI
