/*
 * Warps the mouth with a grid of lip rings, two rings pushed out around them and a fixed outer
 * border. Generate measures the face, places the source points, copies them to the destination and
 * then applies size, upper and lower thickness, width and vertical shift in that order. The steps
 * add to the same destination points, and the thickness and width steps measure them as already
 * moved, so changing the order changes the result. Head turn, tilt and landmark visibility first
 * give four degrees that weaken or switch off the size, thickness and width moves.
 */
#include "effect/reshape/grid/LipTransGridGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/log/Log.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/CurveSampling.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

constexpr float kRadiansToDegrees = 57.29578f;

Vector2 Add(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Sub(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Scale(const Vector2& a, float s) { return {a.x * s, a.y * s}; }
Vector2 Mid(const Vector2& a, const Vector2& b) { return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)}; }
float Length(const Vector2& a) { return std::hypot(a.x, a.y); }
float Distance(const Vector2& a, const Vector2& b) { return Length(Sub(a, b)); }
// The unit vector of v; (0, 0) for a vector without length, which then moves nothing.
Vector2 Unit(const Vector2& v) {
  const float len = Length(v);
  return len > 0.0f && std::isfinite(len) ? Scale(v, 1.0f / len) : Vector2{0.0f, 0.0f};
}
// num / den; 1 over a zero length.
float Ratio(float num, float den) { return den > 0.0f ? num / den : 1.0f; }

// Cardinal spline (tension 0.5) through `count` control points: `samples` points including
// both ends, written to out.
void Curve(const Vector2* control, int count, int samples, Vector2* out) {
  // The step is an integer division, so samples - 1 must be a multiple of count - 1. The calls
  // here use 5 to 9 and 7 to 13 (two steps per segment) and 5 to 17 (four).
  CatmullRomSample(control, count, out, (samples - 1) / (count - 1), 0.5f);
}

// Counts the listed points whose visibility is below 0.8; a point at exactly 0.8 counts as
// visible.
int CountLow(const float* visibility, const int* indices, int count) {
  int low = 0;
  for (int i = 0; i < count; ++i) {
    if (visibility[indices[i]] < 0.8f) ++low;
  }
  return low;
}

// Fills P[0] to P[125] in a fixed order that the half-ring tables and the Move functions rely on:
// 0-14 and 15-27 inner lip, 28-44 and 45-59 outer lip, 60-76 and 77-91 pushed-out rings, 92-125
// border. The two lengths are the push distances in pixels.
void PlaceSourcePoints(const Vector2* L, Vector2* P, float firstLength, float secondLength) {
  // Ring 0: the upper inner lip from the image-left inner corner to the image-right one.
  P[0] = L[96];
  P[1] = Add(L[96], Scale(Sub(L[97], L[96]), 0.33f));
  P[2] = Add(L[96], Scale(Sub(L[97], L[96]), 0.66f));
  Curve(&L[97], 5, 9, &P[3]);
  P[12] = Add(L[102], Scale(Sub(L[101], L[102]), 0.66f));
  P[13] = Add(L[102], Scale(Sub(L[101], L[102]), 0.33f));
  P[14] = L[102];
  // Ring 1: the lower inner lip back to the image-left corner.
  P[15] = Add(L[102], Scale(Sub(L[103], L[102]), 0.33f));
  P[16] = Add(L[102], Scale(Sub(L[103], L[102]), 0.66f));
  Curve(&L[103], 5, 9, &P[17]);
  P[26] = Add(L[96], Scale(Sub(L[107], L[96]), 0.66f));
  P[27] = Add(L[96], Scale(Sub(L[107], L[96]), 0.33f));
  // Ring 2: the upper outer lip, corner to corner; ring 3 the lower outer lip back.
  P[28] = L[74];
  P[29] = L[75];
  Curve(&L[76], 7, 13, &P[30]);
  for (int i = 0; i < 5; ++i) P[43 + i] = L[83 + i];
  Curve(&L[88], 5, 9, &P[48]);
  P[57] = L[93];
  P[58] = L[94];
  P[59] = L[95];
  // Rings 4 and 5: rings 2 and 3 pushed out from the mouth's inner centre.
  const Vector2 h = Mid(L[105], L[99]);
  // Each pushed-out point sits 32 places after its lip point (28 to 60, 45 to 77), the offset by
  // which the thickness moves find their partner.
  for (int i = 0; i < 17; ++i)
    P[60 + i] = Add(P[28 + i], Scale(Unit(Sub(P[28 + i], h)), firstLength));
  for (int i = 0; i < 15; ++i)
    P[77 + i] = Add(P[45 + i], Scale(Unit(Sub(P[45 + i], h)), secondLength));
  // Outer points: an arc from the image-left cheek over the nose tip to the image-right
  // cheek, then the jaw below the mouth from the image-right side back.
  const Vector2 upper[5] = {L[189], Mid(L[185], L[188]), L[59], Mid(L[205], L[208]), L[209]};
  Curve(upper, 5, 17, &P[92]);
  const Vector2 jaw[5] = {L[137], L[134], L[131], L[128], L[125]};
  Vector2 jawSamples[17];
  Curve(jaw, 5, 17, jawSamples);
  // The first jaw sample would be L[137] itself; a point midway between the cheek end L[209] and
  // the second sample takes its place.
  P[109] = Mid(L[209], jawSamples[1]);
  for (int i = 1; i < 17; ++i) P[109 + i] = jawSamples[i];
}

}  // namespace

