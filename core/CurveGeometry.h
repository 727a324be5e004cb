#pragma once
// Small 2D routines on landmark points: curve resampling, a cardinal spline, bounding boxes,
// segment intersection, a point-in-polygon test and polygon filling into 8-bit masks.

#include <vector>

#include "Lucernova/IPoint.h"
#include "core/Vector2.h"

namespace LVCore {

using CurvePoint = Lucernova::IPoint_<float>;

// Empties `result` and fills it with `count` points along the curve through `points`: the
// samples are evenly spaced along the chord from the first to the last point, and their
// offset across it is the Lagrange polynomial through all the points. A single sample is
// the first point. Throws std::out_of_range for no points, std::length_error for a
// negative count.
void ResampleCurve(const std::vector<CurvePoint>& points, std::vector<CurvePoint>& result,
                   int count);

// Cardinal spline (tension 0.5: Catmull-Rom) through `count` controls, `steps` points per
// span after the first control, the last of each span on its end control. Returns the point
// count steps * (count - 1) + 1, or 0 for fewer than 4 controls, fewer than 1 step or a
// count beyond int. Writes the points only when both `out` and `controls` are given.
int CatmullRomCurve(CurvePoint* out, const CurvePoint* controls, int count, int steps,
                    float tension);

// The arithmetic behind ResampleCurve and CatmullRomCurve, over any point type of two packed
// floats x and y (instantiated for CurvePoint and Vector2), for callers with other interfaces.

// Writes the chord-frame coordinates of points[0..n-1] to frame[0..n-1] (x along the chord
// from the first to the last point, whose length is floored at 0.001, y a quarter turn from
// it; frame may be points itself), then `count` samples to `out`: evenly spaced in chord x
// from the first to the last point, their y the Lagrange polynomial through every frame
// point (denominators floored at 0.0001), turned back to the image frame. A single sample is
// at the first point. Needs n >= 1, count >= 0; `out` must not overlap `frame`.
template <typename Point>
void SampleChordLagrange(const Point* points, int n, Point* frame, Point* out, int count);

// The cardinal spline of CatmullRomCurve: controls[0], then `steps` points per span with the
// Hermite weights computed once. Needs count >= 4, steps >= 1 and room for
// steps * (count - 1) + 1 points.
template <typename Point>
void SampleCardinalSpline(const Point* controls, int count, int steps, float tension, Point* out);

// The bounding box, coordinates truncated toward zero. Writes nothing for count 0 or no
// points; a negative count writes the first point only.
void PointsBoundingBox(const CurvePoint* points, int count, int& minX, int& minY, int& maxX,
                       int& maxY);

// True, with the crossing point in `result`, when segment a1-a2 meets segment b1-b2 (end
// points included); false for parallel or degenerate segments.
bool IntersectSegments(const CurvePoint& a1, const CurvePoint& a2, const CurvePoint& b1,
                       const CurvePoint& b2, CurvePoint& result);

// Even-odd test over the open chain of edges vertex 0-1, ..., (count-2)-(count-1): a closed
// outline repeats its first vertex at the end. False for fewer than 2 vertices.
bool PointInPolygon(const CurvePoint* vertices, int count, float x, float y);

// Sets the bytes of the width x height mask (row length width) inside the polygon closed from
// the last vertex back to the first to `value`, one run per row from the first inside pixel to
// the last found by bisection (exact for shapes whose rows cross the inside once). Pixel
// (c, r) is tested at (c, r). False, touching nothing, when `mask` is absent or there are no
// vertices; true otherwise, even when nothing was inside.
bool FillPolygon(unsigned char* mask, int width, int height,
                 const std::vector<CurvePoint>& vertices, unsigned char value);

}  // namespace LVCore
