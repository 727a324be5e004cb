/*
 * Packs a dense landmark set into a smaller, reordered one by looking up the source of each target
 * index in a fixed table, and sends the visibility values through the same table so both stay
 * index-aligned.
 */
#include "core/ReduceLandmarks.h"

namespace LVCore {

const std::array<int32_t, kReducedPointCount130> kLandmarkReductionTable = {
    109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 12, 11, 10, 9, 17, 16, 15, 14,
    18, 19, 20, 21, 22, 23, 24, 25, 35, 26, 40, 39, 38, 37, 36, 43, 42, 41, 53, 44,
    54, 55, 56, 57, 59, 62, 63, 64, 65, 58, 72, 71, 70, 69, 66,
    // Reduced points 86 to 113 are the lips.
    73, 75, 77, 78, 79, 81, 83, 85, 87, 89, 91, 93, 95, 96, 98, 100, 101, 102, 104, 106, 97,
    99, 105, 103, 74, 76, 80, 82,
    27, 31, 49, 45,
    // Reduced points 118 to 129: only in the 130-point subset.
    28, 29, 30, 32, 33, 34, 48, 47, 46, 52, 51, 50,
};

// A face already reduced has 118 or 130 rows, so a second call passes over it.
void ReduceLandmarks(LVAI::FaceFeaturesInternal& faces, bool use118Points) {
  const int count = use118Points ? kReducedPointCount118 : kReducedPointCount130;
  for (LVAI::FaceInternal& face : faces.faces) {
    // Every table entry is below 142, so 142 rows and values are enough to read.
    if (face.landmarks.rows() <= 141 || face.landmarks.cols() < 2 ||
        face.visibility.size() <= 141)
      continue;
    // Fresh storage is needed because the table is not in ascending order: in place, row 0 would
    // take row 109 at j = 0 and be lost before j = 33 reads it.
    LVAI::PointMatrix points(count, 2);
    LVAI::FloatVector visibility(count);
    for (int j = 0; j < count; ++j) {
      const int source = kLandmarkReductionTable[j];
      points(j, 0) = face.landmarks(source, 0);
      points(j, 1) = face.landmarks(source, 1);
      visibility(j) = face.visibility(source);
    }
    face.landmarks = std::move(points);
    face.visibility = std::move(visibility);
  }
}

}  // namespace LVCore
