#pragma once
// The chin grid: 105 points over the chin and the jaw. The strength draws the chin toward the
// upper lip (negative values push it away) with a weight per point, full at the chin's tip
// and falling off up the jaw; the outer row and the points round the lower lip stay.

#include <cstdint>

#include "effect/reshape/grid/CourtRingTransGridGenerator.h"

namespace ServiceEngine {

class ChinGridTranform : public CourtRingTransGridGenerator {
 public:
  static constexpr int32_t kPointCount = 105;
  static constexpr int32_t kIndexCount = 510;
  // Points [0, 37) (the row over the chin, the jaw and the chin's lower row) move by 0.01 of
  // the way in x and 0.06 in y, [37, 58) (the first ring) by 0.03 in both, each times its
  // weight; the rest stay.
  static constexpr int32_t kNearEnd = 37;
  static constexpr int32_t kRingEnd = 58;
  static constexpr float kNearFactorX = 0.01f;
  static constexpr float kNearFactorY = 0.06f;
  static constexpr float kRingFactor = 0.03f;
  static const float kWeights[kRingEnd];

  ChinGridTranform();
  ~ChinGridTranform() override;

  // The kPointCount source points laid on the dense points.
  static void LaySourcePoints(const LVCore::Vector2* dense, float spread,
                              const float ringWeights[2], LVCore::Vector2* out);

 protected:
  void LayPoints(const LVCore::Vector2* dense, LVCore::Vector2* out) const override;
  void MovePoints(const LVCore::Vector2* dense, float strength,
                  LVCore::Vector2* dst) const override;
};

}  // namespace ServiceEngine
