#include "effect/reshape/grid/LowerCourtGridTransform.h"

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/CurveSampling.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

static_assert(kLowerCourtGridIndexCount == LowerCourtGridTransform::kIndexCount,
              "the lower-court table holds 141 triangles");

constexpr int kNoseCurve[7] = {121, 187, 188, 59, 208, 207, 141};
constexpr int kCurveSteps = 2;
// The inner row lies this fraction of the way from each jaw point to the lower lip's middle.
constexpr float kInnerRowFraction = 0.35f;

}  // namespace

const double LowerCourtGridTransform::kJawWeights[kRangeLength] = {
    0.2, 0.45, 0.7, 0.8, 0.8, 0.85, 0.9, 0.95, 1.0, 1.0,
    1.0, 0.95, 0.9, 0.85, 0.8, 0.8, 0.7, 0.45, 0.2};
// The row between the mouth and the jaw moves evenly, which carries the mouth along.
const double LowerCourtGridTransform::kInnerWeights[kRangeLength] = {
    1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
    1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

LowerCourtGridTransform::LowerCourtGridTransform()
    : CourtRingTransGridGenerator(kFacialPartLowerCourt, kPointCount, kLowerCourtGridIndices,
                                  kIndexCount) {}

LowerCourtGridTransform::~LowerCourtGridTransform() = default;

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

void LowerCourtGridTransform::LayPoints(const Vector2* dense, Vector2* out) const {
  LaySourcePoints(dense, m_fSpread, m_aRingWeights, out);
}

void LowerCourtGridTransform::MovePoints(const Vector2* dense, float strengthValue,
                                         Vector2* dst) const {
  const double strength = strengthValue;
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
}

}  // namespace ServiceEngine
