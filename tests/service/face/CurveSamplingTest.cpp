// The natural cubic spline (exact coefficients, straight continuation, interval search,
// coincident knots), the spline samplers through polylines, the cardinal-spline sampler and
// the Lagrange chord sampler, the last two also against the core routines they share.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "core/CurveGeometry.h"
#include "service/face/CurveSampling.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::CubicSpline;

// Tests curve samplers that write into arrays sized by the caller, against hand-worked values, a
// reference written out here and the LVCore routines. Count functions tell how many points a
// sampler writes; many outputs are prefilled with kSentinel, some with a spare slot, so that
// missed and extra writes both show. The spline samplers refit a spline kept for each thread, and
// the Lagrange sampler overwrites its input, so both behaviours have checks of their own. Exact
// comparison is used where a control point or another run must be reproduced, tolerances where
// values are computed.
const Vector2 kSentinel(-777.0f, -777.0f);

// Exact comparison is right here, since an untouched slot still holds the very bits copied from
// kSentinel.
bool IsSentinel(const Vector2& p) { return p.x == kSentinel.x && p.y == kSentinel.y; }

// Catches both NaN and infinity, the usual results of dividing by a zero-length span.
bool Finite(const Vector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Compares without tolerance. A NaN on either side also fails, because it equals nothing.
void ExpectSame(const Vector2& a, const Vector2& b, const char* what) {
  EXPECT_EQ(a.x, b.x) << what;
  EXPECT_EQ(a.y, b.y) << what;
}

// --- CubicSpline ---------------------------------------------------------------------------

TEST(CurveSamplingTest, SplineThroughThreePointsHasTheNaturalCoefficients) {
  // Knots 0, 1, 2, values 0, 1, 0: c1 = -1.5, b0 = 1.5, d0 = -0.5, and the end slopes are
  // +1.5 and -1.5, so f(0.5) = 0.6875 and the straight continuations give f(-1) = f(3) = -1.5.
  CubicSpline s;
  // The second piece starts at knot 1 with slope 1.5 - 3 * 0.5 = 0, c = -1.5 and d = 0.5, so
  // f(1.5) = 1 - 0.375 + 0.0625 = 0.6875, the mirror of f(0.5).
  s.SetPoints({0.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 0.0f});
  EXPECT_FLOAT_EQ(s.Evaluate(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(s.Evaluate(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(s.Evaluate(2.0f), 0.0f);
  EXPECT_NEAR(s.Evaluate(0.5f), 0.6875f, 1e-6);
  EXPECT_NEAR(s.Evaluate(1.5f), 0.6875f, 1e-6);
  EXPECT_NEAR(s.Evaluate(-1.0f), -1.5f, 1e-6);
  EXPECT_NEAR(s.Evaluate(3.0f), -1.5f, 1e-6);
}

TEST(CurveSamplingTest, SplineContinuesStraightWithItsEndSlopesBeyondBothEnds) {
  CubicSpline s;
  s.SetPoints({0.0f, 1.0f, 3.0f, 4.5f}, {2.0f, -1.0f, 4.0f, 3.0f});
  // The end slopes are estimated over this short step inside the curve. Dividing by 0.001
  // magnifies float rounding a thousandfold, hence the loose 0.02 in the slope checks below.
  const float e = 1e-3f;
  const float endSlope = (s.Evaluate(4.5f) - s.Evaluate(4.5f - e)) / e;
  const float startSlope = (s.Evaluate(e) - s.Evaluate(0.0f)) / e;
  for (float step : {0.5f, 1.0f, 7.0f}) {
    SCOPED_TRACE(step);
    // Straight: equal steps give equal rises (no quadratic term left of the first knot).
    EXPECT_NEAR(s.Evaluate(4.5f + 2 * step) - s.Evaluate(4.5f + step),
                s.Evaluate(4.5f + step) - s.Evaluate(4.5f), 1e-3 * step);
    // The same test on the left, where the steps run towards smaller x and the rises are compared
    // in that direction.
    EXPECT_NEAR(s.Evaluate(-2 * step) - s.Evaluate(-step), s.Evaluate(-step) - s.Evaluate(0.0f),
                1e-3 * step);
    // With the slope the curve has at the knot.
    EXPECT_NEAR((s.Evaluate(4.5f + step) - s.Evaluate(4.5f)) / step, endSlope, 0.02);
    EXPECT_NEAR((s.Evaluate(0.0f) - s.Evaluate(-step)) / step, startSlope, 0.02);
  }
}

TEST(CurveSamplingTest, SplineFindsTheRightIntervalAmongManyKnots) {
  // Uneven knots over a sine: each knot reads back exactly and each midpoint lies near the
  // sine, which a piece taken from a neighbouring interval would not.
  std::vector<float> x;
  std::vector<float> y;
  float k = 0.0f;
  for (int i = 0; i < 41; ++i) {
    x.push_back(k);
    y.push_back(std::sin(k));
    // Steps of 0.05 and 0.2 are mixed so that an interval cannot be found by dividing by a fixed
    // width. The 41 knots run from 0 to about 5.9, almost a full period of the sine.
    k += (i % 3 == 0) ? 0.05f : 0.2f;
  }
  CubicSpline s;
  s.SetPoints(x, y);
  ASSERT_FALSE(x.empty());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // At a knot the piece must return the stored value, whichever of the two adjoining intervals
    // the search picks.
    EXPECT_FLOAT_EQ(s.Evaluate(x[i]), y[i]) << i;
    if (i + 1 < x.size()) {
      const float mid = 0.5f * (x[i] + x[i + 1]);
      EXPECT_NEAR(s.Evaluate(mid), std::sin(mid), 2e-3) << i;
    }
  }
}

// Goes through no knots, one knot, repeated knots and lists of unequal length. All must give a
// usable number and not a NaN.
TEST(CurveSamplingTest, SplineDegenerateInputsGiveFiniteValues) {
  CubicSpline empty;
  // An unfitted spline evaluates to 0 everywhere it is asked, so callers need no check of their
  // own.
  EXPECT_EQ(empty.Evaluate(1.0f), 0.0f);

  CubicSpline single;
  single.SetPoints({2.0f}, {5.0f});
  // One knot gives no slope, so the curve is the constant 5 on both sides of it.
  EXPECT_EQ(single.Evaluate(-3.0f), 5.0f);
  EXPECT_EQ(single.Evaluate(9.0f), 5.0f);

  // Repeated knots get a tiny interval instead of a division by zero.
  CubicSpline repeated;
  // Knots 1 and 2 both appear twice with equal values, once inside the curve and once at its end,
  // where the last slope is taken.
  repeated.SetPoints({0.0f, 1.0f, 1.0f, 2.0f, 2.0f}, {0.0f, 1.0f, 1.0f, 0.0f, 0.0f});
  for (float at : {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f}) {
    EXPECT_TRUE(std::isfinite(repeated.Evaluate(at))) << at;
  }
  EXPECT_NEAR(repeated.Evaluate(1.0f), 1.0f, 1e-4);
  EXPECT_NEAR(repeated.Evaluate(0.0f), 0.0f, 1e-6);

  lvtest::LogCapture log;
  CubicSpline mismatched;
  // Both values are 1, so the 0 read back shows that nothing was fitted, not even from the two
  // pairs that do match.
  mismatched.SetPoints({0.0f, 1.0f, 2.0f}, {1.0f, 1.0f});
  EXPECT_EQ(mismatched.Evaluate(1.0f), 0.0f);
  EXPECT_TRUE(log.Contains("CubicSpline::SetPoints::3 knots but 2 values"));
}

// --- Spline samplers -----------------------------------------------------------------------

TEST(CurveSamplingTest, InsertPointsGivesSpanStartsInsertedPointsAndTheExactLastPoint) {
  const Vector2 points[3] = {{10.0f, 20.0f}, {30.0f, 5.0f}, {47.3f, 31.9f}};
  // Two spans each give their start and 2 inserted points, and the last point is added once: 2 *
  // (2 + 1) + 1 = 7.
  EXPECT_EQ(ServiceEngine::SplineInsertCount(3, 2), 7);
  // One slot more than the count, so that a write past the end is seen.
  std::vector<Vector2> out(8, kSentinel);
  ServiceEngine::SplineInsertPoints(points, 3, out.data(), 2);
  ExpectSame(out[0], points[0], "first");
  // Span k starts at index k * (insertCount + 1), so the second begins at 3. Control points must
  // come through exactly, without a tolerance.
  ExpectSame(out[3], points[1], "start of the second span");
  ExpectSame(out[6], points[2], "last");
  EXPECT_TRUE(IsSentinel(out[7]));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(Finite(out[i])) << i;

  // A negative insertCount writes only the last point.
  std::vector<Vector2> last(2, kSentinel);
  // insertCount + 1 is taken as no less than 0, so both spans are empty and the count is 1.
  ServiceEngine::SplineInsertPoints(points, 3, last.data(), -3);
  ExpectSame(last[0], points[2], "only point");
  EXPECT_TRUE(IsSentinel(last[1]));
}

// The count is (count - 1) * (insert + 1) + 1, and 0 below three points or when the result does
// not fit an int.
TEST(CurveSamplingTest, InsertCountTable) {
  struct Case {
    int count;
    int insert;
    int want;
  };
  // {5, 3} gives 4 * 4 + 1 = 17. {3, 2000000000} would need 2 * 2000000001 + 1 = 4000000003,
  // beyond the largest int, so it gives 0 and not a wrapped number.
  const Case cases[] = {{3, 2, 7},  {2, 5, 0},  {0, 1, 0},       {9, 0, 9},         {5, 3, 17},
                        {3, -1, 1}, {3, -7, 1}, {4, 1000, 3004}, {3, 2000000000, 0}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    EXPECT_EQ(ServiceEngine::SplineInsertCount(c.count, c.insert), c.want)
        << c.count << ", " << c.insert;
  }
}

// On a straight, evenly spaced line the spline is the line itself, so each sampler's choice of
// positions can be read directly as fractions of the length.
TEST(CurveSamplingTest, CollinearEvenlySpacedPointsSampleOnTheirLineEvenly) {
  const Vector2 points[3] = {{1.0f, 2.0f}, {4.0f, 6.0f}, {7.0f, 10.0f}};  // spans of length 5
  // Turns a fraction f into the point (1 + 6f, 2 + 8f). The size check comes first, as the loop
  // indexes both lists together; a failing ASSERT leaves the lambda alone.
  auto onLine = [&](const std::vector<Vector2>& got, const std::vector<float>& fractions) {
    ASSERT_EQ(got.size(), fractions.size());
    ASSERT_FALSE(got.empty());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, 1.0f + 6.0f * fractions[i], 1e-4) << i;
      EXPECT_NEAR(got[i].y, 2.0f + 8.0f * fractions[i], 1e-4) << i;
    }
  };
  {
    SCOPED_TRACE("insert");
    std::vector<Vector2> out(9);
    ServiceEngine::SplineInsertPoints(points, 3, out.data(), 3);
    onLine(out, {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1});
  }
  {
    SCOPED_TRACE("resample");
    std::vector<Vector2> out(5);
    // Both ends are included, so 5 samples make 4 steps of 0.25.
    ServiceEngine::SplineResample(points, 3, out.data(), 5);
    onLine(out, {0, 0.25f, 0.5f, 0.75f, 1});
  }
  {
    SCOPED_TRACE("interior");
    std::vector<Vector2> out(3);
    // The ends are left out, so 3 points cut the line into 4 parts and the first lies at 0.25.
    ServiceEngine::SplineInteriorPoints(points, 3, out.data(), 3);
    onLine(out, {0.25f, 0.5f, 0.75f});
  }
  {
    SCOPED_TRACE("fractions, in list order");
    // Deliberately unsorted: each output must stay at the index of its fraction, with no sorting
    // on the way.
    const std::vector<float> fractions = {0.9f, 0.1f, 0.5f, 0.0f};
    std::vector<Vector2> out(4);
    ServiceEngine::SplineResampleAtFractions(points, 3, out.data(), 4, fractions);
    onLine(out, fractions);
  }
}

TEST(CurveSamplingTest, ResampleIncludesBothEndsAndFallsBackFromWrongFractionLists) {
  const Vector2 points[4] = {{0.0f, 0.0f}, {3.0f, 4.0f}, {9.0f, 4.5f}, {11.0f, -2.0f}};
  std::vector<Vector2> even(7);
  ServiceEngine::SplineResample(points, 4, even.data(), 7);
  ExpectSame(even[0], points[0], "first");
  // A small tolerance, since the last sample is evaluated on the spline and not copied from the
  // input as SplineInsertPoints does.
  EXPECT_NEAR(even[6].x, points[3].x, 1e-5);
  EXPECT_NEAR(even[6].y, points[3].y, 1e-5);

  // Six fractions for seven samples: even spacing.
  std::vector<Vector2> fallback(7, kSentinel);
  // The fallback list would give other positions, so equality with the even samples, bit for bit,
  // shows that the whole list was ignored and not partly used.
  ServiceEngine::SplineResampleAtFractions(points, 4, fallback.data(), 7,
                                           {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  for (int i = 0; i < 7; ++i) ExpectSame(fallback[i], even[i], "fallback");

  // The interior points of n + 1 parts are the even resampling into n + 2 without its ends.
  std::vector<Vector2> interior(5);
  ServiceEngine::SplineInteriorPoints(points, 4, interior.data(), 5);
  for (int i = 0; i < 5; ++i) {
    // Five interior points lie at 1/6 to 5/6, and even[i + 1] of the seven samples lies at (i + 1)
    // / 6.
    EXPECT_NEAR(interior[i].x, even[i + 1].x, 1e-4) << i;
    EXPECT_NEAR(interior[i].y, even[i + 1].y, 1e-4) << i;
  }
}

// Each refusal must leave the output as it was, so a caller that ignores bad counts keeps its
// earlier points.
TEST(CurveSamplingTest, SamplersWriteNothingForNoSamplesOrBadArguments) {
  const Vector2 points[3] = {{0.0f, 0.0f}, {3.0f, 4.0f}, {9.0f, 4.5f}};
  std::vector<Vector2> out(3, kSentinel);
  // The output is not refilled between groups, so a stray write also shows in the later checks.
  // The text names the group where it was first noticed.
  auto untouched = [&](const char* what) {
    for (const Vector2& p : out) EXPECT_TRUE(IsSentinel(p)) << what;
  };
  ServiceEngine::SplineResample(points, 3, out.data(), 0);
  ServiceEngine::SplineResample(points, 3, out.data(), -2);
  untouched("resample");
  ServiceEngine::SplineResampleAtFractions(points, 3, out.data(), 0, {});
  ServiceEngine::SplineResampleAtFractions(points, 3, out.data(), -1, {0.5f});
  untouched("fractions");
  ServiceEngine::SplineInteriorPoints(points, 3, out.data(), 0);
  untouched("interior");
  ServiceEngine::SplineResample(nullptr, 3, out.data(), 3);
  ServiceEngine::SplineInsertPoints(nullptr, 3, out.data(), 1);
  // One point has no span and therefore no curve to sample.
  ServiceEngine::SplineInsertPoints(points, 1, out.data(), 1);
  ServiceEngine::SplineInteriorPoints(points, 0, out.data(), 2);
  untouched("null or too few points");
  ServiceEngine::SplineResample(points, 3, nullptr, 3);  // must not crash

  // A single sample is the first point.
  ServiceEngine::SplineResample(points, 3, out.data(), 1);
  ExpectSame(out[0], points[0], "single sample");
  EXPECT_TRUE(IsSentinel(out[1]));
}

// Repeated points make spans of length zero. They must still take up their slots, or every later
// index would shift for the caller.
TEST(CurveSamplingTest, CoincidentConsecutivePointsKeepCountsAndStayFinite) {
  // An eye outline whose corner was reported twice, and a fully collapsed one.
  const Vector2 repeated[5] = {{10, 10}, {20, 6}, {20, 6}, {30, 10}, {30, 10}};
  const Vector2 collapsed[3] = {{5, 5}, {5, 5}, {5, 5}};

  // 4 spans * 2 + 1 = 9 slots, the same as for five distinct points.
  std::vector<Vector2> inserted(ServiceEngine::SplineInsertCount(5, 1), kSentinel);
  ASSERT_EQ(inserted.size(), 9u);
  ServiceEngine::SplineInsertPoints(repeated, 5, inserted.data(), 1);
  for (std::size_t i = 0; i < inserted.size(); ++i) {
    EXPECT_TRUE(Finite(inserted[i])) << i;
    // A sentinel is itself finite, so this second check is needed to prove that the slot was
    // written.
    EXPECT_FALSE(IsSentinel(inserted[i])) << i;
  }
  // The zero-length spans stay on their point.
  EXPECT_NEAR(inserted[3].x, 20.0f, 1e-3);
  // Index 3 is the point inserted into span 1, between the two copies of (20, 6).
  EXPECT_NEAR(inserted[3].y, 6.0f, 1e-3);
  ExpectSame(inserted[8], repeated[4], "last");

  std::vector<Vector2> even(7, kSentinel);
  ServiceEngine::SplineResample(repeated, 5, even.data(), 7);
  std::vector<Vector2> interior(4, kSentinel);
  // Here the total length is zero as well, so each of the four interior points must fall back on
  // (5, 5).
  ServiceEngine::SplineInteriorPoints(collapsed, 3, interior.data(), 4);
  for (const Vector2& p : even) EXPECT_TRUE(Finite(p) && !IsSentinel(p));
  for (const Vector2& p : interior) {
    EXPECT_NEAR(p.x, 5.0f, 1e-4);
    EXPECT_NEAR(p.y, 5.0f, 1e-4);
  }
}

// --- Catmull-Rom ---------------------------------------------------------------------------

// The cardinal spline written out span by span, with the end tangents P1 - P0 and
// P[n-1] - P[n-2].
std::vector<Vector2> CardinalReference(const std::vector<Vector2>& p, int steps, float tension) {
  const int n = static_cast<int>(p.size());
  // The difference of the two neighbours, with the index held at either end: for k = 0 it is P1 -
  // P0, inside it is P[k + 1] - P[k - 1].
  auto tangent = [&](int k) {
    const int a = k == n - 1 ? n - 1 : k + 1;
    const int b = k == 0 ? 0 : k - 1;
    return Vector2(p[a].x - p[b].x, p[a].y - p[b].y);
  };
  // The first point is written once and every span then adds its samples from w = 1, so shared
  // control points are not doubled. The total is (n - 1) * steps + 1.
  std::vector<Vector2> out = {p[0]};
  for (int k = 0; k + 1 < n; ++k) {
    const Vector2 t0 = tangent(k);
    const Vector2 t1 = tangent(k + 1);
    for (int w = 1; w <= steps; ++w) {
      const double u = static_cast<double>(w) / steps;
      // Hermite weights. At u = 1 they are h00 = 0, h01 = 1, h10 = 0 and h11 = 0, so each span
      // ends on its control point whatever the tension.
      const double h00 = 2 * u * u * u - 3 * u * u + 1, h01 = 3 * u * u - 2 * u * u * u;
      const double h10 = u * u * u - 2 * u * u + u, h11 = u * u * u - u * u;
      out.emplace_back(
          static_cast<float>(h00 * p[k].x + h01 * p[k + 1].x + tension * (h10 * t0.x + h11 * t1.x)),
          static_cast<float>(h00 * p[k].y + h01 * p[k + 1].y +
                             tension * (h10 * t0.y + h11 * t1.y)));
    }
  }
  return out;
}

TEST(CurveSamplingTest, CatmullRomOfFourPointsWithFiveStepsEndsSpansOnTheControls) {
  const std::vector<Vector2> p = {{0, 0}, {10, 8}, {25, 3}, {31, 17}};
  // 3 spans * 5 steps + 1 = 16 samples, and control point k lands at index 5 * k.
  const int count = ServiceEngine::CatmullRomSampleCount(4, 5);
  ASSERT_EQ(count, 16);
  std::vector<Vector2> out(17, kSentinel);
  ServiceEngine::CatmullRomSample(p.data(), 4, out.data(), 5, 0.5f);
  // Exact equality: the span ends must be the control points themselves, without rounding from the
  // weights.
  ExpectSame(out[0], p[0], "1st");
  ExpectSame(out[5], p[1], "6th");
  ExpectSame(out[10], p[2], "11th");
  ExpectSame(out[15], p[3], "16th");
  EXPECT_TRUE(IsSentinel(out[16]));
}

TEST(CurveSamplingTest, CatmullRomFollowsTheTangentsAndTensionOfTheReference) {
  const std::vector<Vector2> p = {{0, 0}, {10, 8}, {25, 3}, {31, 17}, {40, 2}, {41, 30}};
  // Tension 0 removes the tangents and leaves points on the straight chords; 1.3 overshoots the
  // usual 0.5. One step per span returns the control points alone.
  for (float tension : {0.5f, 0.0f, 1.3f}) {
    for (int steps : {1, 4, 7}) {
      SCOPED_TRACE(testing::Message() << "tension " << tension << ", steps " << steps);
      const std::vector<Vector2> want = CardinalReference(p, steps, tension);
      std::vector<Vector2> out(ServiceEngine::CatmullRomSampleCount(6, steps));
      ASSERT_EQ(out.size(), want.size());
      ServiceEngine::CatmullRomSample(p.data(), 6, out.data(), steps, tension);
      for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i].x, want[i].x, 1e-4) << i;
        EXPECT_NEAR(out[i].y, want[i].y, 1e-4) << i;
      }
    }
  }
}

// Equality without tolerance holds the two implementations to the same order of arithmetic. A
// harmless-looking rewrite of one expression in either can break it.
TEST(CurveSamplingTest, CatmullRomMatchesTheCoreCurveBitForBit) {
  std::vector<Vector2> p;
  std::vector<LVCore::CurvePoint> q;
  for (int i = 0; i < 9; ++i) {
    // The growing spacing and the sine keep the points off any line or regular grid, where
    // differences in rounding might cancel.
    const float x = 3.7f * i + 0.11f * i * i;
    const float y = std::sin(0.9f * i) * 12.3f;
    p.emplace_back(x, y);
    q.emplace_back(x, y);
  }
  const int count = ServiceEngine::CatmullRomSampleCount(9, 6);
  ASSERT_EQ(count, 49);
  std::vector<Vector2> out(count);
  std::vector<LVCore::CurvePoint> ref(count);
  ServiceEngine::CatmullRomSample(p.data(), 9, out.data(), 6, 0.37f);
  // The core routine returns how many points it wrote, so the comparison below cannot read
  // unwritten entries.
  ASSERT_EQ(LVCore::CatmullRomCurve(ref.data(), q.data(), 9, 6, 0.37f), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(out[i].x, ref[i].x) << i;
    EXPECT_EQ(out[i].y, ref[i].y) << i;
  }
}

TEST(CurveSamplingTest, CatmullRomRefusesTooFewPointsOrSteps) {
  struct Case {
    int count;
    int steps;
    int want;
  };
  // At least four points and one step are needed. {5, 1} gives 4 * 1 + 1 = 5, while {4,
  // 1000000000} would need 3000000001, more than an int holds, and is refused with 0.
  const Case cases[] = {{4, 5, 16}, {3, 5, 0}, {0, 5, 0},         {4, 0, 0},
                        {4, -2, 0}, {5, 1, 5}, {4, 1000000000, 0}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const std::vector<Vector2> p = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " points, " << c.steps << " steps");
    EXPECT_EQ(ServiceEngine::CatmullRomSampleCount(c.count, c.steps), c.want);
    // A count of 0 must also mean that the sampler writes nothing, since a caller would have
    // reserved no room.
    if (c.want == 0) {
      std::vector<Vector2> out(4, kSentinel);
      ServiceEngine::CatmullRomSample(p.data(), c.count, out.data(), c.steps, 0.5f);
      for (const Vector2& o : out) EXPECT_TRUE(IsSentinel(o));
    }
  }
  std::vector<Vector2> out(16, kSentinel);
  ServiceEngine::CatmullRomSample(nullptr, 4, out.data(), 5, 0.5f);
  EXPECT_TRUE(IsSentinel(out[0]));
  ServiceEngine::CatmullRomSample(p.data(), 4, nullptr, 5, 0.5f);  // must not crash
}

