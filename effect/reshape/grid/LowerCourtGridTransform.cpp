#include "effect/reshape/grid/LowerCourtGridTransform.h"

#include <cmath>
#include <cstring>

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/CurveSampling.h"
#include "service/face/Face2DInfo.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

static_assert(kLowerCourtGridIndexCount == LowerCourtGridTransform::kIndexCount,
              "the lower-court table holds 141 triangles");

constexpr int kNoseCurve[7] = {121, 187, 188, 59, 208, 207, 141};
constexpr int kCurveSteps = 2;
// The inner row lies this fraction of the way from each jaw point to the lower lip's middle.
constexpr float kInnerRowFraction = 0.35f;

Vector2 Along(const Vector2& a, const Vector2& b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

Vector2 Push(const Vector2& p, const Vector2& centre, float amount) {
  return {p.x + (p.x - centre.x) * amount, p.y + (p.y - centre.y) * amount};
}

}  // namespace

const double LowerCourtGridTransform::kJawWeights[kRangeLength] = {
    0.2, 0.45, 0.7, 0.8, 0.8, 0.85, 0.9, 0.95, 1.0, 1.0,
    1.0, 0.95, 0.9, 0.85, 0.8, 0.8, 0.7, 0.45, 0.2};
// The row between the mouth and the jaw moves evenly, which carries the mouth along.
const double LowerCourtGridTransform::kInnerWeights[kRangeLength] = {
    1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
    1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

LowerCourtGridTransform::LowerCourtGridTransform()
    : FacialTransGridGenerator(kFacialPartLowerCourt, kPointCount) {
  SetStaticTriangleTable(kLowerCourtGridIndices, kIndexCount);
}

LowerCourtGridTransform::~LowerCourtGridTransform() = default;

bool LowerCourtGridTransform::SetExtraParams(const std::vector<float>& first,
                                             const std::vector<float>& second) {
  if (first.empty() || second.size() < 2) return false;
  if (!std::isfinite(first[0]) || !std::isfinite(second[0]) || !std::isfinite(second[1])) {
    return false;
  }
  m_fSpread = first[0];
  m_aRingWeights[0] = second[0];
  m_aRingWeights[1] = second[1];
  return true;
}

const Vector2* LowerCourtGridTransform::GetSourcePoints() const {
  return m_pGrid->m_pSrcPoints.get();
}

int32_t LowerCourtGridTransform::GetPointCount() const { return kPointCount; }

void LowerCourtGridTransform::LaySourcePoints(const Vector2* dense, float spread,
                                              const float ringWeights[2], Vector2* out) {
  Vector2* p = out;
  // [0, 21) the jaw; [21, 36) the first ring under the chin; [36, 55) the inner row;
  // [55, 76) the second ring; [76, 90) the curve under the nose between the jaw's ends, the
  // cheeks' outline above them and the nose's middle.
  for (int m = 121; m <= 141; ++m) *p++ = dense[m];
  for (int m = 124; m <= 138; ++m) *p++ = Push(dense[m], dense[79], spread * ringWeights[0]);
  for (int m = 122; m <= 140; ++m) *p++ = Along(dense[m], dense[90], kInnerRowFraction);
  for (int m = 121; m <= 141; ++m) *p++ = Push(dense[m], dense[79], spread * ringWeights[1]);
  Vector2 control[7];
  for (int i = 0; i < 7; ++i) control[i] = dense[kNoseCurve[i]];
  Vector2 curve[13];
  CatmullRomSample(control, 7, curve, kCurveSteps, 0.5f);
  for (int i = 1; i < 12; ++i) *p++ = curve[i];  // its ends are the jaw's
  *p++ = dense[119];
  *p++ = dense[57];
  *p++ = dense[143];
}

bool LowerCourtGridTransform::Generate(Face2DInfo* face, const std::vector<float>& params,
                                       int32_t, int32_t) {
  if (face == nullptr || params.empty() || !std::isfinite(params[0])) return false;
  if (!face->UpdateDensePoints()) return false;
  const Vector2* dense = face->m_aDensePoints;
  const double strength = params[0];

  Vector2* src = m_pGrid->m_pSrcPoints.get();
  Vector2* dst = m_pGrid->m_pDstPoints.get();
  LaySourcePoints(dense, m_fSpread, m_aRingWeights, src);
  std::memcpy(dst, src, sizeof(Vector2) * kPointCount);

  // Each point goes its fraction of the way toward the glabella, in x and in y apart.
  const double tx = dense[54].x, ty = dense[54].y;
  auto move = [&](int begin, const double* weights, double fx, double fy) {
    for (int k = 0; k < kRangeLength; ++k) {
      Vector2& q = dst[begin + k];
      const double amount = weights[k] * strength;
      q.x = static_cast<float>(q.x + amount * fx * (tx - q.x));
      q.y = static_cast<float>(q.y + amount * fy * (ty - q.y));
    }
  };
  move(kJawBegin, kJawWeights, kJawFactorX, kJawFactorY);
  move(kInnerBegin, kInnerWeights, kInnerFactorX, kInnerFactorY);

  if (m_bEnableProfileRetriangulate) {
    if (RetriangulateByDelaunay()) m_bRetriangulated = true;
  } else {
    ApplyPoseTriangleTable(nullptr);  // the static table back if the Delaunay one is in use
  }
  return true;
}

}  // namespace ServiceEngine
