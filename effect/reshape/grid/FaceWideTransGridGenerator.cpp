#include "effect/reshape/grid/FaceWideTransGridGenerator.h"

#include <cmath>

#include "service/face/CurveSampling.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

// One half of the outline, as dense points: two points by the temple, a curve whose six
// samples run from the jaw's upper end to its middle, and a curve whose second span gives
// six samples from there to the chin bottom (the last one).
struct HalfOutline {
  int nTemple[2];
  int nUpperJaw[3];
  int nLowerJaw[3];
};
constexpr HalfOutline kLeftHalf = {{168, 170}, {115, 120, 125}, {120, 125, 131}};
// The image-right half, mirrored point by point, so that control k mirrors control 26 - k.
constexpr HalfOutline kRightHalf = {{150, 148}, {147, 142, 137}, {142, 137, 131}};
constexpr int kHalfCount = 14;  // with the chin bottom
constexpr int kUpperJawSamples = 6;
constexpr int kLowerJawSamples = 6;

// The dense midline points whose mean x is the target x of each mirrored pair, from the
// pair by the temple down to the chin.
constexpr int kMidline[kHalfCount][2] = {
    {233, 233}, {241, 241}, {54, 54},   {58, 55},   {58, 55},   {79, 90},   {79, 90},
    {214, 131}, {214, 131}, {214, 131}, {214, 131}, {214, 131}, {214, 131}, {214, 131}};

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

void SampleHalf(const Vector2* dense, const HalfOutline& half, Vector2* out) {
  out[0] = dense[half.nTemple[0]];
  out[1] = dense[half.nTemple[1]];
  Vector2 upper[3];
  Vector2 lower[3];
  for (int i = 0; i < 3; ++i) {
    upper[i] = dense[half.nUpperJaw[i]];
    lower[i] = dense[half.nLowerJaw[i]];
  }
  SplineResample(upper, 3, out + 2, kUpperJawSamples);
  // The lower curve's middle knot at its share of the chord length; half way when the
  // curve has no length.
  const float first = Distance(lower[0], lower[1]);
  const float total = first + Distance(lower[1], lower[2]);
  const float knot = total > 0.0f ? first / total : 0.5f;
  std::vector<float> fractions(kLowerJawSamples);
  for (int i = 0; i < kLowerJawSamples; ++i) {
    fractions[i] = knot + (1.0f - knot) * static_cast<float>(i + 1) / kLowerJawSamples;
  }
  fractions.back() = 1.0f;
  SplineResampleAtFractions(lower, 3, out + 2 + kUpperJawSamples, kLowerJawSamples, fractions);
}

}  // namespace

FaceWideTransGridGenerator::FaceWideTransGridGenerator()
    : ContourFamilyTransGridGenerator(kFacialPartFaceWide) {}

FaceWideTransGridGenerator::~FaceWideTransGridGenerator() = default;

bool FaceWideTransGridGenerator::PlaceControlPoints(Face2DInfo* face, Vector2* sources,
                                                    Vector2* targets) {
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;
  Vector2 left[kHalfCount];
  Vector2 right[kHalfCount];
  SampleHalf(dense, kLeftHalf, left);
  SampleHalf(dense, kRightHalf, right);
  // The chin bottom ends both halves; the left one's is kept.
  for (int j = 0; j < kHalfCount; ++j) sources[j] = left[j];
  for (int j = 0; j + 1 < kHalfCount; ++j) sources[kControlCount - 1 - j] = right[j];
  for (int j = 0; j < kHalfCount; ++j) {
    const int mirror = kControlCount - 1 - j;
    const float x = 0.5f * (dense[kMidline[j][0]].x + dense[kMidline[j][1]].x);
    const float y = 0.5f * (sources[j].y + sources[mirror].y);
    targets[j] = {x, y};
    targets[mirror] = {x, y};
  }
  return true;
}

}  // namespace ServiceEngine
