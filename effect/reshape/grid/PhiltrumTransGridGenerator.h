#pragma once
// The philtrum grid: 94 points over the band between the nose and the upper lip, the mouth
// and the jaw below it, and two rows round the lower face. The strength lifts the mouth and
// the jaw toward the nose (negative values lower them); the rows and the curve under the nose
// stay.

#include <cstdint>

#include "effect/reshape/grid/CourtRingTransGridGenerator.h"

namespace ServiceEngine {

class PhiltrumTransGridGenerator : public CourtRingTransGridGenerator {
 public:
  static constexpr int32_t kPointCount = 94;
  static constexpr int32_t kIndexCount = 456;
  // Points [0, 39) move: the line across the chin, the curve over the upper lip and the jaw
  // pushed out; the two rows of 21 round them and the curve under the nose stay.
  static constexpr int32_t kMovedPointEnd = 39;
  static constexpr int32_t kRingRowLength = 21;
  // The mouth moves by this fraction of the way from the upper lip's middle to the nose base.
  static constexpr float kLiftFactor = 0.3f;

  PhiltrumTransGridGenerator();
  ~PhiltrumTransGridGenerator() override;

  // The kPointCount source points laid on the dense points.
  static void LaySourcePoints(const LVCore::Vector2* dense, float spread,
                              const float ringWeights[2], LVCore::Vector2* out);

 protected:
  void LayPoints(const LVCore::Vector2* dense, LVCore::Vector2* out) const override;
  void MovePoints(const LVCore::Vector2* dense, float strength,
                  LVCore::Vector2* dst) const override;
};

}  // namespace ServiceEngine
