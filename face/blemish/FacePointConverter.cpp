/*
 * Rearranges face landmarks into a fixed list of 124 points and adds a forehead arc the 142-point
 * face does not carry. Convert first copies 107 points through a lookup table, then builds two
 * curves that meet at the top of the forehead and resamples each through ResampleCurve. With
 * enough extended landmarks the curves follow those; otherwise the top is extrapolated from points
 * already copied, so the copy has to come first. IsLayoutSkewed picks which of two extrapolations
 * is used.
 */
#include "face/blemish/FacePointConverter.h"

#include <cmath>

#include "core/CurveGeometry.h"

namespace ManualSpotless {

namespace {

using LVCore::Vector2;

// Source landmark of each output point before the forehead.
constexpr int kSourceOf[107] = {
    // outline
    109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141,
    // brows
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
    // eyes
    18, 19, 20, 21, 22, 23, 24, 25, 27, 35, 31, 40, 39, 38, 37, 36, 43, 42, 41, 49, 53, 45,
    // nose
    54, 59, 66, 56, 57, 62, 63, 64, 65, 58, 72, 71, 70, 69,
    // mouth
    73, 75, 76, 77, 78, 79, 80, 81, 83, 85, 87, 89, 91, 93, 96, 98, 100, 102, 104, 106};

// Also the number of copied points. Nine samples from 107 on end at 115, and eight from 116 on end
// at 123, which fills kOutputPoints exactly.
constexpr int kForeheadA = 107;  // samples 1-9 of curve A
constexpr int kForeheadB = 116;  // samples 1-8 of curve B
constexpr int kCurveSamples = 10;
constexpr int kSkewLimit = 45;

Vector2 Point(const float* p, int i) { return {p[2 * i], p[2 * i + 1]}; }
Vector2 Add(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Sub(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Scale(Vector2 a, float k) { return {a.x * k, a.y * k}; }
Vector2 Mid(Vector2 a, Vector2 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
float Length(Vector2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// Resamples `curve` and writes samples first..last to out from point `at` on.
void WriteSamples(const std::vector<Vector2>& curve, int first, int last, float* out, int at) {
  // ResampleCurve returns an empty list for an empty curve, so the curve must hold a point and
  // last must stay below kCurveSamples for the indexing to hold.
  const std::vector<Vector2> samples = FacePointConverter::ResampleCurve(curve, kCurveSamples);
  for (int k = first; k <= last; ++k, ++at) {
    out[2 * at] = samples[k].x;
    out[2 * at + 1] = samples[k].y;
  }
}

}  // namespace

int32_t FacePointConverter::Convert(const float* landmarks, int count, bool extended, float* out,
                                    int32_t& outCount) {
  if (landmarks == nullptr || out == nullptr || count < kFaceLandmarks) return -1;
  m_pLandmarks = landmarks;
  m_nCount = count;
  // A caller that asks for the extended layout but passes, say, 150 landmarks gets the estimated
  // forehead, not an error.
  m_bExtended = extended && count >= kExtendedLandmarks;

  // The output must not overlap the input: entry 0 is written from landmark 109, and entry 33
  // still needs the original landmark 0.
  for (int i = 0; i < kForeheadA; ++i) {
    out[2 * i] = landmarks[2 * kSourceOf[i]];
    out[2 * i + 1] = landmarks[2 * kSourceOf[i] + 1];
  }
  const Vector2 left = Point(out, 0);
  const Vector2 right = Point(out, 32);
  std::vector<Vector2> curveA;
  std::vector<Vector2> curveB;
  if (m_bExtended) {
    curveA = {left, Mid(Point(landmarks, 164), left)};
    // Landmark 153 closes curve A and opens curve B. Sample 0 of B is not written, so the shared
    // point appears once, as A's sample 9.
    for (int k = 164; k >= 153; --k) curveA.push_back(Point(landmarks, k));
    for (int k = 153; k >= 142; --k) curveB.push_back(Point(landmarks, k));
    curveB.push_back(right);
    curveB.push_back(Mid(Point(landmarks, 142), right));
  } else {
    const Vector2 mid = Mid(Point(out, 55), Point(out, 62));
    Vector2 top;
    if (IsLayoutSkewed(landmarks, kSkewLimit)) {
      const Vector2 base = Point(out, 16);
      // Extends the line from outline point 16 through the eye midpoint, with less reach in y.
      // Base (100, 400) and midpoint (110, 200) give (120, 40).
      top = {base.x + 2.0f * (mid.x - base.x), base.y + 1.8f * (mid.y - base.y)};
    } else {
      // Continues from nose point 82 through the eye midpoint by 1.757 times their distance: y 300
      // and 200 put the top at 24.3.
      top = Add(mid, Scale(Sub(mid, Point(out, 82)), 1.757f));
    }
    const Vector2 nose = Point(out, 73);
    const Vector2 lift = Scale(Sub(top, nose), 0.7f);
    // The middle control point gives the arc its bulge: a third of the way from the outline end to
    // the nose, then lifted by 0.7 of the nose-to-top vector. Left (0, 200), nose (90, 200) and
    // top (90, 0) give (30, 60).
    const Vector2 p1 = Add(Add(Scale(left, 2.0f / 3.0f), Scale(nose, 1.0f / 3.0f)), lift);
    const Vector2 p2 = Add(Add(Scale(right, 2.0f / 3.0f), Scale(nose, 1.0f / 3.0f)), lift);
    curveA = {left, p1, top};
    curveB = {top, p2, right};
  }
  WriteSamples(curveA, 1, 9, out, kForeheadA);
  WriteSamples(curveB, 1, 8, out, kForeheadB);
  outCount = kOutputPoints;
  return 0;
}

bool FacePointConverter::IsLayoutSkewed(const float* p, int limit) {
  auto x = [p](int i) { return p[2 * i]; };
  const Vector2 axis = Sub(Point(p, 59), Point(p, 66));
  const float a = std::fabs(std::atan2(axis.y, axis.x));
  // Within 0.2 rad of level or upright the layout tests are skipped. Coinciding points 59 and 66
  // give angle 0 and end here too.
  if (a < 0.2f || std::fabs(a - 1.57f) < 0.2f) return false;
  if (x(18) < x(109) || x(36) > x(141)) return true;
  if (x(89) < x(120) || x(89) > x(130) || x(63) < x(115) || x(64) < x(117) || x(70) > x(135) ||
      x(71) > x(133)) {
    return true;
  }
  const Vector2 m = Mid(Point(p, 39), Point(p, 21));
  const float dA = Length(Sub(Point(p, 141), m));
  const float dB = Length(Sub(Point(p, 109), m));
  // With limit 45, distances of 90 and 40 count as skewed because 90 > 2 * 40; above limit 70 they
  // would not, as 3.5 * 40 is 140.
  const float k = limit > 70 ? 3.5f : 2.0f;
  return dA > k * dB || dB > k * dA;
}

std::vector<Vector2> FacePointConverter::ResampleCurve(const std::vector<Vector2>& points, int n) {
  if (points.empty() || n < 1) return {};
  std::vector<Vector2> frame(points.size());
  std::vector<Vector2> samples(static_cast<std::size_t>(n));
  LVCore::SampleChordLagrange(points.data(), static_cast<int>(points.size()), frame.data(),
                              samples.data(), n);
  return samples;
}

}  // namespace ManualSpotless
