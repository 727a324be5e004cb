/*
 * Lays 94 grid points on the dense face points and shifts the first 39 by one common vector, so
 * the mouth and jaw keep their shape while the surrounding points hold still. The write order in
 * LaySourcePoints is a contract: MovePoints picks the moving points by index alone, and the
 * triangle table refers to the same numbering.
 */
#include "effect/reshape/grid/PhiltrumTransGridGenerator.h"

#include "effect/reshape/grid/TransGridTables.h"
#include "service/face/CurveSampling.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

static_assert(kPhiltrumTransGridIndexCount == PhiltrumTransGridGenerator::kIndexCount,
              "the philtrum table holds 152 triangles");

// Dense points of the curve over the upper lip and of the curve under the nose.
constexpr int kLipCurve[6] = {125, 190, 78, 80, 210, 137};
constexpr int kNoseCurve[7] = {121, 187, 188, 59, 208, 207, 141};
constexpr int kCurveSteps = 2;

}  // namespace

PhiltrumTransGridGenerator::PhiltrumTransGridGenerator()
    : CourtRingTransGridGenerator(kFacialPartPhiltrum, kPointCount, kPhiltrumTransGridIndices,
                                  kIndexCount) {}

PhiltrumTransGridGenerator::~PhiltrumTransGridGenerator() = default;

void PhiltrumTransGridGenerator::LaySourcePoints(const Vector2* dense, float spread,
                                                 const float ringWeights[2], Vector2* out) {
  Vector2* p = out;
  // Only the inner tenths are laid, because the lip curve that follows already begins at dense 125
  // and ends at dense 137.
  for (int k = 1; k <= 9; ++k) *p++ = Along(dense[125], dense[137], 0.1f * static_cast<float>(k));

  Vector2 control[7];
  for (int i = 0; i < 6; ++i) control[i] = dense[kLipCurve[i]];
  CatmullRomSample(control, 6, p, kCurveSteps, 0.5f);
  // Six controls at two steps give 5 · 2 + 1 = 11 samples, so the moving block is 9 + 11 + 19 = 39
  // points and must stay equal to kMovedPointEnd.
  p += CatmullRomSampleCount(6, kCurveSteps);

  const Vector2 centre{0.5f * (dense[131].x + dense[58].x), 0.5f * (dense[131].y + dense[58].y)};
  for (int m = 122; m <= 140; ++m) *p++ = Push(dense[m], centre, 0.4f * spread);

  for (int row = 0; row < 2; ++row) {
    for (int m = 121; m < 121 + kRingRowLength; ++m) {
      *p++ = Push(dense[m], dense[79], spread * ringWeights[row]);
    }
  }

  for (int i = 0; i < 7; ++i) control[i] = dense[kNoseCurve[i]];
  // Overwrites the dense 59 just copied by the loop, so it has to come after it.
  control[3] = Along(dense[59], dense[111], 0.200001f);
  CatmullRomSample(control, 7, p, kCurveSteps, 0.5f);
}

void PhiltrumTransGridGenerator::LayPoints(const Vector2* dense, Vector2* out) const {
  LaySourcePoints(dense, m_fSpread, m_aRingWeights, out);
}

// Adds to what dst already holds. With strength 0.5 and dense 59 lying 40 pixels above dense 79,
// each moved point rises 0.3 · 0.5 · 40 = 6 pixels.
void PhiltrumTransGridGenerator::MovePoints(const Vector2* dense, float strength,
                                            Vector2* dst) const {
  // Toward the nose base: a face without a philtrum length gives no move.
  const Vector2 lift{kLiftFactor * strength * (dense[59].x - dense[79].x),
                     kLiftFactor * strength * (dense[59].y - dense[79].y)};
  for (int i = 0; i < kMovedPointEnd; ++i) {
    dst[i].x += lift.x;
    dst[i].y += lift.y;
  }
}

}  // namespace ServiceEngine