// Each row holds the ring's middle point, the first and last point of one half, and the falloff.
// Point k mirrors to 2 * middle - k, so 0 pairs with 14 about 7. The middle is in neither half and
// stays put, and the pushed-out rings use the weaker 0.4.
const LipTransGridGenerator::HalfRing LipTransGridGenerator::kLeftHalfRings[6] = {
    {7, 0, 6, 0.5f},    {21, 22, 27, 0.5f}, {36, 28, 35, 0.5f},
    {52, 53, 59, 0.5f}, {68, 60, 67, 0.4f}, {84, 85, 91, 0.4f}};
const LipTransGridGenerator::HalfRing LipTransGridGenerator::kRightHalfRings[6] = {
    {7, 8, 14, 0.5f},   {21, 15, 20, 0.5f}, {36, 37, 44, 0.5f},
    {52, 45, 51, 0.5f}, {68, 69, 76, 0.4f}, {84, 77, 83, 0.4f}};

LipTransGridGenerator::LipTransGridGenerator()
    : FacialTransGridGenerator(kFacialPartLip, kPointCount) {
  SetStaticTriangleTable(kLipTransGridIndices, kIndexCount);
}

LipTransGridGenerator::~LipTransGridGenerator() = default;

// Without a face or a head pose the outputs are left as they were, so the caller must initialise
// them; Generate starts from 1, which means full strength.
void LipTransGridGenerator::GetConservativeDegree(Face2DInfo* face, float& left, float& right,
                                                  float& upper, float& lower) {
  if (face == nullptr) return;
  const PosEstimatorData* pose = face->GetHeadPose(0);
  if (pose == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "LipTransGridGenerator::%s::Face PosEstimatorData(19) is nullptr!",
            "GetConservativeDegree");
    return;
  }
  static const int kGroup1[] = {73, 74, 75, 76, 77, 97, 96, 95, 106, 105, 90, 91, 92, 93, 94};
  static const int kGroup2[] = {79,  80,  81,  82, 83, 101, 100, 99, 98,
                                104, 103, 102, 88, 87, 86,  85,  84};
  static const int kGroup3[] = {74, 75, 76, 77, 78, 79, 80, 81, 82, 83};
  static const int kGroup4[] = {94, 93, 92, 91, 90, 89, 88, 87, 86, 85, 84};
  const float* vis = face->m_aVisibility;
  const int low1 = CountLow(vis, kGroup1, 15);
  const int low2 = CountLow(vis, kGroup2, 17);
  const int low3 = CountLow(vis, kGroup3, 10);
  const int low4 = CountLow(vis, kGroup4, 11);
  // With 10 points the limit is 4.2, so four poorly visible points still pass and a fifth turns
  // the upper lip off. The lower lip's 11 points have a limit of 4.6 and the same cut.
  float factor3 = low3 <= 0.4f * 10 + 0.2f ? 1.0f : 0.0f;
  float factor4 = low4 <= 0.4f * 11 + 0.2f ? 1.0f : 0.0f;

  const Vector2* L = face->m_aDensePoints;
  // Compares the room above the upper lip with the room below the lower lip. With 6 px above and
  // 40 below the ratio is 0.15, which switches the upper lip's move off; above 4 the lower lip's
  // goes instead. A zero length below counts as 1 and switches off neither.
  const float opening =
      Ratio(std::min(Distance(L[79], L[111]), Distance(L[79], L[59])), Distance(L[90], L[221]));
  if (opening < 0.2f) factor3 = 0.0f;
  if (opening > 4.0f) factor4 = 0.0f;

  float l = 1.0f, r = 1.0f, u = 1.0f, d = 1.0f;
  const float yaw = std::fabs(pose->m_fValues[4] * kRadiansToDegrees);
  // A turned head weakens only the side with the shorter distance. With f = 100 and g = 60 the
  // right degree is 0.8 at 20 degrees, 0.6 at 35 and 0 from 45 on.
  if (yaw >= 15.0f) {
    const float g = Distance(L[58], L[143]);
    const float f = Distance(L[58], L[119]);
    if (yaw < 30.0f) {
      if (f >= g) {
        r = 0.5f * Ratio(g, f) + 0.5f;
      } else {
        l = 0.5f * Ratio(f, g) + 0.5f;
      }
    } else if (yaw < 45.0f) {
      if (f >= g) {
        r = Ratio(g, f);
      } else {
        l = Ratio(f, g);
      }
    } else if (f >= g) {
      r = 0.0f;
    } else {
      l = 0.0f;
    }
  }
  const float rawPitch = pose->m_fValues[3] * kRadiansToDegrees;
  const float pitch = std::fabs(rawPitch);
  if (pitch >= 15.0f) {
    const float w =
        pitch < 25.0f ? 0.05f * (pitch - 15.0f) + 0.5f : 0.5f * std::min(0.1f * pitch - 2.5f, 1.0f);
    if (rawPitch > 0.0f) {
      u = w;
    } else {
      d = w;
    }
  }
  // Comes after the yaw step because hidden points override its result: seven or more of the 15
  // left points below the limit set the left degree to 0.
  if (low1 > 0.4f * 15 + 0.2f) l = 0.0f;
  if (low2 > 0.4f * 17 + 0.2f) r = 0.0f;
  left = l;
  right = r;
  upper = u * factor3;
  lower = d * factor4;
}

