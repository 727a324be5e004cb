/*
 * Fits natural cubic splines through point lists and samples the resulting curves into arrays the
 * caller provides. The polyline samplers share one path: they check their arguments, refit the
 * calling thread's pair of splines x(t) and y(t) through the points, then evaluate both at
 * parameters between the first and last knot. They differ just in how they space those parameters.
 * The fit solves a tridiagonal system for the quadratic coefficients and derives the linear and
 * cubic ones from it. The cardinal and Lagrange samplers use no spline from here and hand their
 * work to LVCore.
 */
#include "service/face/CurveSampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "config/log/Log.h"
#include "core/CurveGeometry.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

// The smallest knot allowed after `prev`: coincident points still get an interval, one long
// enough (at least 1e-6, and some ulps of prev) that the fit's divisions stay finite.
float MinNextKnot(float prev) { return prev + std::max(1e-6f, std::fabs(prev) * 1e-6f); }

// The pair of splines x(t), y(t) through a polyline, t its chord length from the first point.
// Refitting reuses the lists' storage: every sampler refits the calling thread's one instance.
struct PolylineSpline {
  CubicSpline x;
  CubicSpline y;
  std::vector<float> t;
  std::vector<float> px;
  std::vector<float> py;

  // Needs count >= 1, because First and Last read the ends of t; the samplers call it with at
  // least 2 points.
  void Fit(const Vector2* points, int count) {
    const std::size_t n = static_cast<std::size_t>(count);
    t.resize(n);
    px.resize(n);
    py.resize(n);
    for (int i = 0; i < count; ++i) {
      px[i] = points[i].x;
      py[i] = points[i].y;
      if (i == 0) {
        t[0] = 0.0f;
        continue;
      }
      const float dx = points[i].x - points[i - 1].x;
      const float dy = points[i].y - points[i - 1].y;
      const float knot = t[i - 1] + std::sqrt(dx * dx + dy * dy);
      const float least = MinNextKnot(t[i - 1]);
      // A NaN distance fails this comparison too and takes the least knot. For points (0,0),
      // (3,4), (3,4) the knots are 0, 5 and about 5.000005.
      t[i] = knot >= least ? knot : least;
    }
    // The knots already satisfy the minimum gap that SetPoints enforces, so both splines keep them
    // unchanged and t can be used directly as their knot list.
    x.SetPoints(t, px);
    y.SetPoints(t, py);
  }

  float First() const { return t.front(); }
  float Last() const { return t.back(); }
  Vector2 At(float s) const { return Vector2(x.Evaluate(s), y.Evaluate(s)); }
};

// The calling thread's spline, fitted through the points; valid until its next fit.
const PolylineSpline& FitPolyline(const Vector2* points, int count) {
  // Another fit on this thread overwrites what an earlier reference shows, so a sampler must
  // finish with one curve before fitting the next.
  thread_local PolylineSpline spline;
  spline.Fit(points, count);
  return spline;
}

}  // namespace

