#include "face/geometry/Occluders.h"

#include <clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>

#include "core/LvaiError.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkGeometry.h"

namespace LVAI {

namespace {

// 130-point layout: the contour, then the two brow lines, each reversed.
constexpr std::array<int, 43> kOutline130 = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 46, 45, 44, 43, 42, 37, 36, 35, 34, 33};
constexpr std::array<int, 8> kOutline17 = {0, 1, 2, 3, 8, 7, 6, 5};

int32_t Truncate(float value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

template <std::size_t N>
Polygon Outline(const PointMatrix& points, const std::array<int, N>& rows) {
  Polygon polygon;
  polygon.reserve(N);
  for (int r : rows) polygon.emplace_back(Truncate(points(r, 0)), Truncate(points(r, 1)));
  return polygon;
}

ClipperLib::Paths ToPaths(const PolygonList& polygons) {
  ClipperLib::Paths paths;
  paths.reserve(polygons.size());
  for (const Polygon& polygon : polygons) {
    ClipperLib::Path path;
    path.reserve(polygon.size());
    for (const cv::Point& p : polygon) path.emplace_back(p.x, p.y);
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

Polygon FaceOutlinePolygon(const PointMatrix& points) {
  if (points.cols() < 2) return {};
  if (points.rows() == 130) return Outline(points, kOutline130);
  if (points.rows() == 17) return Outline(points, kOutline17);
  return {};
}

PolygonList BuildOccluderPolygons(const FaceVector& faces, std::size_t index,
                                  const SimilarityMatrix& transform, int32_t side) {
  PolygonList occluders;
  const float limit = static_cast<float>(side);
  for (std::size_t j = 0; j < faces.size(); ++j) {
    if (j == index || faces[j].landmarks.rows() < 1 || faces[j].landmarks.cols() < 2) continue;
    const PointMatrix p = TransformPoints(faces[j].landmarks, transform).leftCols(2);
    // Skipped when wholly above-left of the crop's origin or wholly past its far corner.
    if (!(p.maxCoeff() > 0.0f) || p.minCoeff() >= limit) continue;
    Polygon outline = FaceOutlinePolygon(p);
    if (!outline.empty()) occluders.push_back(std::move(outline));
  }
  if (index >= faces.size()) return occluders;
  const FaceInternal& own = faces[index];
  Polygon region;
  if (own.landmarks.rows() > 0) region = FaceOutlinePolygon(TransformPoints(own.landmarks, transform));
  if (region.empty()) {
    const Box4f r = RectToPoints(transform, own.box[0], own.box[1], own.box[2], own.box[3]);
    region = {{Truncate(r[0]), Truncate(r[1])},
              {Truncate(r[0]), Truncate(r[1] + r[3])},
              {Truncate(r[0] + r[2]), Truncate(r[1] + r[3])},
              {Truncate(r[0] + r[2]), Truncate(r[1])}};
  }
  SubtractPolygons(occluders, PolygonList{region});
  return occluders;
}

void SubtractPolygons(PolygonList& subject, const PolygonList& clip) {
  ClipperLib::Paths solution;
  try {
    ClipperLib::Clipper clipper;
    clipper.PreserveCollinear(true);
    clipper.AddPaths(ToPaths(subject), ClipperLib::ptSubject, true);
    clipper.AddPaths(ToPaths(clip), ClipperLib::ptClip, true);
    if (!clipper.Execute(ClipperLib::ctDifference, solution, ClipperLib::pftNonZero,
                         ClipperLib::pftNonZero)) {
      logError("polygon difference failed");
      subject.clear();
      return;
    }
  } catch (const std::exception& e) {
    logError("polygon difference failed: %s", e.what());
    subject.clear();
    return;
  }
  subject.clear();
  subject.reserve(solution.size());
  for (const ClipperLib::Path& path : solution) {
    Polygon polygon;
    polygon.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path) {
      polygon.emplace_back(static_cast<int>(p.X), static_cast<int>(p.Y));
    }
    subject.push_back(std::move(polygon));
  }
}

}  // namespace LVAI