bool LipTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                     int32_t width, int32_t height) {
  (void)width;
  (void)height;
  if (face == nullptr || params.size() < static_cast<size_t>(kMinParamCount)) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* L = face->m_aDensePoints;

  // The mouth's symmetry: the shorter of the two corner-to-jaw distances over the longer.
  float rho = Ratio(Distance(L[125], L[74]), Distance(L[137], L[83]));
  if (rho >= 1.0f) rho = 1.0f / rho;
  const float h = rho > 0.0f ? std::min(std::sqrt(rho), 1.0f) : 1.0f;

  m_fFirstLength = h * Distance(L[79], L[111]);
  m_fSecondLength = h * Distance(L[90], L[221]);
  const float size = h * params[0];
  // Also taken for a zero slider, so the pushed-out rings lie closer to the lips unless the mouth
  // is being enlarged.
  if (!(size > 0.0f)) {
    m_fFirstLength *= 0.800001f;
    m_fSecondLength *= 0.800001f;
  }

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  PlaceSourcePoints(L, src, m_fFirstLength, m_fSecondLength);
  // The moves below add to these copies, so a point that no step touches maps onto itself.
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  float left = 1.0f, right = 1.0f, upper = 1.0f, lower = 1.0f;
  GetConservativeDegree(face, left, right, upper, lower);
  // When this returns false, the source and destination points have already been rewritten and are
  // equal, while the triangles have not been settled.
  if (left < 0.05f && right < 0.05f && upper < 0.05f && lower < 0.05f) return false;

  const float sizeStep = size > 0.0f ? 0.6f * size : size;
  // Resizing affects the mouth on every side at once, so the weakest of the four degrees limits
  // it.
  const float amount = std::min({left, right, upper, lower}) * sizeStep;
  if (amount != 0.0f) {
    // With h = 1, slider 1 and full degrees, amount is 0.6 and f is 0.054, so a point 50 px from
    // the centre moves 2.7 px outward. Offsets come from src, not from the moved points.
    const float f = 0.09f * amount;
    const Vector2 centre = Mid(L[105], L[99]);
    for (int i = 0; i < m_nInnerScaledCount; ++i)
      dst[i] = Add(dst[i], Scale(Sub(src[i], centre), f));
    for (int i = 0; i < m_nPairCount; ++i) {
      const int a = m_nPairFirst[0] + i;
      const int b = m_nPairFirst[1] + i;
      dst[a] = Add(dst[a], Scale(Sub(src[a], centre), f));
      dst[b] = Add(dst[b], Scale(Sub(src[b], centre), 0.07f * amount));
    }
  }

  const float upperAmount = h * params[1] * upper;
  if (upperAmount != 0.0f) MoveUpperThickness(face, upperAmount);
  const float lowerAmount = h * params[2] * lower;
  if (lowerAmount != 0.0f) MoveLowerThickness(face, lowerAmount);
  const float widthLeft = 0.4f * h * params[4] * left;
  const float widthRight = 0.4f * h * params[4] * right;
  if (widthLeft != 0.0f || widthRight != 0.0f) MoveWidth(widthLeft, widthRight);
  // Scaled by the symmetry factor alone; the four degrees do not weaken the vertical move.
  const float vertical = h * params[3];
  if (vertical != 0.0f) MoveVertical(face, vertical);

  ApplyPoseTriangleTable(face);
  return true;
}

