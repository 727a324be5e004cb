#include "effect/reshape/grid/NoseTransGridGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/log/Log.h"
#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

constexpr float kRadiansToDegrees = 57.29578f;

Vector2 Add(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Sub(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Scale(const Vector2& a, float s) { return {a.x * s, a.y * s}; }
Vector2 Mid(const Vector2& a, const Vector2& b) { return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)}; }
// wa·a + wb·b
Vector2 Mix(const Vector2& a, float wa, const Vector2& b, float wb) {
  return {wa * a.x + wb * b.x, wa * a.y + wb * b.y};
}
float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The crossing of line a1-a2 with line b1-b2; the middle of b1 and b2 when the lines are
// parallel or a line has no length.
Vector2 LineCrossing(const Vector2& a1, const Vector2& a2, const Vector2& b1, const Vector2& b2) {
  const Vector2 da = Sub(a2, a1);
  const Vector2 db = Sub(b2, b1);
  const float cross = da.x * db.y - da.y * db.x;
  if (cross == 0.0f || !std::isfinite(cross)) return Mid(b1, b2);
  const Vector2 ab = Sub(b1, a1);
  const float t = (ab.x * db.y - ab.y * db.x) / cross;
  const Vector2 p = Add(a1, Scale(da, t));
  return std::isfinite(p.x) && std::isfinite(p.y) ? p : Mid(b1, b2);
}

// Image-left points of the two nose sides; the image-right partner of point k is k + 10.
constexpr int kSideOffset = 10;

// Height move factors: points pulled toward the axis through P7 and P17.
struct PointFactor {
  int index;
  float factor;
};
constexpr PointFactor kHeightFactors[] = {
    {1, 1.0f},   {2, 1.0f},   {3, 1.0f},   {4, 1.0f},   {7, 0.55f},  {8, 0.55f},  {9, 0.55f},
    {10, 0.55f}, {17, 0.55f}, {18, 0.55f}, {19, 0.55f}, {20, 0.55f}, {12, 0.7f},  {13, 0.7f},
    {14, 0.7f},  {22, 0.7f},  {23, 0.7f},  {24, 0.7f},  {26, 0.32f}, {27, 0.32f}, {28, 0.32f},
    {29, 0.32f}, {30, 0.32f}, {31, 0.32f}, {32, 0.32f}, {33, 0.32f}, {5, 0.4f},   {11, 0.2f},
    {21, 0.2f},  {15, 0.27f}, {25, 0.27f}};

// Image-left points moved apart from (positive) or toward their mirror partner, with the
// step of each; the bridge sits high on the nose, the wings low.
constexpr PointFactor kWingFactors[] = {{9, 1.0f},  {10, 1.0f}, {13, 0.6f},
                                        {14, 0.6f}, {11, 0.3f}, {15, 0.3f}};
constexpr PointFactor kBridgeFactors[] = {{8, 1.0f}, {7, 0.6f}, {12, 0.6f}, {6, 0.3f}, {13, 0.3f}};

// Points of the nose body scaled about the nose centre by the size slider; the cheek
// points beside the wings follow at their own factor.
constexpr int kBodyPoints[] = {1,  2,  3,  4,  5,  8,  9,  10, 11, 12, 13,
                               14, 15, 18, 19, 20, 21, 22, 23, 24, 25};
constexpr int kCheekPoints[] = {26, 27, 28, 29, 30, 31, 32, 33};
// Points around the tip scaled about the tip.
constexpr int kTipPoints[] = {3, 5, 12, 13, 14, 22, 23, 24};

// The weight of the side a point lies on; the middle line takes the weaker side.
float SideWeight(int index, float left, float right) {
  if ((index >= 16 && index <= 25) || (index >= 30 && index <= 33)) return right;
  if ((index >= 6 && index <= 15) || (index >= 26 && index <= 29)) return left;
  return std::min(left, right);
}

