#include "service/face/FaceMeasures.h"

#include <algorithm>
#include <cmath>

#include "service/face/CurveSampling.h"
#include "service/face/FacePointExtender.h"
#include "service/face/PlanarGeometry.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

constexpr float kDegreesPerRadian = 57.297466f;

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

Vector2 Mid(const Vector2& a, const Vector2& b) {
  return Vector2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

// z of (b - a) x (c - a): positive when a, b, c turn clockwise on screen (y down).
float Cross(const Vector2& a, const Vector2& b, const Vector2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// The point between the eyes: the midpoint of the upper-lid points 21 and 39 next to the inner
// corners.
Vector2 BetweenEyes(const Vector2* lm) { return Mid(lm[21], lm[39]); }

constexpr int kLidSamples = 13;

struct Lid {
  Vector2 s[kLidSamples];
  float expectedTurn = 0.0f;  // sign of Cross at a sample where the lid bends as it should
};

// Samples a lid and takes its expected bend from the brow: the upper lid bulges towards the
// brow, the lower lid away from it.
bool SampleLid(const Vector2* lm, const int (&ids)[5], const Vector2& brow, bool upper, Lid& lid) {
  const Vector2 controls[5] = {lm[ids[0]], lm[ids[1]], lm[ids[2]], lm[ids[3]], lm[ids[4]]};
  if (CatmullRomSampleCount(5, 3) != kLidSamples) return false;
  CatmullRomSample(controls, 5, lid.s, 3, 0.5f);
  const float browSide = Sign(Cross(lid.s[0], lid.s[kLidSamples - 1], brow));
  lid.expectedTurn = upper ? -browSide : browSide;
  return true;
}

// The triple at sample i turns the wrong way, does not turn, or folds back sharper than 2
// degrees.
bool IrregularAt(const Lid& lid, int i) {
  const Vector2& a = lid.s[i - 1];
  const Vector2& b = lid.s[i];
  const Vector2& c = lid.s[i + 1];
  const float cross = Cross(a, b, c);
  if (std::fabs(cross) < 1e-6f || Sign(cross) != lid.expectedTurn) return true;
  const float ux = a.x - b.x;
  const float uy = a.y - b.y;
  const float vx = c.x - b.x;
  const float vy = c.y - b.y;
  const float angle = std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
  return angle * kDegreesPerRadian < 2.0f;
}

}  // namespace

bool IsSideFace(const Vector2* landmarks, int count, float degrees) {
  if (landmarks == nullptr || count != kFaceLandmarkCount) return false;
  const Vector2* lm = landmarks;
  const float a = std::fabs(std::atan2(lm[59].y - lm[66].y, lm[59].x - lm[66].x));
  if (a < 0.2f || std::fabs(a - 1.57f) < 0.2f) return false;
  if (lm[18].x < lm[109].x || lm[36].x > lm[141].x) return true;
  if (lm[89].x < lm[120].x || lm[89].x > lm[130].x) return true;
  if (lm[63].x < lm[115].x || lm[64].x < lm[117].x) return true;
  if (lm[70].x > lm[135].x || lm[71].x > lm[133].x) return true;
  const Vector2 m = BetweenEyes(lm);
  const float toLeft = Distance(m, lm[109]);
  const float toRight = Distance(m, lm[141]);
  const float f = degrees > 70.0f ? 3.500001f : 2.000001f;
  return toLeft > f * toRight || toRight > f * toLeft;
}

float GetBoundaryFactor(const Vector2* landmarks, int count, float lo, float hi) {
  if (landmarks == nullptr || count != kFaceLandmarkCount) return -1.0f;
  const Vector2 m = BetweenEyes(landmarks);
  const float toRight = Distance(m, landmarks[141]);
  const float toLeft = Distance(m, landmarks[109]);
  float r = 1.0f;
  if (toLeft > 0.0f) {
    r = toRight / toLeft;
  } else if (toRight > 0.0f) {
    r = INFINITY;
  }
  if (r < 1.0f) r = 1.0f / r;
  // A zero-width band is a step at lo.
  const float t = hi > lo ? std::clamp((r - lo) / (hi - lo), 0.0f, 1.0f) : (r < lo ? 0.0f : 1.0f);
  return std::clamp(1.0f - t, 0.0f, 1.0f);
}

bool IsMouthOpen(const Vector2* landmarks, int count, float threshold) {
  if (landmarks == nullptr || count != kFaceLandmarkCount) return false;
  const Vector2* lm = landmarks;
  const float gap = Distance(lm[104], lm[98]);
  const float width = Distance(lm[83], lm[73]) * 0.22222222f;
  const float lips = (Distance(lm[89], lm[104]) + Distance(lm[98], lm[78])) * 0.5f;
  const float scale = std::min(width, lips);
  if (!(scale > 0.0f)) return false;
  return threshold < gap / scale;
}

float GetHalfFaceMeasure(const Vector2* densePoints, int count, bool isLeft) {
  if (densePoints == nullptr || count != kMeshPointCount) return -1.0f;
  const float area =
      TriangleArea(densePoints[54], densePoints[131], densePoints[isLeft ? 118 : 144]);
  // fmax turns a NaN area into 1 as well.
  return std::fmax(area, 1.0f);
}

bool IsEyeContourIrregular(const Vector2* landmarks, int count, const Vector2* densePoints,
                           int denseCount, bool isLeft) {
  if (landmarks == nullptr || count != kFaceLandmarkCount || densePoints == nullptr ||
      denseCount != kMeshPointCount) {
    return false;
  }
  static constexpr int kLeftUpper[5] = {18, 19, 20, 21, 22};
  static constexpr int kLeftLower[5] = {22, 23, 24, 25, 18};
  static constexpr int kRightUpper[5] = {36, 37, 38, 39, 40};
  static constexpr int kRightLower[5] = {40, 41, 42, 43, 36};
  const Vector2 brow =
      isLeft ? Mid(densePoints[7], densePoints[8]) : Mid(densePoints[17], densePoints[18]);
  Lid upper;
  Lid lower;
  if (!SampleLid(landmarks, isLeft ? kLeftUpper : kRightUpper, brow, true, upper) ||
      !SampleLid(landmarks, isLeft ? kLeftLower : kRightLower, brow, false, lower)) {
    return true;
  }
  // A lid with the brow on its chord has no expected bend.
  if (upper.expectedTurn == 0.0f || lower.expectedTurn == 0.0f) return true;
  constexpr int kMiddle = kLidSamples / 2;  // 6
  for (int i = 1; i < kLidSamples - 1; ++i) {
    if (i <= kMiddle && IrregularAt(upper, i)) return true;
    if (i >= kMiddle && IrregularAt(lower, i)) return true;
    if (i >= 3 && i <= 9 &&
        (Distance(upper.s[i], upper.s[i + 1]) <= 0.1f ||
         Distance(lower.s[i], lower.s[i + 1]) <= 0.1f)) {
      return true;
    }
  }
  return false;
}

bool GetPupilMeasures(const Vector2* landmarks, int count, bool isLeft, PupilMeasures& out) {
  if (landmarks == nullptr || count != kFaceLandmarkCount) return false;
  const Vector2* lm = landmarks;
  // Ring points 0 and 4: the left ring runs 27-34, the right one 49 down to 45, then 52-50.
  const Vector2& ring0 = lm[isLeft ? 27 : 49];
  const Vector2& ring4 = lm[isLeft ? 31 : 45];
  const Vector2& iris = lm[isLeft ? 35 : 53];
  const Vector2 centre((ring0.x + ring4.x + iris.x) / 3.0f, (ring0.y + ring4.y + iris.y) / 3.0f);
  const float dx = lm[40].x - lm[22].x;
  const float dy = lm[40].y - lm[22].y;
  float angle = std::atan2(std::fabs(dy), std::fabs(dx)) * kDegreesPerRadian;
  if (dx * dy < 0.0f) angle = -angle;
  out.centre = centre;
  out.radius = (Distance(centre, ring4) + Distance(centre, ring0)) * 0.5f;
  out.angle = angle;
  return true;
}

}  // namespace ServiceEngine
