#pragma once
// The lower-court grid: 90 points over the lower face. The strength draws the jaw and a row
// between the mouth and the jaw toward the glabella (negative values push them away), which
// shortens or lengthens the face's lower third; the curve under the nose and two rows round
// the jaw stay.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class LowerCourtGridTransform : public FacialTransGridGenerator {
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
  static constexpr float kDefaultSpread = 0.3f;
  static constexpr float kDefaultRingWeights[2] = {1.0f, 2.0f};

  LowerCourtGridTransform();
  ~LowerCourtGridTransform() override;

  using FacialTransGridGenerator::SetExtraParams;
  // The spread from first[0], the two ring weights from second[0] and second[1]; false, with
  // the previous values kept, for an empty first list, fewer than two weights or a value that
  // is not finite.
  bool SetExtraParams(const std::vector<float>& first, const std::vector<float>& second) override;

  // False without a face or its dense points, or for an empty or non-finite strength list
  // (the grid is then left as it was); the width and height are not used.
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  const LVCore::Vector2* GetSourcePoints() const override;
  int32_t GetPointCount() const override;

  // The kPointCount source points laid on the dense points.
  static void LaySourcePoints(const LVCore::Vector2* dense, float spread,
                              const float ringWeights[2], LVCore::Vector2* out);

  float GetSpread() const { return m_fSpread; }
  const float* GetRingWeights() const { return m_aRingWeights; }
  bool IsRetriangulated() const { return m_bRetriangulated; }

 private:
  float m_fSpread = kDefaultSpread;
  float m_aRingWeights[2] = {kDefaultRingWeights[0], kDefaultRingWeights[1]};
};

}  // namespace ServiceEngine