void PlaceSourcePoints(const Vector2* L, Vector2* P) {
  const Vector2 v = Mix(L[28], 0.85f, L[55], 0.15f);
  const Vector2 w = Mix(L[45], 0.85f, L[55], 0.15f);
  P[0] = L[54];
  P[1] = L[55];
  P[2] = L[56];
  P[3] = LineCrossing(L[63], L[70], L[57], L[58]);
  P[4] = L[58];
  P[5] = L[59];
  P[6] = Mix(L[5], 0.3f, L[54], 0.7f);
  P[7] = Mix(L[55], 0.7f, v, 0.3f);
  P[8] = Mix(L[61], 0.7f, L[57], 0.3f);
  P[9] = L[63];
  P[10] = Mid(L[65], L[64]);
  P[11] = Mix(L[64], 0.3f, L[109], 0.7f);
  P[12] = Mid(P[3], P[8]);
  P[13] = Mid(P[4], P[9]);
  P[14] = Mid(P[4], P[10]);
  P[15] = Mid(P[5], P[11]);
  P[16] = Mix(L[15], 0.3f, L[54], 0.7f);
  P[17] = Mix(L[55], 0.7f, w, 0.3f);
  P[18] = Mix(L[68], 0.7f, L[57], 0.3f);
  P[19] = L[70];
  P[20] = Mid(L[72], L[71]);
  P[21] = Mix(L[71], 0.3f, L[113], 0.7f);
  P[22] = Mid(P[3], P[18]);
  P[23] = Mid(P[4], P[19]);
  P[24] = Mid(P[4], P[20]);
  P[25] = Mid(P[5], P[21]);
  P[26] = Mid(L[180], L[176]);
  P[27] = Mid(L[183], L[180]);
  P[28] = L[186];
  P[29] = Add(Scale(Add(L[108], L[64]), 0.4f), Scale(L[186], 0.2f));
  P[30] = Mid(L[200], L[196]);
  P[31] = Mid(L[203], L[200]);
  P[32] = L[206];
  P[33] = Add(Scale(Add(L[114], L[71]), 0.4f), Scale(L[206], 0.2f));
  P[34] = Add(L[54], Scale(Sub(L[54], L[55]), 0.25f));
  P[35] = Mix(L[5], 0.6f, P[34], 0.4f);
  P[36] = L[5];
  P[37] = Mix(L[5], 0.7f, v, 0.3f);
  P[38] = v;
  P[39] = Mid(L[179], L[175]);
  P[40] = Mid(L[182], L[179]);
  P[41] = L[185];
  P[42] = Mid(L[185], L[188]);
  for (int i = 0; i <= 6; ++i) P[43 + i] = L[108 + i];
  P[50] = Mid(L[205], L[208]);
  P[51] = L[205];
  P[52] = Mid(L[202], L[199]);
  P[53] = Mid(L[199], L[195]);
  P[54] = w;
  P[55] = Mix(L[15], 0.7f, w, 0.3f);
  P[56] = L[15];
  P[57] = Mix(L[15], 0.600001f, P[34], 0.399999f);
}

// Moves each image-left point and its image-right partner apart along their chord by
// amount·step of its half length each (negative: together), scaled by the side weights.
void SpreadPairs(const Vector2* src, Vector2* dst, const PointFactor* table, int count,
                 float amount, float left, float right) {
  if (amount == 0.0f) return;
  for (int n = 0; n < count; ++n) {
    const int k = table[n].index;
    const int partner = k + kSideOffset;
    const Vector2 half = Scale(Sub(src[k], src[partner]), 0.5f);
    const float step = amount * table[n].factor;
    dst[k] = Add(dst[k], Scale(half, step * left));
    dst[partner] = Sub(dst[partner], Scale(half, step * right));
  }
}

}  // namespace

NoseTransGridGenerator::NoseTransGridGenerator()
    : FacialTransGridGenerator(kFacialPartNose, kPointCount) {
  SetStaticTriangleTable(kNoseTransGridIndices, kIndexCount);
}

NoseTransGridGenerator::~NoseTransGridGenerator() = default;