// --- Lagrange chord sampling ---------------------------------------------------------------

TEST(CurveSamplingTest, LagrangeRewritesItsInputIntoTheChordFrame) {
  // The chord runs along +y, so the chord frame turns the points a quarter.
  std::vector<Vector2> p = {{2, 1}, {-3, 6}, {2, 11}};
  std::vector<Vector2> out(5, kSentinel);
  ServiceEngine::LagrangeChordSample(p.data(), 3, out.data(), 5);
  const float frame[3][2] = {{0, 0}, {5, 5}, {10, 0}};
  for (int i = 0; i < 3; ++i) {
    // The input array is overwritten with these frame coordinates, so a caller that still needs
    // the original points must keep a copy.
    EXPECT_NEAR(p[i].x, frame[i][0], 1e-5) << i;
    EXPECT_NEAR(p[i].y, frame[i][1], 1e-5) << i;
  }
  EXPECT_EQ(p[0].x, 0.0f);
  EXPECT_EQ(p[0].y, 0.0f);
  // The parabola through the original points, sampled evenly along the chord.
  const float want[5][2] = {{2, 1}, {-1.75f, 3.5f}, {-3, 6}, {-1.75f, 8.5f}, {2, 11}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(out[i].x, want[i][0], 1e-4) << i;
    EXPECT_NEAR(out[i].y, want[i][1], 1e-4) << i;
  }
}

