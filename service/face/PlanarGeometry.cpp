/*
 * Stateless plane geometry on pixel points. The landmark repair measures points by their
 * projection on the axis between the two ends of the face outline and moves them along that axis
 * only, while the remaining functions answer single questions about segments, lines and triangles.
 * Lengths are tested as "not greater than zero", so a NaN takes the degenerate path together with
 * zero.
 */
#include "service/face/PlanarGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/log/Log.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

// The repair reads the 194-point layout up to the forehead outline.
constexpr int kRepairLandmarkCount = 194;

float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }

Vector2 Sub(const Vector2& a, const Vector2& b) { return Vector2(a.x - b.x, a.y - b.y); }

void AddScaled(Vector2& p, const Vector2& dir, float s) {
  p.x += s * dir.x;
  p.y += s * dir.y;
}

void ShiftRange(Vector2* points, int first, int last, const Vector2& dir, float s) {
  for (int i = first; i <= last; ++i) AddScaled(points[i], dir, s);
}

// (q - p) x (r - p)
float Cross(const Vector2& p, const Vector2& q, const Vector2& r) {
  return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
}

// Closed segments meet; touching bounding boxes and collinear touching count.
bool SegmentsMeet(const Vector2& p, const Vector2& q, const Vector2& r, const Vector2& s) {
  // The box test is needed for collinear segments: (0,0)-(1,0) and (2,0)-(3,0) give only zero
  // cross products and would otherwise count as meeting.
  if (std::max(p.x, q.x) < std::min(r.x, s.x) || std::max(r.x, s.x) < std::min(p.x, q.x) ||
      std::max(p.y, q.y) < std::min(r.y, s.y) || std::max(r.y, s.y) < std::min(p.y, q.y)) {
    return false;
  }
  return Cross(p, q, r) * Cross(p, q, s) <= 0.0f && Cross(r, s, p) * Cross(r, s, q) <= 0.0f;
}

}  // namespace

void RepairSideFaceLandmarks(const Vector2* landmarks, Vector2* output, int count) {
  if (landmarks == nullptr || output == nullptr || count <= 0) {
    LV_LOGE(LV_TAG_SERVICE, "PlanarGeometry::%s::no landmarks to repair (count %d)", __FUNCTION__, count);
    return;
  }
  // memmove: the caller may repair in place; every P read below happens before its O changes.
  if (landmarks != output) std::memmove(output, landmarks, sizeof(Vector2) * static_cast<size_t>(count));
  if (count < kRepairLandmarkCount) {
    LV_LOGE(LV_TAG_SERVICE, "PlanarGeometry::%s::%d landmarks, %d needed; copied unrepaired", __FUNCTION__, count,
            kRepairLandmarkCount);
    return;
  }
  const Vector2* P = landmarks;
  Vector2* O = output;
  const Vector2 p141 = P[141];
  const Vector2 axis = Sub(P[109], p141);
  const float width = std::sqrt(Dot(axis, axis));
  if (!(width > 0.0f) || !std::isfinite(width)) return;
  // e points from the image-right outline towards the image-left one.
  const Vector2 e(axis.x / width, axis.y / width);
  // Along e, landmark 141 sits at 0 and landmark 109 at width; g is where landmark 57 falls. With
  // width 200 and g 150, the half towards 109 is 50 wide and the other 150.
  const float g = Dot(Sub(P[57], p141), e);

  if (width < 2.0f * g) {
    // The image-left half is the narrow one.
    for (int i = 0; i < 6; ++i) {
      // l and m are the distances of paired points from g on either side. A point closer than an
      // eighth of its partner's distance is moved out to exactly that: l = 2 and m = 40 shifts it
      // by 3, to 5. A negative l, a point past g, is corrected the same way.
      const float l = Dot(Sub(P[60 + i], p141), e) - g;
      const float m = std::max(g - Dot(Sub(P[67 + i], p141), e), 0.0f);
      if (8.0f * l < m) AddScaled(O[60 + i], e, m / 8.0f - l);
    }
    // Reads O, not P, so the points just moved are taken into account. With k = 170 and n = 175
    // the shift is 10, which puts landmark 117 as far beyond landmark 63 as it was short of it.
    const float k = Dot(Sub(O[117], O[141]), e);
    const float n = Dot(Sub(O[63], O[141]), e);
    if (k < n) {
      const float shift = 2.0f * (n - k);
      ShiftRange(O, 109, 124, e, shift);
      ShiftRange(O, 154, 164, e, shift);
    }
  } else {
    for (int i = 0; i < 6; ++i) {
      const float h = g - Dot(Sub(P[67 + i], p141), e);
      const float m = std::max(Dot(Sub(P[60 + i], p141), e) - g, 0.0f);
      if (8.0f * h < m) AddScaled(O[67 + i], e, -(m / 8.0f - h));
    }
    const float k = Dot(Sub(O[133], O[141]), e);
    const float n = Dot(Sub(O[70], O[141]), e);
    // The range contains landmark 141, the origin of k and n, so both have to be computed before
    // the shift.
    if (k > n) ShiftRange(O, 126, 152, e, -2.0f * (k - n));
  }
}