void NoseTransGridGenerator::GetNoseLeftRightDegree(Face2DInfo* face, float& left, float& right,
                                                    float& pitch) {
  if (face == nullptr) return;
  const PosEstimatorData* pose = face->GetHeadPose(0);
  if (pose == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "NoseTransGridGenerator::%s::Face PosEstimatorData(19) is nullptr!",
            "GetNoseLeftRightDegree");
    return;
  }
  static const int kScored[] = {56, 57, 58, 62, 63, 64, 65, 69, 70, 71, 72};
  int low = 0;
  for (int index : kScored) {
    if (face->m_aVisibility[index] < 0.85f) ++low;
  }
  if (low >= 8) {
    left = right = pitch = 0.0f;
    return;
  }
  const float yaw = std::fabs(pose->m_fValues[4] * kRadiansToDegrees);
  const float pitchDegrees = std::fabs(pose->m_fValues[3] * kRadiansToDegrees);

  float l = 1.0f;
  float r = 1.0f;
  if (yaw >= 15.0f) {
    const Vector2* L = face->m_aDensePoints;
    const float g = Distance(L[58], L[143]);
    const float f = Distance(L[58], L[119]);
    // A ratio over a zero distance counts as 1: that side is not weakened.
    auto ratio = [](float num, float den) { return den > 0.0f ? num / den : 1.0f; };
    if (yaw < 30.0f) {
      if (f >= g) {
        r = 0.5f * ratio(g, f) + 0.5f;
      } else {
        l = 0.5f * ratio(f, g) + 0.5f;
      }
    } else if (yaw < 45.0f) {
      if (f >= g) {
        r = ratio(g, f);
      } else {
        l = ratio(f, g);
      }
    } else if (f >= g) {
      r = 0.0f;
    } else {
      l = 0.0f;
    }
  }

  float p = 1.0f;
  if (pitchDegrees >= 25.0f) {
    p = 0.5f * std::min(0.1f * pitchDegrees - 2.5f, 1.0f);
  } else if (pitchDegrees >= 15.0f) {
    p = 0.05f * pitchDegrees - 0.25f;
  }

  const float e = low > 5 ? 0.3f : (low > 3 ? 0.45f : 1.0f);
  left = l * e;
  right = r * e;
  pitch = p * e;
}

bool NoseTransGridGenerator::Generate(Face2DInfo* face, const std::vector<float>& params,
                                      int32_t width, int32_t height) {
  (void)width;
  (void)height;
  if (face == nullptr || params.size() != static_cast<size_t>(kParamCount)) return false;
  if (!face->UpdateDensePoints()) return false;

  float left = 1.0f;
  float right = 1.0f;
  float pitch = 1.0f;
  if (m_bEnablePoseAdjust) GetNoseLeftRightDegree(face, left, right, pitch);

  const float s = m_fStrengthScale;
  const float size = s * params[0];
  const float heightStep = s * params[3];
  const float wings = params[1];
  const float bridge = params[2];
  const float tip = params[4];

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  PlaceSourcePoints(face->m_aDensePoints, src);
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  // Size: the body scaled about the middle of the two wings, the cheeks beside them less.
  const Vector2 centre = Mid(src[9], src[19]);
  const float sizeAmount = size * 0.11f * left;
  const float cheekAmount = size * 0.088f * left * 0.5f;
  if (sizeAmount != 0.0f) {
    for (int k : kBodyPoints) dst[k] = Add(dst[k], Scale(Sub(src[k], centre), sizeAmount));
    for (int k : kCheekPoints) dst[k] = Add(dst[k], Scale(Sub(src[k], centre), cheekAmount));
  }

  // Wings and bridge widen (positive) or narrow each side about the nose's middle line.
  SpreadPairs(src, dst, kWingFactors, static_cast<int>(std::size(kWingFactors)),
              s * 0.1f * 0.75f * wings, left, right);
  SpreadPairs(src, dst, kBridgeFactors, static_cast<int>(std::size(kBridgeFactors)),
              s * 0.08f * bridge, left, right);

  // Tip: the points around the tip scaled about it by half the step; a tilted head
  // weakens it by the pitch weight.
  const float tipAmount = 0.5f * s * 0.3f * tip * pitch;
  if (tipAmount != 0.0f) {
    for (int k : kTipPoints) {
      const float side = SideWeight(k, left, right);
      dst[k] = Add(dst[k], Scale(Sub(src[k], src[4]), tipAmount * side));
    }
  }

  // Height: the listed points pulled toward (positive) or pushed from the line through P7
  // and P17, each side by its weight (the pitch does not weaken it). Without that line there
  // is no move.
  const float x = (heightStep > 0.0f ? 0.08f : 0.06f) * heightStep;
  const Vector2 axis = Sub(src[17], src[7]);
  const float axisLength2 = axis.x * axis.x + axis.y * axis.y;
  if (x != 0.0f && axisLength2 > 0.0f && std::isfinite(axisLength2)) {
    for (const PointFactor& pf : kHeightFactors) {
      const Vector2 rel = Sub(src[pf.index], src[7]);
      const float t = (rel.x * axis.x + rel.y * axis.y) / axisLength2;
      const Vector2 foot = Add(src[7], Scale(axis, t));
      const float side = SideWeight(pf.index, left, right);
      dst[pf.index] = Add(dst[pf.index], Scale(Sub(foot, src[pf.index]), pf.factor * x * side));
    }
  }

  ApplyPoseTriangleTable(face);
  return true;
}

}  // namespace ServiceEngine
