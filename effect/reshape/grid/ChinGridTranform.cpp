#include "effect/reshape/grid/ChinGridTranform.h"

#include <iterator>

#include "effect/reshape/grid/TransGridTables.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

static_assert(kChinGridIndexCount == ChinGridTranform::kIndexCount,
              "the chin table holds 170 triangles");

// The row over the chin: the cheeks' lowest points and the chin grid's upper row.
constexpr int kUpperRow[9] = {189, 218, 219, 220, 221, 222, 223, 224, 209};
// Points [79, 105): the lower lip with the mouth's corners, the upper lip's middle, the
// outline above the jaw and the cheeks beside the mouth.
constexpr int kHeld[26] = {74,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
                           79,  119, 120, 142, 143, 185, 186, 187, 188, 205, 206, 207, 208};

static_assert(9 + 21 + 7 + 21 + 21 + std::size(kHeld) == ChinGridTranform::kPointCount,
              "the chin layout fills the grid");

}  // namespace

// By block: the row over the chin; the jaw 121 to 141 (full at the chin's tip, 131, falling
// off up both sides); the chin grid's lower row; the first ring, as the jaw.
const float ChinGridTranform::kWeights[kRingEnd] = {
    0.05f, 0.2f,  0.35f, 0.5f,  0.5f,  0.5f, 0.35f, 0.2f,  0.05f,
    0.0f,  0.0f,  0.05f, 0.2f,  0.35f, 0.5f, 0.65f, 0.95f, 1.0f,  1.0f, 1.0f,
    1.0f,  1.0f,  0.95f, 0.65f, 0.5f,  0.35f, 0.2f, 0.05f, 0.0f,  0.0f,
    0.35f, 0.65f, 0.95f, 1.0f,  0.95f, 0.65f, 0.35f,
    0.0f,  0.0f,  0.05f, 0.2f,  0.35f, 0.5f, 0.65f, 0.95f, 1.0f,  1.0f, 1.0f,
    1.0f,  1.0f,  0.95f, 0.65f, 0.5f,  0.35f, 0.2f, 0.05f, 0.0f,  0.0f};

ChinGridTranform::ChinGridTranform()
    : CourtRingTransGridGenerator(kFacialPartChin, kPointCount, kChinGridIndices, kIndexCount) {}

ChinGridTranform::~ChinGridTranform() = default;

void ChinGridTranform::LaySourcePoints(const Vector2* dense, float spread,
                                       const float ringWeights[2], Vector2* out) {
  Vector2* p = out;
  // The row over the chin and the jaw 121 to 135, then the jaw on to 141 so that both sides
  // of the chin are laid alike.
  for (int m : kUpperRow) *p++ = dense[m];
  for (int m = 121; m <= 141; ++m) *p++ = dense[m];
  for (int m = 211; m <= 217; ++m) *p++ = dense[m];
  for (int row = 0; row < 2; ++row) {
    for (int m = 121; m <= 141; ++m) *p++ = Push(dense[m], dense[79], spread * ringWeights[row]);
  }
  for (int m : kHeld) *p++ = dense[m];
}

void ChinGridTranform::LayPoints(const Vector2* dense, Vector2* out) const {
  LaySourcePoints(dense, m_fSpread, m_aRingWeights, out);
}

void ChinGridTranform::MovePoints(const Vector2* dense, float strength, Vector2* dst) const {
  // Each point goes its fraction of the way toward the upper lip's middle.
  const Vector2 target = dense[79];
  for (int i = 0; i < kRingEnd; ++i) {
    const float amount = kWeights[i] * strength;
    if (amount == 0.0f) continue;
    const float fx = i < kNearEnd ? kNearFactorX : kRingFactor;
    const float fy = i < kNearEnd ? kNearFactorY : kRingFactor;
    dst[i].x += amount * fx * (target.x - dst[i].x);
    dst[i].y += amount * fy * (target.y - dst[i].y);
  }
}

}  // namespace ServiceEngine
