/*
 * Lays one eye's points as a centre and three rings, and measures how far the inner ring can slide
 * before it meets the middle one. LayEyeGrid writes centre, inner, middle and outer ring one after
 * another; the outer ring starts from lid points already sampled into the middle ring, so that
 * order matters. EyeRingRoom later finds the rings by the same positions. Nothing is kept between
 * calls.
 */
#include "effect/reshape/grid/EyeGridLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "service/face/CurveSampling.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

// Indices into the dense points. Fifteen contour points are read from contourFirst, so the left
// eye uses 20 to 34.
struct EyeIndices {
  int32_t contourFirst, center, cornerA, cornerB, lidA, lidB;
};

constexpr EyeIndices kLeftEye = {20, 36, 20, 28, 24, 32};
constexpr EyeIndices kRightEye = {37, 53, 37, 45, 41, 49};

// A push of 0 leaves p in place; 0.3 puts it at 1.3 times its distance from the centre.
Vector2 PushFrom(const Vector2& center, const Vector2& p, float push) {
  return {p.x + (p.x - center.x) * push, p.y + (p.y - center.y) * push};
}

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// One ring through the corners: corner A, the first lid, corner B, then the second lid's
// curve back towards A without its ends.
void SampleRing(const Vector2& a, const Vector2& lidA, const Vector2& b, const Vector2& lidB,
                int32_t inserted, Vector2* out) {
  const int32_t curveCount = 3 + 2 * inserted;
  std::vector<Vector2> upper(static_cast<size_t>(curveCount));
  std::vector<Vector2> lower(static_cast<size_t>(curveCount));
  const Vector2 first[3] = {a, lidA, b};
  const Vector2 second[3] = {a, lidB, b};
  SplineInsertPoints(first, 3, upper.data(), inserted);
  SplineInsertPoints(second, 3, lower.data(), inserted);
  // With inserted = 1 the first curve gives 5 points and the second 3 more: corner A is at 0, lid
  // A at 2, corner B at 4 and lid B at 6.
  int32_t k = 0;
  for (int32_t i = 0; i < curveCount; ++i) out[k++] = upper[static_cast<size_t>(i)];
  for (int32_t i = curveCount - 2; i >= 1; --i) out[k++] = lower[static_cast<size_t>(i)];
}

}  // namespace

int32_t EyeRingCount(int32_t inserted) { return 4 * inserted + 4; }

Vector2 EyeUnitOrZero(const Vector2& from, const Vector2& to) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = Length(dx, dy);
  // The negated test also catches a NaN length.
  if (!(length > 0.0f) || !std::isfinite(length)) return {0.0f, 0.0f};
  return {dx / length, dy / length};
}

const Vector2& EyeCenterOf(const Vector2* dense, bool isLeft) {
  return dense[(isLeft ? kLeftEye : kRightEye).center];
}

// With the centre midway between the corners this is half the distance between them.
float EyeRadiusOf(const Vector2* dense, bool isLeft) {
  const EyeIndices& e = isLeft ? kLeftEye : kRightEye;
  const Vector2& a = dense[e.cornerA];
  const Vector2& b = dense[e.cornerB];
  const Vector2& c = dense[e.center];
  const float gx = (a.x + b.x + c.x) / 3.0f, gy = (a.y + b.y + c.y) / 3.0f;
  return 0.5f * (Length(a.x - gx, a.y - gy) + Length(b.x - gx, b.y - gy));
}

void LayEyeGrid(const Vector2* dense, bool isLeft, float radius, const EyeRingPushes& pushes,
                int32_t middleInserted, int32_t outerInserted, Vector2* out) {
  const EyeIndices& e = isLeft ? kLeftEye : kRightEye;
  const Vector2 c = dense[e.center];
  out[0] = c;
  for (int32_t i = 0; i < kEyeInnerRingCount; ++i) {
    const Vector2& p = dense[e.contourFirst + i];
    const float distance = Length(p.x - c.x, p.y - c.y);
    const Vector2 unit = EyeUnitOrZero(c, p);
    // Contour points farther out than the radius are pulled in to it, so the ring reaches at most
    // about 1.085 radii.
    const float reach = 1.0850023f * std::min(distance, radius);
    out[1 + i] = {c.x + unit.x * reach, c.y + unit.y * reach};
  }
  // With the default pushes the corners land at 1.3 and the lid middles at 1.8 times their
  // distance from the centre.
  const float lidPush = pushes.middle + pushes.topBottom;
  Vector2* middle = out + 1 + kEyeInnerRingCount;
  SampleRing(PushFrom(c, dense[e.cornerA], pushes.middle), PushFrom(c, dense[e.lidA], lidPush),
             PushFrom(c, dense[e.cornerB], pushes.middle), PushFrom(c, dense[e.lidB], lidPush),
             middleInserted, middle);
  // The outer lid points start from the middle ring's lid points (the curves pass them).
  const Vector2 middleLidA = middle[middleInserted + 1];
  // The second curve is stored backwards, so its lid point is counted from the ring's end: with 6
  // inserted, lid A is at 7 and lid B at 28 - 1 - 6 = 21.
  const Vector2 middleLidB = middle[EyeRingCount(middleInserted) - 1 - middleInserted];
  Vector2* outer = middle + EyeRingCount(middleInserted);
  SampleRing(PushFrom(c, dense[e.cornerA], 1.5f * pushes.outer),
             PushFrom(c, middleLidA, 3.0f * pushes.outer),
             PushFrom(c, dense[e.cornerB], 1.5f * pushes.outer),
             PushFrom(c, middleLidB, 3.0f * pushes.outer), outerInserted, outer);
}

float EyeRingRoom(const Vector2* eye, int32_t middleCount, bool (*useInner)(int32_t)) {
  const Vector2 c = eye[0];
  const Vector2* middle = eye + 1 + kEyeInnerRingCount;
  float room = 10000.0f;
  for (int32_t i = 0; i < kEyeInnerRingCount; ++i) {
    if (!useInner(i)) continue;
    const Vector2& p = eye[1 + i];
    const float angle = std::atan2(p.y - c.y, p.x - c.x);
    // Larger than any angular gap, so the first comparable point replaces it.
    float best = 10.0f;
    int32_t match = 0;
    for (int32_t k = 0; k < middleCount; ++k) {
      float gap = std::fabs(std::atan2(middle[k].y - c.y, middle[k].x - c.x) - angle);
      // Takes the short way round: angles of 3.0 and -3.0 differ by 6.0, which becomes about 0.28.
      if (gap > 3.1415927f) gap = 6.2831855f - gap;
      if (gap < best) {
        best = gap;
        match = k;
      }
    }
    const float gap = Length(middle[match].x - c.x, middle[match].y - c.y) -
                      Length(p.x - c.x, p.y - c.y);
    room = std::min(room, gap);
  }
  return std::isfinite(room) ? std::max(room, 0.0f) : 0.0f;
}

}  // namespace ServiceEngine
