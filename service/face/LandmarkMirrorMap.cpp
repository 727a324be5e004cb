#include "service/face/LandmarkMirrorMap.h"

#include "service/face/CurveSampling.h"
#include "service/face/FacePointExtender.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

// Spline points inserted in every span of a lip curve.
constexpr int kLipInsertCount = 2;

// Dense points of the nose-to-lip curve and of the lower chin curve (with its two ends, the
// cheek closing points beside the mouth corners).
constexpr int kNoseToLipFirst = 108;
constexpr int kNoseToLipCount = 7;
constexpr int kChinCurveRightEnd = 210;
constexpr int kChinCurveLeftEnd = 190;
constexpr int kChinCurveInnerFirst = 218;  // 218..224 run left to right
constexpr int kChinCurveInnerCount = 7;

constexpr int kJawLandmarks[] = {133, 131, 129, 127, 125, 123, 121, 119, 117};
constexpr int kNoseBaseLandmarks[] = {63, 64, 65, 58, 72, 71, 70};

// Samples the spline through the landmarks with the given indices; keepEnds false drops the
// first and the last sample (corners already in the list). Returns the points written.
template <int N>
int AppendLipCurve(const Vector2* landmarks, const int (&indices)[N], bool keepEnds, Vector2* out) {
  Vector2 control[N];
  for (int i = 0; i < N; ++i) control[i] = landmarks[indices[i]];
  constexpr int kSamples = N + kLipInsertCount * (N - 1);
  Vector2 samples[kSamples];
  SplineInsertPoints(control, N, samples, kLipInsertCount);
  const int first = keepEnds ? 0 : 1;
  const int last = keepEnds ? kSamples : kSamples - 1;
  for (int i = first; i < last; ++i) out[i - first] = samples[i];
  return last - first;
}

constexpr int kUpperOuter[] = {73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83};
constexpr int kLowerOuter[] = {83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 73};
constexpr int kUpperInner[] = {95, 96, 97, 98, 99, 100, 101};
constexpr int kLowerInner[] = {101, 102, 103, 104, 105, 106, 95};

}  // namespace

std::map<int, int> BuildMirrorMap(int type) {
  std::map<int, int> pairs;
  if (type != 2 && type != 3) return pairs;
  // Each run's image-left half onto its image-right half, mirrored about the run's centre.
  for (int k = 0; k <= 14; ++k) pairs[k] = 30 - k;
  for (int k = 49; k <= 65; ++k) pairs[k] = 96 - k;
  for (int k = 66; k <= 74; ++k) pairs[k] = 150 - k;
  for (int k = 94; k <= 101; ++k) pairs[k] = 186 - k;
  const int single[][2] = {{102, 108}, {103, 107}, {104, 106}, {116, 110}, {115, 111},
                           {114, 112}, {117, 109}, {118, 124}, {119, 123}, {120, 122},
                           {133, 125}, {132, 126}, {131, 127}, {130, 128}};
  for (const auto& pair : single) pairs[pair[0]] = pair[1];
  if (type == 3) return pairs;
  std::map<int, int> inverse;
  for (const auto& [source, target] : pairs) inverse[target] = source;
  return inverse;
}

bool BuildLipOutline(const Vector2* landmarks, int landmarkCount, const Vector2* densePoints,
                     int densePointCount, Vector2* out, int capacity, int& count) {
  if (landmarks == nullptr || densePoints == nullptr || out == nullptr ||
      landmarkCount != kFaceLandmarkCount || densePointCount != kMeshPointCount || count < 0 ||
      capacity < 0 || count > capacity - kLipOutlinePointCount) {
    return false;
  }
  Vector2* p = out + count;
  int n = 0;
  n += AppendLipCurve(landmarks, kUpperOuter, true, p + n);
  n += AppendLipCurve(landmarks, kLowerOuter, false, p + n);
  n += AppendLipCurve(landmarks, kUpperInner, true, p + n);
  n += AppendLipCurve(landmarks, kLowerInner, false, p + n);
  for (int i = 0; i < kNoseToLipCount; ++i) p[n++] = densePoints[kNoseToLipFirst + i];
  for (int index : kJawLandmarks) p[n++] = landmarks[index];
  for (int index : kNoseBaseLandmarks) p[n++] = landmarks[index];
  p[n++] = densePoints[kChinCurveRightEnd];
  for (int i = kChinCurveInnerCount - 1; i >= 0; --i) {
    p[n++] = densePoints[kChinCurveInnerFirst + i];
  }
  p[n++] = densePoints[kChinCurveLeftEnd];
  count += n;
  return true;
}

Vector2 ReflectAcrossLine(const Vector2& point, const Vector2& a, const Vector2& b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float lengthSquared = dx * dx + dy * dy;
  if (!(lengthSquared > 0.0f)) return Vector2(2.0f * a.x - point.x, 2.0f * a.y - point.y);
  const float t = ((point.x - a.x) * dx + (point.y - a.y) * dy) / lengthSquared;
  const float hx = a.x + t * dx;
  const float hy = a.y + t * dy;
  return Vector2(2.0f * hx - point.x, 2.0f * hy - point.y);
}

}  // namespace ServiceEngine
