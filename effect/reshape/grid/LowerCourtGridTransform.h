#pragma once
// The lower-court grid: 90 points over the lower face. The strength draws the jaw and a row
// between the mouth and the jaw toward the glabella (negative values push them away), which
// shortens or lengthens the face's lower third; the curve under the nose and two rows round
// the jaw stay.

#include <cstdint>

#include "effect/reshape/grid/CourtRingTransGridGenerator.h"

namespace ServiceEngine {

class LowerCourtGridTransform : public CourtRingTransGridGenerator {
 public:
  static constexpr int32_t kPointCount = 90;
  static constexpr int32_t kIndexCount = 423;
  // The jaw row [1, 20) and the inner row [36, 55) move, each by its weights.
  static constexpr int32_t kJawBegin = 1;
  static constexpr int32_t kJawEnd = 20;
  static constexpr int32_t kInnerBegin = 36;
  static constexpr int32_t kInnerEnd = 55;
  static constexpr int32_t kRangeLength = 19;
  static constexpr double kJawFactorX = 0.01;
  static constexpr double kJawFactorY = 0.06;
  static constexpr double kInnerFactorX = 0.03;
  static constexpr double kInnerFactorY = 0.04;
  static const double kJawWeights[kRangeLength];
  static const double kInnerWeights[kRangeLength];

  LowerCourtGridTransform();
  ~LowerCourtGridTransform() override;

  // The kPointCount source points laid on the dense points.
  static void LaySourcePoints(const LVCore::Vector2* dense, float spread,
                              const float ringWeights[2], LVCore::Vector2* out);

 protected:
  void LayPoints(const LVCore::Vector2* dense, LVCore::Vector2* out) const override;
  void MovePoints(const LVCore::Vector2* dense, float strength,
                  LVCore::Vector2* dst) const override;
};

}  // namespace ServiceEngine