TEST(CurveSamplingTest, LagrangeMatchesTheCoreResampleBitForBit) {
  const std::vector<LVCore::CurvePoint> q = {
      {4.1f, 7.3f}, {9.9f, 2.2f}, {13.5f, 6.1f}, {21.7f, 9.8f}};
  std::vector<Vector2> p;
  // The sampler gets its own copy of the points, because it rewrites them while the core routine
  // reads q.
  for (const LVCore::CurvePoint& c : q) p.emplace_back(c.x, c.y);
  std::vector<LVCore::CurvePoint> ref;
  // ResampleCurve sizes its result itself, so the size is checked before the indexed comparison.
  LVCore::ResampleCurve(q, ref, 13);
  ASSERT_EQ(ref.size(), 13u);
  std::vector<Vector2> out(13);
  ServiceEngine::LagrangeChordSample(p.data(), 4, out.data(), 13);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(out[i].x, ref[i].x) << i;
    EXPECT_EQ(out[i].y, ref[i].y) << i;
  }
}

TEST(CurveSamplingTest, LagrangeFloorsTheChordAndTheDenominators) {
  {
    SCOPED_TRACE("ends 0.0005 apart: the chord direction is divided by 0.001, not its length");
    std::vector<Vector2> p = {{1, 1}, {1.0002f, 3}, {1.0005f, 1}};
    std::vector<Vector2> out(3);
    ServiceEngine::LagrangeChordSample(p.data(), 3, out.data(), 3);
    // The direction is 0.0005 / 0.001 = 0.5 long and not a unit vector, so the last point lands at
    // 0.00025 along the chord instead of 0.0005.
    EXPECT_NEAR(p[2].x, 0.0005f * 0.5f, 1e-6);
    EXPECT_TRUE(Finite(out[1]));
  }
  {
    SCOPED_TRACE("coincident ends: every sample on the first point");
    std::vector<Vector2> p = {{3, 4}, {8, 9}, {3, 4}};
    std::vector<Vector2> out(4);
    // With no distance between the ends the direction is zero, so going back from the chord frame
    // adds nothing to the first point. This holds exactly, and the outlying middle point has no
    // influence.
    ServiceEngine::LagrangeChordSample(p.data(), 3, out.data(), 4);
    for (const Vector2& o : out) {
      EXPECT_EQ(o.x, 3.0f);
      EXPECT_EQ(o.y, 4.0f);
    }
  }
  {
    // Points 0 and 1 share chord x 0, so the denominator 0 becomes 0.0001 and the middle
    // sample is 1 * (1 / 0.0001) * ((1 - 2) / (0 - 2)) = 5000 across the chord.
    SCOPED_TRACE("equal chord x: denominators floored at 0.0001");
    std::vector<Vector2> p = {{0, 0}, {0, 1}, {2, 0}};
    std::vector<Vector2> out(3);
    ServiceEngine::LagrangeChordSample(p.data(), 3, out.data(), 3);
    // The position along the chord stays correct, halfway between 0 and 2; the large value appears
    // across it alone.
    EXPECT_NEAR(out[1].x, 1.0f, 1e-3);
    EXPECT_NEAR(out[1].y, 5000.0f, 1.0);
  }
}