// Moves outer lip points 29 to 43 along the line to L[59], leaving the corners 28 and 44 alone.
// Point k is measured against inner lip point k - 29, so a thicker spot moves further.
void LipTransGridGenerator::MoveUpperThickness(Face2DInfo* face, float x) {
  const Vector2* L = face->m_aDensePoints;
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  const Vector2 axis = Sub(L[59], Mid(L[99], L[79]));
  const Vector2 u = Unit(axis);
  const float ell = Length(axis);
  for (int k = 29; k <= 43; ++k) {
    const int partner = k + 32;
    const float toReference = Distance(dst[k - 29], dst[k]);
    if (x > 0.0f) {
      const float f = Distance(L[111], L[59]);
      // With x = 1, a thickness of 20 px and 30 px between L[111] and L[59], lip and partner both
      // move 2.4 px; the smaller distance caps the move where there is little room.
      const Vector2 move = Scale(u, 0.12f * x * std::min(f, toReference));
      dst[k] = Add(dst[k], move);
      dst[partner] = Add(dst[partner], move);
    } else if (toReference > 0.1f * ell) {
      // x is negative here, so the lip moves back toward the mouth; spots no thicker than a tenth
      // of the axis length are left alone.
      dst[k] = Add(dst[k], Scale(u, 0.28f * x * toReference));
      // Uses the lip point just moved: at x = -1 the partner closes a fifth of the new gap and so
      // follows the lip.
      dst[partner] = Add(dst[partner], Scale(Sub(dst[partner], dst[k]), 0.2f * x));
    }
  }
}

void LipTransGridGenerator::MoveLowerThickness(Face2DInfo* face, float x) {
  const Vector2* L = face->m_aDensePoints;
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  const Vector2 axis = Sub(Mid(L[99], L[79]), L[59]);
  const Vector2 d = Unit(axis);
  const float ell = Length(axis);
  for (int k = 45; k <= 59; ++k) {
    const int partner = k + 32;
    // The lower inner ring ends at the corner stored as point 0. Without this case, k = 59 would
    // be measured against point 28, an outer lip corner.
    const int reference = k == 59 ? 0 : k - 31;
    const float t = Distance(dst[reference], dst[k]);
    if (x > 0.0f) {
      const Vector2 move = Scale(d, 0.18f * x * t);
      dst[k] = Add(dst[k], move);
      dst[partner] = Add(dst[partner], move);
    } else if (t > 0.15f * ell) {
      dst[k] = Add(dst[k], Scale(d, 0.26f * x * t));
      dst[partner] = Add(dst[partner], Scale(Sub(dst[partner], dst[k]), 0.2f * x));
    }
  }
}

// A positive amount draws each point toward its mirror point on the same ring, a negative one
// pushes it away. With amount 0.4, falloff 0.5 and 100 px between the pair, the shift is 10 px.
void LipTransGridGenerator::MoveWidth(float left, float right) {
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  // Both halves read the points as they were before either moved, so the move of a point
  // does not depend on which half went first.
  Vector2 before[kPointCount];
  std::memcpy(before, dst, sizeof(before));
  auto apply = [&](const HalfRing* rings, float amount) {
    if (amount == 0.0f) return;
    for (int n = 0; n < 6; ++n) {
      const HalfRing& ring = rings[n];
      for (int k = ring.first; k <= ring.last; ++k) {
        const int partner = 2 * ring.middle - k;
        dst[k] = Add(dst[k], Scale(Sub(before[k], before[partner]), -amount * ring.falloff * 0.5f));
      }
    }
  };
  apply(kLeftHalfRings, left);
  apply(kRightHalfRings, right);
}

void LipTransGridGenerator::MoveVertical(Face2DInfo* face, float amount) {
  const Vector2* L = face->m_aDensePoints;
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  // Positive moves the mouth toward the nose: the lips by a tenth of the nose-to-lip
  // distance, the rings pushed out from them by half that; the outer points stay.
  const Vector2 axis = Sub(L[59], Mid(L[99], L[79]));
  // The axis keeps its length, so the shift grows with the face: 40 px from lip to nose and an
  // amount of 0.5 move the lips 2 px and the pushed-out rings 1 px.
  const Vector2 move = Scale(axis, 0.1f * amount);
  for (int k = 0; k < 60; ++k) dst[k] = Add(dst[k], move);
  for (int k = 60; k < 92; ++k) dst[k] = Add(dst[k], Scale(move, 0.5f));
}

}  // namespace ServiceEngine