void CubicSpline::SetPoints(const std::vector<float>& x, const std::vector<float>& y) {
  m_vX.clear();
  m_vY.clear();
  m_vB.clear();
  m_vC.clear();
  m_vD.clear();
  m_fC0 = 0.0f;
  if (x.size() != y.size()) {
    LV_LOGE(LV_TAG_SERVICE, "CubicSpline::%s::%zu knots but %zu values", __func__, x.size(),
            y.size());
    return;
  }
  const std::size_t n = x.size();
  m_vX = x;
  m_vY = y;
  for (std::size_t i = 1; i < n; ++i) {
    const float least = MinNextKnot(m_vX[i - 1]);
    // The negated test also replaces a NaN knot. Each knot is compared with its already moved
    // predecessor, so 0, 0, 0 becomes 0, 1e-6, 2e-6.
    if (!(m_vX[i] >= least)) m_vX[i] = least;
  }
  m_vB.assign(n, 0.0f);
  m_vC.assign(n, 0.0f);
  m_vD.assign(n, 0.0f);
  // With one point the coefficients stay zero, and Evaluate returns that point's value for any
  // finite x.
  if (n < 2) return;

  std::vector<float>& h = m_vH;
  h.resize(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) h[i] = m_vX[i + 1] - m_vX[i];

  // Tridiagonal band: upper[0] the diagonal, upper[1] the diagonal above it, lower the one
  // below it; the unit diagonal of L is never stored. Rows 0 and n-1 are 2 c = 0 (zero
  // second derivative at both ends).
  std::vector<float>* upper = m_vUpper;
  std::vector<float>& lower = m_vLower;
  std::vector<float>& rhs = m_vRhs;
  upper[0].assign(n, 0.0f);
  upper[1].assign(n, 0.0f);
  lower.assign(n, 0.0f);
  rhs.assign(n, 0.0f);
  upper[0][0] = 2.0f;
  upper[0][n - 1] = 2.0f;
  // Each interior row makes the slopes of the two neighbouring pieces agree at knot i; the unknown
  // c is half the second derivative there. For knots 0, 1, 2 with values 0, 1, 0 the middle row is
  // 4/3 c = -2, so c = -1.5.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    lower[i] = h[i - 1] / 3.0f;
    upper[0][i] = 2.0f * (h[i - 1] + h[i]) / 3.0f;
    upper[1][i] = h[i] / 3.0f;
    rhs[i] = (m_vY[i + 1] - m_vY[i]) / h[i] - (m_vY[i] - m_vY[i - 1]) / h[i - 1];
  }

  // LU without pivoting (the system is diagonally dominant), then forward and back
  // substitution.
  for (std::size_t i = 1; i < n; ++i) {
    lower[i] /= upper[0][i - 1];
    upper[0][i] -= lower[i] * upper[1][i - 1];
  }
  for (std::size_t i = 1; i < n; ++i) rhs[i] -= lower[i] * rhs[i - 1];
  m_vC[n - 1] = rhs[n - 1] / upper[0][n - 1];
  // The decrement inside the test runs i from n - 2 down to 0 without the unsigned index wrapping.
  for (std::size_t i = n - 1; i-- > 0;) {
    m_vC[i] = (rhs[i] - upper[1][i] * m_vC[i + 1]) / upper[0][i];
  }

  // With c known, d follows from its change across the interval and b from the piece having to
  // reach the next value. In the example above the first piece gets d = -0.5 and b = 1.5, which
  // gives 1 at h = 1.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double hi = h[i];
    const double ci = m_vC[i];
    const double cn = m_vC[i + 1];
    m_vD[i] = static_cast<float>((cn - ci) / (3.0 * hi));
    m_vB[i] = static_cast<float>((static_cast<double>(m_vY[i + 1]) - m_vY[i]) / hi -
                                 (2.0 * ci + cn) * hi / 3.0);
  }
  // The slope at the last knot, continued to its right.
  const double hl = h[n - 2];
  m_vD[n - 1] = 0.0f;
  m_vB[n - 1] = static_cast<float>(3.0 * m_vD[n - 2] * hl * hl + 2.0 * m_vC[n - 2] * hl +
                                   static_cast<double>(m_vB[n - 2]));
}

float CubicSpline::Evaluate(float x) const {
  const std::size_t n = m_vX.size();
  if (n == 0) return 0.0f;
  // Bisection for the first knot above x; i is the knot before it (0 when there is none).
  std::size_t lo = 0;
  std::size_t hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (x < m_vX[mid]) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // A knot itself belongs to the piece on its right, so h is 0 there and the stored value comes
  // back exactly, at the last knot too.
  const std::size_t i = lo > 0 ? lo - 1 : 0;
  const float h = x - m_vX[i];
  if (x < m_vX[0]) return m_vY[0] + m_vB[0] * h + m_fC0 * h * h;
  if (x > m_vX[n - 1]) return m_vY[n - 1] + m_vB[n - 1] * h + m_vC[n - 1] * h * h;
  return m_vY[i] + m_vB[i] * h + m_vC[i] * h * h + m_vD[i] * h * h * h;
}

int SplineInsertCount(int count, int insertCount) {
  if (count < 3) return 0;
  if (insertCount < 0) return 1;
  // The product is formed in 64 bits so that a large request is detected instead of overflowing
  // int. For 5 points and 2 inserts the total is 5 + 2 * 4 = 13.
  const long long total = count + static_cast<long long>(insertCount) * (count - 1);
  return total > std::numeric_limits<int>::max() ? 0 : static_cast<int>(total);
}

