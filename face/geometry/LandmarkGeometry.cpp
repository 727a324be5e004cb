#include "face/geometry/LandmarkGeometry.h"

#include <algorithm>
#include <cmath>

namespace LVAI {

namespace {

template <std::size_t N>
Eigen::RowVector2f MeanOfRows(const PointMatrix& points, const std::array<int32_t, N>& rows) {
  Eigen::RowVector2f sum(0.0f, 0.0f);
  for (int32_t r : rows) sum += points.row(r).leftCols(2);
  return sum / static_cast<float>(N);
}

}  // namespace

PointMatrix TransformPoints(const PointMatrix& points, const SimilarityMatrix& transform) {
  PointMatrix out = points;
  MapPoints(out, transform.data());
  return out;
}

PointMatrix TransformPoints(const PointMatrix& points, const Affine6f& transform) {
  PointMatrix out = points;
  MapPoints(out, transform.data());
  return out;
}

float ComputeRollFromEyes(const PointMatrix& landmarks) {
  if (landmarks.rows() <= kSecondEyeRows[8] || landmarks.cols() < 2) return 0.0f;
  const Eigen::RowVector2f delta =
      MeanOfRows(landmarks, kSecondEyeRows) - MeanOfRows(landmarks, kFirstEyeRows);
  return std::atan2(delta[1], delta[0]);
}

Box4f headBoxFromLandmarks(const PointMatrix& points, std::size_t count, float roll) {
  const Box4f box = pointsBoundingBox(points, count);
  const float m = 0.4f * (box[2] + box[3]) / 2.0f;
  const float dx = m * std::sin(roll);
  const float dy = -m * std::cos(roll);
  return {box[0] + std::min(0.0f, dx), box[1] + std::min(0.0f, dy), box[2] + std::fabs(dx),
          box[3] + std::fabs(dy)};
}

SimilarityMatrix AlignAndCentre(const PointMatrix& source, const PointMatrix& destination,
                                int32_t width, int32_t height, bool centreX, bool centreY) {
  SimilarityMatrix t = estimateSimilarityTransform(source, destination);
  const Box4f box = pointsBoundingBox(TransformPoints(source, t));
  if (centreX) t(0, 2) = t(0, 2) + 0.5f * (static_cast<float>(width) - box[2]) - box[0];
  if (centreY) t(1, 2) = t(1, 2) + 0.5f * (static_cast<float>(height) - box[3]) - box[1];
  return t;
}

}  // namespace LVAI
