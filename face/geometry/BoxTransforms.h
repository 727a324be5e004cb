#pragma once
// Crop matrices from face boxes, their inverses, and the bounds of a box after an affine map.
// Boxes are (x, y, w, h); corners (x0, y0, x1, y1).

#include <array>
#include <cstdint>

#include "core/FaceFeaturesInternal.h"
#include "face/geometry/SimilarityTransform.h"

namespace LVAI {

using Corners4f = std::array<float, 4>;

Corners4f rectCorners(const Box4f& box);
Box4f cornersToRect(const Corners4f& corners);

// Bounds of the ellipse inscribed in the corners' box under a column-major 2 x 3 matrix
// (l00, l10, l01, l11, tx, ty): not of the box's corners.
Corners4f ellipseBounds(const Corners4f& corners, const Affine6f& columnMajor);
Box4f transformedBoxBounds(const Affine6f& columnMajor, float x, float y, float w, float h);

// Row-major frame-to-canvas matrix: the box turned upright by -angle about its centre, grown
// by the margins (fractions of its turned size) and fitted, centred, into the canvas. The
// turned size is that of the box's inscribed ellipse.
Affine6f boxCropTransform(int32_t width, int32_t height, float x, float y, float w, float h,
                          float angle, float left, float top, float right, float bottom);

// As boxCropTransform, with the turned size that of the turned box's corners.
Affine6f cropAffineFromBox(int32_t width, int32_t height, float x, float y, float w, float h,
                           float angle, float left, float top, float right, float bottom);

// Closed-form inverse of a row-major 2 x 3 affine; a singular matrix gives infinities or NaN.
Affine6f invertAffine(const Affine6f& m);
SimilarityMatrix invertAffine(const SimilarityMatrix& m);

// The axis-aligned box (x, y, w, h) that bounds the box's four corners mapped through the
// row-major 2 x 3 transform.
Box4f RectToPoints(const SimilarityMatrix& transform, float x, float y, float w, float h);

// The same operations under the names their other callers use.
inline Affine6f invertAffine2x3(const Affine6f& m) { return invertAffine(m); }
inline Affine6f InvertAffine(const Affine6f& m) { return invertAffine(m); }
inline SimilarityMatrix InvertAffine(const SimilarityMatrix& m) { return invertAffine(m); }
inline Box4f RectCenterSize(const Corners4f& corners) { return cornersToRect(corners); }
inline Affine6f BoxToCropAffine(int32_t width, int32_t height, float x, float y, float w, float h,
                                float angle, float left, float top, float right, float bottom) {
  return cropAffineFromBox(width, height, x, y, w, h, angle, left, top, right, bottom);
}

}  // namespace LVAI
