#pragma once
// The chin grid: 105 points over the chin and the jaw. The strength draws the chin toward the
// upper lip (negative values push it away) with a weight per point, full at the chin's tip
// and falling off up the jaw; the outer row and the points round the lower lip stay.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class ChinGridTranform : public FacialTransGridGenerator {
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
  static constexpr float kDefaultSpread = 0.3f;
  static constexpr float kDefaultRingWeights[2] = {1.0f, 2.0f};

  ChinGridTranform();
  ~ChinGridTranform() override;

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