// Tests all twelve edge pairs, with the modulo closing the quadrilateral from corner 3 to corner
// 0. A quadrilateral wholly inside the triangle also gives false.
bool TriangleIntersectsQuad(const Vector2& a, const Vector2& b, const Vector2& d, const Vector2* quad) {
  if (quad == nullptr) return false;
  const Vector2* tri[3][2] = {{&a, &b}, {&b, &d}, {&d, &a}};
  for (const auto& edge : tri) {
    for (int j = 0; j < 4; ++j) {
      if (SegmentsMeet(*edge[0], *edge[1], quad[j], quad[(j + 1) % 4])) return true;
    }
  }
  return false;
}

bool IntersectLines(const LineCoefficients& line1, const LineCoefficients& line2, Vector2& out) {
  const float a = line1.u, b = line1.v, c = line1.w;
  const float d = line2.u, e = line2.v, f = line2.w;
  const float det = a * e - d * b;
  // Written so that a NaN determinant also counts as no crossing.
  if (!(std::fabs(det) > 1e-8f)) return false;
  // Cramer's rule: x - 2 = 0 and y - 3 = 0 give det 1 and the point (2, 3).
  out = Vector2((f * b - c * e) / det, (d * c - a * f) / det);
  return true;
}

bool ProjectPointOnSegmentLine(const Vector2* segment, const Vector2& p, Vector2& out) {
  if (segment == nullptr) return false;
  const Vector2 dir = Sub(segment[1], segment[0]);
  const float length = std::sqrt(Dot(dir, dir));
  if (!(length > 0.0f)) {
    out = segment[0];
    return true;
  }
  const Vector2 u(dir.x / length, dir.y / length);
  // t is not clamped, so the foot can lie beyond either end: for (0,0)-(10,0) and p = (15, 4) it
  // is (15, 0).
  const float t = Dot(Sub(p, segment[0]), u);
  out = Vector2(segment[0].x + t * u.x, segment[0].y + t * u.y);
  return true;
}

float PointLineDistance(const LineCoefficients& line, const Vector2& p) {
  const float norm = std::sqrt(line.u * line.u + line.v * line.v);
  if (!(norm > 0.0f)) return 0.0f;
  // Dividing by the norm lets callers pass unnormalised lines: 3x + 4y - 10 = 0 and (6, 3) give 20
  // / 5 = 4.
  return std::fabs(line.u * p.x + line.v * p.y + line.w) / norm;
}

float TriangleArea(const Vector2& a, const Vector2& b, const Vector2& c) {
  const float sum1 = a.x * b.y + b.x * c.y + c.x * a.y;
  const float sum2 = a.y * b.x + b.y * c.x + c.y * a.x;
  // The absolute value makes the winding irrelevant; collinear points give 0.
  return 0.5f * std::fabs(sum1 - sum2);
}

}  // namespace ServiceEngine
