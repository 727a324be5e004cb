#include "core/CurveGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace LVCore {

namespace {

// Truncation toward zero that saturates at the int range (NaN gives 0) instead of being
// undefined for coordinates out of range.
int TruncToInt(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The crossing-count test over edges (pts[i], pts[i + 1]) for i < edges, the index taken
// modulo count (so `edges` == count closes the polygon).
bool InsideEdges(const CurvePoint* pts, int count, int edges, float x, float y) {
  bool inside = false;
  for (int i = 0; i < edges; ++i) {
    const CurvePoint& a = pts[i];
    const CurvePoint& b = pts[(i + 1) % count];
    if (a.y == b.y) continue;
    if (!(y > std::min(a.y, b.y) && y <= std::max(a.y, b.y) && x <= std::max(a.x, b.x))) {
      continue;
    }
    if (a.x == b.x || x <= (y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

}  // namespace

template <typename Point>
void SampleChordLagrange(const Point* points, int n, Point* frame, Point* out, int count) {
  // Copies first: frame may be the input itself.
  const float p0x = points[0].x;
  const float p0y = points[0].y;
  const float dx = points[n - 1].x - p0x;
  const float dy = points[n - 1].y - p0y;
  const float d = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
  const float cosA = dx / d;
  const float sinA = dy / d;
  for (int i = 0; i < n; ++i) {
    const float qx = points[i].x - p0x;
    const float qy = points[i].y - p0y;
    frame[i].x = qx * cosA + qy * sinA;
    frame[i].y = qy * cosA - qx * sinA;
  }

  const float first = frame[0].x;
  const float last = frame[n - 1].x;
  for (int i = 0; i < count; ++i) {
    const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
    const float position = first + (last - first) * t;
    float offset = 0.0f;
    for (int l = 0; l < n; ++l) {
      float term = frame[l].y;
      for (int m = 0; m < n; ++m) {
        if (m == l) continue;
        float den = frame[l].x - frame[m].x;
        if (std::fabs(den) < 0.0001f) den = 0.0001f;
        term *= (position - frame[m].x) / den;
      }
      offset += term;
    }
    out[i].x = p0x + position * cosA - offset * sinA;
    out[i].y = p0y + position * sinA + offset * cosA;
  }
}

template <typename Point>
void SampleCardinalSpline(const Point* controls, int count, int steps, float tension, Point* out) {
  // h00, h01, h10, h11 at s = w / steps for w = 1..steps.
  std::vector<float> weights(static_cast<std::size_t>(steps) * 4);
  for (int w = 1; w <= steps; ++w) {
    const float s = static_cast<float>(w) / static_cast<float>(steps);
    const float s2 = s * s;
    const float s3 = s2 * s;
    float* h = &weights[static_cast<std::size_t>(w - 1) * 4];
    h[0] = 2 * s3 - 3 * s2 + 1;
    h[1] = 3 * s2 - 2 * s3;
    h[2] = s3 - 2 * s2 + s;
    h[3] = s3 - s2;
  }

  // The control list extended by its first point in front and its last point behind, so the
  // end tangents are P[1] - P[0] and P[n-1] - P[n-2].
  auto extended = [&](int i) -> const Point& {
    return controls[std::min(std::max(i - 1, 0), count - 1)];
  };
  out[0] = controls[0];
  for (int k = 1; k < count; ++k) {
    const Point& p0 = extended(k - 1);
    const Point& p1 = extended(k);
    const Point& p2 = extended(k + 1);
    const Point& p3 = extended(k + 2);
    Point* span = out + 1 + static_cast<std::ptrdiff_t>(k - 1) * steps;
    for (int w = 0; w < steps; ++w) {
      const float* h = &weights[static_cast<std::size_t>(w) * 4];
      span[w].x =
          h[0] * p1.x + h[1] * p2.x + tension * (h[2] * (p2.x - p0.x) + h[3] * (p3.x - p1.x));
      span[w].y =
          h[0] * p1.y + h[1] * p2.y + tension * (h[2] * (p2.y - p0.y) + h[3] * (p3.y - p1.y));
    }
  }
}

template void SampleChordLagrange<CurvePoint>(const CurvePoint*, int, CurvePoint*, CurvePoint*,
                                              int);
template void SampleChordLagrange<Vector2>(const Vector2*, int, Vector2*, Vector2*, int);
template void SampleCardinalSpline<CurvePoint>(const CurvePoint*, int, int, float, CurvePoint*);
template void SampleCardinalSpline<Vector2>(const Vector2*, int, int, float, Vector2*);

void ResampleCurve(const std::vector<CurvePoint>& points, std::vector<CurvePoint>& result,
                   int count) {
  result.clear();
  if (points.empty()) throw std::out_of_range("ResampleCurve: no points");
  if (count < 0) throw std::length_error("ResampleCurve: negative point count");
  std::vector<CurvePoint> frame(points.size());
  std::vector<CurvePoint> samples(static_cast<std::size_t>(count));
  SampleChordLagrange(points.data(), static_cast<int>(points.size()), frame.data(), samples.data(),
                      count);
  result.swap(samples);
}

int CatmullRomCurve(CurvePoint* out, const CurvePoint* controls, int count, int steps,
                    float tension) {
  if (count < 4 || steps < 1) return 0;
  const long long total = static_cast<long long>(steps) * (count - 1) + 1;
  if (total > std::numeric_limits<int>::max()) return 0;
  if (out == nullptr || controls == nullptr) return static_cast<int>(total);
  SampleCardinalSpline(controls, count, steps, tension, out);
  return static_cast<int>(total);
}

void PointsBoundingBox(const CurvePoint* points, int count, int& minX, int& minY, int& maxX,
                       int& maxY) {
  if (count == 0 || points == nullptr) return;
  minX = maxX = TruncToInt(points[0].x);
  minY = maxY = TruncToInt(points[0].y);
  if (count < 0) return;
  for (int i = 0; i < count; ++i) {
    const float x = points[i].x;
    const float y = points[i].y;
    if (x < static_cast<float>(minX)) {
      minX = TruncToInt(x);
    } else if (x > static_cast<float>(maxX)) {
      maxX = TruncToInt(x);
    }
    if (y < static_cast<float>(minY)) {
      minY = TruncToInt(y);
    } else if (y > static_cast<float>(maxY)) {
      maxY = TruncToInt(y);
    }
  }
}

bool IntersectSegments(const CurvePoint& a1, const CurvePoint& a2, const CurvePoint& b1,
                       const CurvePoint& b2, CurvePoint& result) {
  const float rx = a2.x - a1.x;
  const float ry = a2.y - a1.y;
  const float den = (b1.y - b2.y) * rx - (b1.x - b2.x) * ry;
  const double magnitude = std::fabs(static_cast<double>(den));
  if (std::isnan(magnitude) || magnitude < 0.000001) return false;
  const float t = ((b1.y - b2.y) * (b1.x - a1.x) - (b1.y - a1.y) * (b1.x - b2.x)) / den;
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  const float u = ((b1.y - a1.y) * rx - ry * (b1.x - a1.x)) / den;
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  result.x = a1.x + t * rx;
  result.y = a1.y + t * ry;
  return true;
}

bool PointInPolygon(const CurvePoint* vertices, int count, float x, float y) {
  if (vertices == nullptr || count < 2) return false;
  return InsideEdges(vertices, count, count - 1, x, y);
}

bool FillPolygon(unsigned char* mask, int width, int height,
                 const std::vector<CurvePoint>& vertices, unsigned char value) {
  if (mask == nullptr || vertices.empty()) return false;
  const int count = static_cast<int>(
      std::min<std::size_t>(vertices.size(), std::numeric_limits<int>::max()));
  float minX = vertices[0].x;
  float maxX = vertices[0].x;
  float minY = vertices[0].y;
  float maxY = vertices[0].y;
  for (int i = 1; i < count; ++i) {
    minX = std::min(minX, vertices[i].x);
    maxX = std::max(maxX, vertices[i].x);
    minY = std::min(minY, vertices[i].y);
    maxY = std::max(maxY, vertices[i].y);
  }
  const long long x0 = std::max(0LL, static_cast<long long>(TruncToInt(minX)));
  const long long x1 = std::min(static_cast<long long>(width) - 1,
                                static_cast<long long>(TruncToInt(maxX)) + 1);
  const long long y0 = std::max(0LL, static_cast<long long>(TruncToInt(minY)));
  const long long y1 = std::min(static_cast<long long>(height) - 1,
                                static_cast<long long>(TruncToInt(maxY)) + 1);
  if (x0 > x1 || y0 > y1) return true;

  auto inside = [&](long long x, long long y) {
    return InsideEdges(vertices.data(), count, count, static_cast<float>(x),
                       static_cast<float>(y));
  };
  for (long long y = y0; y <= y1; ++y) {
    long long first = x0;
    while (first <= x1 && !inside(first, y)) ++first;
    if (first > x1) continue;
    long long last = first;
    long long lo = first;
    long long hi = x1;
    while (lo <= hi) {
      const long long mid = (lo + hi) / 2;
      if (inside(mid, y)) {
        last = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    unsigned char* row = mask + y * static_cast<long long>(width);
    std::fill(row + first, row + last + 1, value);
  }
  return true;
}

}  // namespace LVCore