void SplineInsertPoints(const Vector2* points, int count, Vector2* out, int insertCount) {
  if (points == nullptr || out == nullptr || count < 2) return;
  if (insertCount < 0) {
    out[0] = points[count - 1];
    return;
  }
  const long long total = count + static_cast<long long>(insertCount) * (count - 1);
  if (total > std::numeric_limits<int>::max()) return;
  const PolylineSpline& spline = FitPolyline(points, count);
  const float parts = static_cast<float>(insertCount) + 1.0f;
  std::size_t o = 0;
  for (int i = 1; i < count; ++i) {
    const float t0 = spline.t[i - 1];
    const float t1 = spline.t[i];
    // j stops before the span's end, which the next span writes as its own start, so no joint
    // appears twice. With insertCount 1 the fractions are 0 and 0.5.
    for (int j = 0; j <= insertCount; ++j) {
      out[o++] = spline.At(t0 + (t1 - t0) * (static_cast<float>(j) / parts));
    }
  }
  out[o] = points[count - 1];
}

void SplineResample(const Vector2* points, int count, Vector2* out, int outCount) {
  if (points == nullptr || out == nullptr || count < 2 || outCount <= 0) return;
  // A single sample would make the divisor outCount - 1 zero below.
  if (outCount == 1) {
    out[0] = points[0];
    return;
  }
  const PolylineSpline& spline = FitPolyline(points, count);
  const float first = spline.First();
  const float range = spline.Last() - first;
  const float last = static_cast<float>(outCount - 1);
  for (int i = 0; i < outCount; ++i) {
    out[i] = spline.At(first + range * (static_cast<float>(i) / last));
  }
}

void SplineResampleAtFractions(const Vector2* points, int count, Vector2* out, int outCount,
                               const std::vector<float>& fractions) {
  // The list is used without clamping: a fraction below 0 or above 1 lands on the straight
  // continuation beyond the curve's end.
  if (outCount <= 0 || fractions.size() != static_cast<std::size_t>(outCount)) {
    SplineResample(points, count, out, outCount);
    return;
  }
  if (points == nullptr || out == nullptr || count < 2) return;
  const PolylineSpline& spline = FitPolyline(points, count);
  const float first = spline.First();
  const float range = spline.Last() - first;
  for (int i = 0; i < outCount; ++i) out[i] = spline.At(first + range * fractions[i]);
}

void SplineInteriorPoints(const Vector2* points, int count, Vector2* out, int outCount) {
  if (points == nullptr || out == nullptr || count < 2 || outCount <= 0) return;
  const PolylineSpline& spline = FitPolyline(points, count);
  const float first = spline.First();
  const float range = spline.Last() - first;
  // Dividing by outCount + 1 and starting at i = 1 leaves out both ends: 3 points over a range of
  // 8 fall at 2, 4 and 6.
  const float parts = static_cast<float>(outCount) + 1.0f;
  for (int i = 1; i <= outCount; ++i) {
    out[i - 1] = spline.At(first + range * (static_cast<float>(i) / parts));
  }
}

int CatmullRomSampleCount(int count, int stepsPerSpan) {
  return LVCore::CatmullRomCurve(nullptr, nullptr, count, stepsPerSpan, 0.0f);
}

void CatmullRomSample(const Vector2* points, int count, Vector2* out, int stepsPerSpan,
                      float tension) {
  if (points == nullptr || out == nullptr) return;
  if (CatmullRomSampleCount(count, stepsPerSpan) == 0) return;
  LVCore::SampleCardinalSpline(points, count, stepsPerSpan, tension, out);
}

void LagrangeChordSample(Vector2* points, int count, Vector2* out, int outCount) {
  if (points == nullptr || out == nullptr || count < 2 || outCount < 2) return;
  // The points array is passed as input and again as the place for the chord-frame points, so a
  // caller that still needs the originals must copy them first.
  LVCore::SampleChordLagrange(points, count, points, out, outCount);
}

}  // namespace ServiceEngine
