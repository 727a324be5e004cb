#pragma once
// Regions of a face crop covered by the outlines of the other faces, less the face's own
// region: what the crop preparers blank before a landmark network sees the crop.

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "face/geometry/SimilarityTransform.h"

namespace LVAI {

using Polygon = std::vector<cv::Point>;
using PolygonList = std::vector<Polygon>;

// The face outline of a 130- or 17-point set already in crop coordinates (contour, then the
// brows reversed; or 8 contour points), truncated toward zero; empty for other row counts.
// Coordinates beyond the int32 range are held at its ends, NaN becomes 0.
Polygon FaceOutlinePolygon(const PointMatrix& points);

// The outlines of the faces other than `index` that reach into the side x side crop under
// the frame-to-crop transform, less the own face's outline (or its mapped box when it has no
// outline). An index past the list has no own region to subtract.
PolygonList BuildOccluderPolygons(const FaceVector& faces, std::size_t index,
                                  const SimilarityMatrix& transform, int32_t side);
inline PolygonList BuildOccluderPolygons(const FaceFeaturesInternal& features, std::size_t index,
                                         const SimilarityMatrix& transform, int32_t side) {
  return BuildOccluderPolygons(features.faces, index, transform, side);
}

// The same under the name the identity crop encoder uses.
inline PolygonList occlusionPolygons(const FaceFeaturesInternal& features, std::size_t index,
                                     const SimilarityMatrix& transform, int32_t side) {
  return BuildOccluderPolygons(features.faces, index, transform, side);
}

// subject becomes subject minus clip: closed paths, non-zero fill for both, holes as their
// own paths, collinear vertices kept. A failed operation leaves subject empty, with an error.
void SubtractPolygons(PolygonList& subject, const PolygonList& clip);

}  // namespace LVAI