TEST(CurveSamplingTest, LagrangeTouchesNothingWithoutPointsOrSamples) {
  struct Case {
    int count;
    int outCount;
  };
  // Two points and two samples are the least accepted: one point has no chord, and one sample has
  // no even step along it.
  const Case cases[] = {{1, 5}, {0, 5}, {-1, 5}, {3, 1}, {3, 0}, {3, -4}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " points, " << c.outCount << " samples");
    // Built anew for each case because a sampler that went ahead would rewrite the points.
    std::vector<Vector2> p = {{5, 6}, {7, 9}, {11, 6}};
    std::vector<Vector2> out(5, kSentinel);
    ServiceEngine::LagrangeChordSample(p.data(), c.count, out.data(), c.outCount);
    // The arguments have to be checked before the in-place rewrite, or a refused call would still
    // spoil the caller's points.
    EXPECT_EQ(p[0].x, 5.0f);
    EXPECT_EQ(p[1].y, 9.0f);
    for (const Vector2& o : out) EXPECT_TRUE(IsSentinel(o));
  }
  std::vector<Vector2> p = {{5, 6}, {7, 9}, {11, 6}};
  ServiceEngine::LagrangeChordSample(p.data(), 3, nullptr, 5);
  EXPECT_EQ(p[0].x, 5.0f);
  std::vector<Vector2> out(5, kSentinel);
  ServiceEngine::LagrangeChordSample(nullptr, 3, out.data(), 5);
  EXPECT_TRUE(IsSentinel(out[0]));
}


