#include "service/face/FacePointExtender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "config/log/Log.h"
#include "service/face/CurveSampling.h"
#include "service/face/PlanarGeometry.h"

namespace ServiceEngine {

namespace {

using LVCore::Vector2;

// Outputs of the inner point set that later steps read.
constexpr int kGlabellaOutput = 54;
constexpr int kNoseLipFirstOutput = 108;
constexpr int kNoseLipLastOutput = 114;

// The closed face outline P109-P164 that every ring follows.
constexpr int kOutlineFirst = 109;
constexpr int kOutlineCount = 56;

Vector2 Add(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
Vector2 Sub(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
Vector2 Scale(const Vector2& a, float k) { return {a.x * k, a.y * k}; }
Vector2 Mid(const Vector2& a, const Vector2& b) { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}; }
// a + t (b - a)
Vector2 Lerp(const Vector2& a, const Vector2& b, float t) { return Add(a, Scale(Sub(b, a), t)); }
float Distance(const Vector2& a, const Vector2& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// |far - eye| / |near - eye|, 1 when near lies on the eye corner.
float AnchorRatio(const Vector2& far, const Vector2& near, const Vector2& eye) {
  const float divisor = Distance(near, eye);
  return divisor == 0.0f ? 1.0f : Distance(far, eye) / divisor;
}

// Appends to the caller's output array; later steps read what earlier ones wrote.
class PointWriter {
 public:
  explicit PointWriter(Vector2* out) : m_pOut(out) {}
  void Push(const Vector2& p) { m_pOut[m_nCount++] = p; }
  // points[first .. last - 1]
  void Push(const Vector2* points, int first, int last) {
    for (int i = first; i < last; ++i) Push(points[i]);
  }
  const Vector2& At(int index) const { return m_pOut[index]; }
  int Count() const { return m_nCount; }

 private:
  Vector2* m_pOut;
  int m_nCount = 0;
};

// Work array for one spline sampling; the longest sampling here gives 9 points.
using Samples = std::array<Vector2, 16>;

// Brows with a tip point between each brow's inner end and its lower edge.
void AppendBrows(const Vector2* lm, PointWriter& w) {
  for (int first : {0, 9}) {
    const int inner = first + 4;
    w.Push(lm, first, inner + 1);
    w.Push(Sub(Scale(Add(lm[inner], lm[inner + 1]), 0.75f),
               Scale(Add(lm[inner - 1], lm[inner + 2]), 0.25f)));
    w.Push(lm, inner + 1, first + 9);
  }
}

// One eye: its contour corners and lid points with a spline midpoint between each pair, the
// lower lid closing on the eye centre instead of the outer corner.
void AppendEye(const Vector2* lm, int outer, int centre, PointWriter& w) {
  const Vector2 upper[5] = {lm[outer], lm[outer + 1], lm[outer + 2], lm[outer + 3], lm[outer + 4]};
  const Vector2 lower[5] = {lm[outer + 4], lm[outer + 5], lm[outer + 6], lm[outer + 7], lm[outer]};
  Samples s;
  SplineInsertPoints(upper, 5, s.data(), 1);
  w.Push(upper[0]);
  for (int span = 0; span < 4; ++span) {
    w.Push(s[2 * span + 1]);
    w.Push(upper[span + 1]);
  }
  SplineInsertPoints(lower, 5, s.data(), 1);
  for (int span = 0; span < 4; ++span) {
    w.Push(s[2 * span + 1]);
    w.Push(span < 3 ? lower[span + 1] : lm[centre]);
  }
}

// The anchors of one cheek grid; landmark indices unless named as an output.
struct CheekSide {
  int nTopAnchor;         // outline point paired with the eye corner for the first point
  int nEyeCorner;         // outer eye corner
  int nEyeInner;          // inner eye corner, for the eye width
  int nEyeTestPoints[5];  // outer corner, lower lid, inner corner
  int nRowAnchor;         // outline end of row 0
  int nRowStep;           // outline index step from one row to the next
  int nNoseSide;          // nose-side end of row 0, one more per row
  int nUpperClose;        // outline point of the first closing segment ...
  int nUpperCloseOutput;  // ... to this output point
  int nLowerClose;        // outline point of the second closing segment ...
  int nLowerCloseTarget;  // ... to this landmark
};

// True when the eye lies on the cheek line from the row-0 outline anchor to the nose side:
// some contour point lies within a tenth of the eye width of it, or the eye has no width.
bool EyeOnCheekLine(const Vector2* lm, const CheekSide& side) {
  const float width = Distance(lm[side.nEyeInner], lm[side.nEyeCorner]);
  if (!(width > 0.0f)) return true;
  const Vector2 line[2] = {lm[side.nRowAnchor], lm[side.nNoseSide]};
  for (int index : side.nEyeTestPoints) {
    Vector2 foot;
    ProjectPointOnSegmentLine(line, lm[index], foot);
    if (!(Distance(lm[index], foot) / width > 0.1f)) return true;
  }
  return false;
}

// 20 points: the point between the eye corner and the outline, four rows from the outline to
// the nose side, and two closing segments of two points each.
void AppendCheek(const Vector2* lm, const CheekSide& side, bool turnedAway, PointWriter& w) {
  constexpr int kRowPoints[4] = {5, 4, 3, 3};
  static const std::vector<float> kTurnedFractions[4] = {
      {0.0f, 0.25f, 0.55f, 0.7f, 0.8f, 0.9f, 1.0f},
      {0.0f, 0.25f, 0.6f, 0.8f, 0.9f, 1.0f},
      {0.0f, 0.25f, 0.65f, 0.9f, 1.0f},
      {0.0f, 0.25f, 0.65f, 0.9f, 1.0f}};

  w.Push(Mid(lm[side.nTopAnchor], lm[side.nEyeCorner]));

  Vector2 outline[4];
  Vector2 nose[4];
  Vector2 mid[4];
  for (int r = 0; r < 4; ++r) {
    outline[r] = lm[side.nRowAnchor + r * side.nRowStep];
    nose[r] = lm[side.nNoseSide + r];
    mid[r] = Mid(outline[r], nose[r]);
  }
  const bool eyeOnLine = turnedAway && EyeOnCheekLine(lm, side);
  Samples s;
  for (int r = 0; r < 4; ++r) {
    Vector2 control[3] = {outline[r], mid[r], nose[r]};
    if (!turnedAway) {
      SplineInteriorPoints(control, 3, s.data(), kRowPoints[r]);
      w.Push(s.data(), 0, kRowPoints[r]);
      continue;
    }
    if (eyeOnLine && r < 3) control[1] = Mid(mid[r], mid[r + 1]);
    const int sampleCount = kRowPoints[r] + 2;
    SplineResampleAtFractions(control, 3, s.data(), sampleCount, kTurnedFractions[r]);
    w.Push(s.data(), 1, sampleCount - 1);
  }

  const Vector2 upperFrom = lm[side.nUpperClose];
  const Vector2 upperTo = w.At(side.nUpperCloseOutput);
  w.Push(Lerp(upperFrom, upperTo, 1.0f / 3.0f));
  w.Push(Lerp(upperFrom, upperTo, 2.0f / 3.0f));
  const Vector2 lowerFrom = lm[side.nLowerClose];
  const Vector2 lowerTo = lm[side.nLowerCloseTarget];
  w.Push(Lerp(lowerFrom, lowerTo, 1.0f / 3.0f));
  w.Push(Lerp(lowerFrom, lowerTo, 2.0f / 3.0f));
}

// Two curves across the chin from the lower ends of the two cheek grids, 7 inner points each.
void AppendChin(const Vector2* lm, int leftShift, int rightShift, PointWriter& w) {
  const Vector2 a = lm[92];
  const Vector2 b = lm[86];
  const Vector2 c = lm[122 + leftShift];
  const Vector2 d = lm[128 + rightShift];
  const struct {
    int nLeftEnd;
    float fDepth;
    int nCentre;
    int nRightEnd;
  } kCurves[2] = {{189, 0.3333f, 108, 209}, {190, 0.6666f, 107, 210}};
  Samples s;
  for (const auto& curve : kCurves) {
    const Vector2 control[5] = {w.At(curve.nLeftEnd), Add(c, Scale(Sub(a, c), curve.fDepth)),
                                lm[curve.nCentre], Add(d, Scale(Sub(b, d), curve.fDepth)),
                                w.At(curve.nRightEnd)};
    SplineInsertPoints(control, 5, s.data(), 1);
    w.Push(s.data(), 1, 8);
  }
}

// Three rows over the forehead between the glabella and the outline top; the lowest row
// bends through the brows in two halves.
void AppendForehead(const Vector2* lm, PointWriter& w) {
  const Vector2 g = w.At(kGlabellaOutput);
  const Vector2 top = lm[153];
  Samples s;

  const Vector2 row1[3] = {lm[158], Lerp(g, top, 0.75f), lm[148]};
  SplineInsertPoints(row1, 3, s.data(), 2);
  w.Push(s.data(), 1, 6);

  const Vector2 row2[3] = {lm[160], Lerp(g, top, 0.5f), lm[146]};
  SplineInsertPoints(row2, 3, s.data(), 3);
  w.Push(s.data(), 1, 8);

  // Row 2's second and sixth points, read back from the output.
  constexpr int kRow2Second = 231;
  constexpr int kRow2Sixth = 235;
  const Vector2 q = Lerp(g, top, 0.25f);
  const Vector2 leftHalf[3] = {lm[162], Mid(w.At(kRow2Second), w.At(2)), q};
  SplineResample(leftHalf, 3, s.data(), 6);
  w.Push(s.data(), 1, 6);
  const Vector2 rightHalf[3] = {q, Mid(w.At(kRow2Sixth), w.At(12)), lm[144]};
  SplineResample(rightHalf, 3, s.data(), 6);
  w.Push(s.data(), 1, 5);
}

// The 246 points that both sets share.
void AppendInnerPoints(const Vector2* lm, int leftShift, int rightShift, float yaw,
                       PointWriter& w) {
  AppendBrows(lm, w);
  AppendEye(lm, 18, 26, w);
  AppendEye(lm, 36, 44, w);
  w.Push(Mid(lm[4], lm[13]));
  w.Push(lm, 54, 73);
  w.Push(lm, 73, 107);

  const Vector2 noseLip[3] = {Mid(lm[73], lm[63]), Mid(lm[78], lm[58]), Mid(lm[83], lm[70])};
  Samples s;
  SplineInsertPoints(noseLip, 3, s.data(), 2);
  w.Push(s.data(), 0, 7);

  w.Push(lm, kOutlineFirst, kOutlineFirst + kOutlineCount);

  const CheekSide left = {109 + leftShift,
                          18,
                          22,
                          {18, 25, 24, 23, 22},
                          111 + leftShift,
                          1,
                          60,
                          116 + leftShift,
                          kNoseLipFirstOutput,
                          118 + leftShift,
                          73};
  const CheekSide right = {141 + rightShift,
                           36,
                           40,
                           {36, 43, 42, 41, 40},
                           139 + rightShift,
                           -1,
                           67,
                           134 + rightShift,
                           kNoseLipLastOutput,
                           132 + rightShift,
                           83};
  AppendCheek(lm, left, yaw <= -25.0f, w);
  AppendCheek(lm, right, yaw >= 25.0f, w);
  AppendChin(lm, leftShift, rightShift, w);
  AppendForehead(lm, w);
}

bool CheckArguments(const char* operation, const void* owner, const Vector2* landmarks, int count,
                    const Vector2* out) {
  if (owner == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "FacePointExtender::%s::m_pOwner is nullptr", operation);
    return false;
  }
  if (landmarks == nullptr || out == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "FacePointExtender::%s::landmarks or output is nullptr", operation);
    return false;
  }
  if (count != kFaceLandmarkCount) {
    LV_LOGE(LV_TAG_SERVICE, "FacePointExtender::%s::landmark count %d is not %d", operation, count,
            kFaceLandmarkCount);
    return false;
  }
  return true;
}

}  // namespace

void FacePointExtender::Reset() {
  m_pOwner = nullptr;
  m_nLeftOutlineShift = 0;
  m_nRightOutlineShift = 0;
  m_fYaw = 0.0f;
}

void FacePointExtender::ClearOwner() { m_pOwner = nullptr; }

bool FacePointExtender::GenerateMeshPoints(const LVCore::Vector2* landmarks, int count,
                                           LVCore::Vector2* out, int& outCount, float yaw) {
  if (!CheckArguments(__FUNCTION__, m_pOwner, landmarks, count, out)) return false;
  const Vector2* lm = landmarks;
  m_fYaw = yaw;
  // A side's topmost outline point far from the eye corner next to its neighbour: the next
  // point down serves as anchor.
  m_nLeftOutlineShift = AnchorRatio(lm[109], lm[110], lm[18]) >= 2.5f ? 1 : 0;
  m_nRightOutlineShift = AnchorRatio(lm[141], lm[140], lm[36]) >= 2.5f ? -1 : 0;

  PointWriter w(out);
  AppendInnerPoints(lm, m_nLeftOutlineShift, m_nRightOutlineShift, m_fYaw, w);
  const Vector2 noseTop = lm[54];
  for (float k : {0.1f, 0.22f, 0.35f}) {
    for (int i = kOutlineFirst; i < kOutlineFirst + kOutlineCount; ++i) {
      w.Push(Add(lm[i], Scale(Sub(lm[i], noseTop), k)));
    }
  }
  outCount = w.Count();
  return true;
}

bool FacePointExtender::GenerateWideMeshPoints(const LVCore::Vector2* landmarks, int count,
                                               LVCore::Vector2* out, int& outCount,
                                               bool identityRings) {
  if (!CheckArguments(__FUNCTION__, m_pOwner, landmarks, count, out)) return false;
  const Vector2* lm = landmarks;
  m_nLeftOutlineShift = 0;
  m_nRightOutlineShift = 0;

  PointWriter w(out);
  AppendInnerPoints(lm, 0, 0, m_fYaw, w);

  Vector2 centre = lm[57];
  float m00 = 1.0f, m01 = 0.0f, m11 = 1.0f;
  if (!identityRings) {
    centre = {(lm[111].x + lm[139].x) / 2.0f, (lm[125].y + lm[153].y) / 2.0f};
    // The face's horizontal axis against the template's (306, -4.6); a face with no width
    // keeps the template's axis.
    const Vector2 v = Sub(lm[141], lm[109]);
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    float theta = 0.0f;
    if (length > 0.0f) {
      const float cosine = (306.0f * v.x - 4.6f * v.y) / (length * 306.03458f);
      const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
      theta = 306.0f * v.y + 4.6f * v.x >= 0.0f ? -angle : angle;
    }
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // The rings grow 2.75 times as fast along the face's horizontal axis as along its vertical.
    m00 = 2.75f * c * c + 1.5f * s * s;
    m01 = -1.25f * s * c;
    m11 = 1.5f * c * c + 2.75f * s * s;
  }
  for (float k : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}) {
    for (int i = kOutlineFirst; i < kOutlineFirst + kOutlineCount; ++i) {
      const Vector2 d = Scale(Sub(lm[i], centre), k);
      w.Push(Add(lm[i], {m00 * d.x + m01 * d.y, m01 * d.x + m11 * d.y}));
    }
  }
  outCount = w.Count();
  return true;
}

}  // namespace ServiceEngine
