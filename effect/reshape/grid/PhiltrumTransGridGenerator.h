#pragma once
// The philtrum grid: 94 points over the band between the nose and the upper lip, the mouth
// and the jaw below it, and two rows round the lower face. The strength lifts the mouth and
// the jaw toward the nose (negative values lower them); the rows and the curve under the nose
// stay.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class PhiltrumTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kPointCount = 94;
  static constexpr int32_t kIndexCount = 456;
  // Points [0, 39) move: the line across the chin, the curve over the upper lip and the jaw
  // pushed out; the two rows of 21 round them and the curve under the nose stay.
  static constexpr int32_t kMovedPointEnd = 39;
  static constexpr int32_t kRingRowLength = 21;
  // The mouth moves by this fraction of the way from the upper lip's middle to the nose base.
  static constexpr float kLiftFactor = 0.3f;
  static constexpr float kDefaultSpread = 0.3f;
  static constexpr float kDefaultRingWeights[2] = {1.0f, 2.0f};

  PhiltrumTransGridGenerator();
  ~PhiltrumTransGridGenerator() override;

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
