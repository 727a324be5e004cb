/*
 * Merges faces whose boxes cover the same region, compacting the list in place. Kept faces gather
 * at the front, each later face is compared with them in order, and whatever lies behind the kept
 * part at the end is erased.
 */
#include "face/detectors/FaceLoop.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace LVAI {

namespace {

// The negated comparisons make a NaN width or height count as empty as well.
bool IsEmpty(const Box4f& r) { return !(r[2] > 0.0f) || !(r[3] > 0.0f); }

// Area of the intersection of two (x, y, w, h) boxes, 0 when it is empty.
float IntersectionArea(const Box4f& a, const Box4f& b) {
  if (IsEmpty(a) || IsEmpty(b)) return 0.0f;
  const Box4f& xMin = a[0] < b[0] ? a : b;
  const Box4f& xMax = a[0] < b[0] ? b : a;
  const Box4f& yMin = a[1] < b[1] ? a : b;
  const Box4f& yMax = a[1] < b[1] ? b : a;
  if ((xMin[0] < 0.0f && xMin[0] + xMin[2] < xMax[0]) ||
      (yMin[1] < 0.0f && yMin[1] + yMin[3] < yMax[1])) {
    return 0.0f;
  }
  // For (0, 0, 10, 10) and (5, 0, 10, 10) the width is min(10 - 5, 10) = 5 and the height 10, so
  // the area is 50; the bounding area is 150 and the ratio about 0.33.
  const float w = std::min(xMin[2] - (xMax[0] - xMin[0]), xMax[2]);
  const float h = std::min(yMin[3] - (yMax[1] - yMin[1]), yMax[3]);
  if (!(w > 0.0f) || !(h > 0.0f)) return 0.0f;
  return w * h;
}

// Area of the bounding rectangle of both boxes; an empty box adds nothing to the other.
float BoundingArea(const Box4f& a, const Box4f& b) {
  if (IsEmpty(a)) return b[2] * b[3];
  if (IsEmpty(b)) return a[2] * a[3];
  const float x0 = std::min(a[0], b[0]);
  const float y0 = std::min(a[1], b[1]);
  const float x1 = std::max(a[0] + a[2], b[0] + b[2]);
  const float y1 = std::max(a[1] + a[3], b[1] + b[3]);
  return (x1 - x0) * (y1 - y0);
}

// The small addend keeps the division defined when both boxes have zero area.
float OverlapRatio(const Box4f& face, const Box4f& kept) {
  return IntersectionArea(face, kept) / (BoundingArea(face, kept) + 1e-6f);
}

}  // namespace

void RemoveDuplicateFaces(FaceFeaturesInternal& list, float threshold) {
  FaceVector& faces = list.faces;
  if (faces.empty()) return;
  std::size_t kept = 1;
  for (std::size_t i = 1; i < faces.size(); ++i) {
    FaceInternal& face = faces[i];
    if (!(face.box[2] * face.box[3] > 0.0f)) continue;
    std::size_t duplicate = kept;
    for (std::size_t k = 0; k < kept; ++k) {
      if (OverlapRatio(face.box, faces[k].box) > threshold) {
        duplicate = k;
        break;
      }
    }
    if (duplicate < kept) {
      // The less confident face is left at i, behind the kept part, and goes with the final erase.
      if (face.confidence > faces[duplicate].confidence) std::swap(faces[duplicate], face);
      continue;
    }
    if (kept != i) faces[kept] = std::move(face);
    ++kept;
  }
  faces.erase(faces.begin() + static_cast<std::ptrdiff_t>(kept), faces.end());
}

}  // namespace LVAI
