#pragma once
// Operations on landmark point sets shared by the landmark detectors: the affine map of a set,
// the roll from the two eyes, and a similarity alignment centred in a canvas.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/FaceFeaturesInternal.h"
#include "core/FaceTransforms.h"
#include "face/geometry/SimilarityTransform.h"

namespace LVAI {

// Rows of a 17-point set that the 9-point subset keeps.
inline constexpr std::array<int32_t, 9> kLandmarkSubset9 = {0, 1, 2, 3, 4, 9, 10, 11, 12};
// The two eyes of the 142-point layout: contour, centre and the ring's top and bottom.
inline constexpr std::array<int32_t, 11> kFirstEyeRows = {18, 19, 20, 21, 22, 23,
                                                          24, 25, 35, 27, 31};
inline constexpr std::array<int32_t, 11> kSecondEyeRows = {36, 37, 38, 39, 40, 41,
                                                           42, 43, 53, 45, 49};

// A new point set: every row mapped through the 2 x 3 affine (row-major).
PointMatrix TransformPoints(const PointMatrix& points, const SimilarityMatrix& transform);
PointMatrix TransformPoints(const PointMatrix& points, const Affine6f& transform);

// atan2 of the second eye's mean minus the first eye's, in radians; 0 for a set without the
// eye rows.
float ComputeRollFromEyes(const PointMatrix& landmarks);

// The bounding box of the first `count` points grown toward the top of the head, which lies
// at -y rotated by `roll` (radians): it also holds the box moved by 0.4 of the mean side.
Box4f headBoxFromLandmarks(const PointMatrix& points, std::size_t count, float roll);

// The similarity of source onto destination, its translation then shifted so that the mapped
// source's bounding box is centred in the canvas along each axis whose flag is set.
SimilarityMatrix AlignAndCentre(const PointMatrix& source, const PointMatrix& destination,
                                int32_t width, int32_t height, bool centreX, bool centreY);

// The same operations under the names their other callers use.
inline Box4f PointsBoundingBox(const PointMatrix& points) { return pointsBoundingBox(points); }
inline PointMatrix transformPoints(const PointMatrix& points, const SimilarityMatrix& transform) {
  return TransformPoints(points, transform);
}
inline SimilarityMatrix centredSimilarity(const PointMatrix& landmarks,
                                          const PointMatrix& reference, int32_t width,
                                          int32_t height, bool centreX, bool centreY) {
  return AlignAndCentre(landmarks, reference, width, height, centreX, centreY);
}

}  // namespace LVAI