// The samplers refit one kept spline per thread: a short curve after a long one, and a refit
// of the same spline object, must sample bit for bit as a fit on a fresh thread does.
TEST(CurveSamplingTest, RefittingAfterALongerCurveSamplesAsAFreshFit) {
  std::vector<LVCore::Vector2> longCurve;
  for (int i = 0; i < 40; ++i) {
    longCurve.emplace_back(3.0f * i, 20.0f * std::sin(0.3f * i));
  }
  const std::vector<LVCore::Vector2> shortCurve = {{0, 0}, {4, 7}, {9, 5}, {15, 11}};
  const int kSamples = 9;
  auto sampleShort = [&] {
    // Resampling fills 0 to 8, then the four interior points go to 6 to 9, over its last three.
    // The ten slots thus end up with results from both samplers.
    std::vector<LVCore::Vector2> out(kSamples + 1);
    ServiceEngine::SplineResample(shortCurve.data(), 4, out.data(), kSamples);
    ServiceEngine::SplineInteriorPoints(shortCurve.data(), 4, out.data() + kSamples - 3, 4);
    return out;
  };
  std::vector<LVCore::Vector2> fresh;
  // A new thread has a spline that was not fitted before. Joining at once makes fresh complete
  // before it is read here.
  std::thread([&] { fresh = sampleShort(); }).join();
  std::vector<LVCore::Vector2> scratch(200);
  // Leaves this thread's spline holding the 40-point curve. It writes 39 * 4 + 1 = 157 points,
  // which fit in the 200 slots.
  ServiceEngine::SplineInsertPoints(longCurve.data(), 40, scratch.data(), 3);
  const std::vector<LVCore::Vector2> reused = sampleShort();
  ASSERT_EQ(reused.size(), fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_EQ(reused[i].x, fresh[i].x) << i;
    EXPECT_EQ(reused[i].y, fresh[i].y) << i;
  }

  ServiceEngine::CubicSpline refit;
  ServiceEngine::CubicSpline first;
  std::vector<float> x(40), y(40);
  for (int i = 0; i < 40; ++i) x[i] = static_cast<float>(i), y[i] = std::cos(0.2f * i);
  // The longer fit comes first, so that knots or coefficients left beyond the four new ones would
  // change the second result.
  refit.SetPoints(x, y);
  const std::vector<float> sx = {0.0f, 1.0f, 2.5f, 4.0f};
  const std::vector<float> sy = {1.0f, -2.0f, 0.5f, 3.0f};
  refit.SetPoints(sx, sy);
  first.SetPoints(sx, sy);
  // Quarter steps are exact in binary, so t reaches 5 without drift. The range goes one unit past
  // both end knots, where leftover knots of the longer curve would show.
  for (float t = -1.0f; t <= 5.0f; t += 0.25f) EXPECT_EQ(refit.Evaluate(t), first.Evaluate(t)) << t;
}

}  // namespace
