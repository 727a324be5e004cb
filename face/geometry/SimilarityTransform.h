#pragma once
// The similarity that carries one landmark set onto another, and the placement of a template
// point set in a network's input canvas.

#include <eigen3/Eigen/Core>

#include <cstdint>

#include "core/FaceFeaturesInternal.h"

namespace LVAI {

// Row-major 2 x 3 (a00, a01, tx; a10, a11, ty): (x, y) -> (a00 x + a01 y + tx, a10 x + a11 y + ty).
using SimilarityMatrix = Eigen::Matrix<float, 2, 3, Eigen::RowMajor>;

// The points scaled uniformly about the centre of their bounding box grown by the margins
// (fractions of the box's width for left and right, of its height for top and bottom), so
// that the grown box just fits the width x height canvas on its tighter side, centred.
PointMatrix fitShapeToCanvas(const PointMatrix& points, int32_t width, int32_t height, float left,
                             float top, float right, float bottom);

// The least-squares similarity (rotation, uniform scale, translation) from source onto
// destination, in single precision. Sets of different sizes are first brought to common
// points through the landmark layouts' index tables; a pair the layouts do not relate logs
// "Invalid Shape (source rows, destination rows)" and gives all zeros, with ok false.
SimilarityMatrix estimateSimilarityTransform(const PointMatrix& source,
                                             const PointMatrix& destination, bool& ok);
SimilarityMatrix estimateSimilarityTransform(const PointMatrix& source,
                                             const PointMatrix& destination);

// The similarity as the row-major 2 x 3 matrix the face records keep.
inline Affine6f toAffine6f(const SimilarityMatrix& m) {
  return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2)};
}

// A row-major 2 x 3 matrix of a face record as a similarity.
inline SimilarityMatrix fromAffine6f(const Affine6f& a) {
  SimilarityMatrix m;
  m << a[0], a[1], a[2], a[3], a[4], a[5];
  return m;
}

// The same operations under the names their other callers use.
inline PointMatrix PointsToCrop(const PointMatrix& points, int32_t width, int32_t height,
                                float left, float top, float right, float bottom) {
  return fitShapeToCanvas(points, width, height, left, top, right, bottom);
}
inline PointMatrix fitPointsInBox(const PointMatrix& points, int64_t width, int64_t height,
                                  float left, float top, float right, float bottom) {
  return fitShapeToCanvas(points, static_cast<int32_t>(width), static_cast<int32_t>(height),
                          left, top, right, bottom);
}
inline SimilarityMatrix EstimateSimilarity(const PointMatrix& source,
                                           const PointMatrix& destination) {
  return estimateSimilarityTransform(source, destination);
}

}  // namespace LVAI
