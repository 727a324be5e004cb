#pragma once
// The common flow of the court grids laid with two rings round the jaw (philtrum, lower
// court, chin): a spread and two ring weights as extra parameters, the source points laid on
// the dense points, the destination a copy of them moved by the strength, then the profile
// triangles or the static table.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class CourtRingTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr float kDefaultSpread = 0.3f;
  static constexpr float kDefaultRingWeights[2] = {1.0f, 2.0f};

  ~CourtRingTransGridGenerator() override;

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

  float GetSpread() const { return m_fSpread; }
  const float* GetRingWeights() const { return m_aRingWeights; }
  bool IsRetriangulated() const { return m_bRetriangulated; }

 protected:
  CourtRingTransGridGenerator(int32_t partType, int32_t pointCount, const uint16_t* indices,
                              int32_t indexCount);

  // The source points with the current spread and ring weights.
  virtual void LayPoints(const LVCore::Vector2* dense, LVCore::Vector2* out) const = 0;
  // Moves the destination points, laid as the source ones, by a finite strength.
  virtual void MovePoints(const LVCore::Vector2* dense, float strength,
                          LVCore::Vector2* dst) const = 0;

  // p moved away from `centre` by `amount` times its offset from it.
  static LVCore::Vector2 Push(const LVCore::Vector2& p, const LVCore::Vector2& centre,
                              float amount) {
    return {p.x + (p.x - centre.x) * amount, p.y + (p.y - centre.y) * amount};
  }
  static LVCore::Vector2 Along(const LVCore::Vector2& a, const LVCore::Vector2& b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  }

  float m_fSpread = kDefaultSpread;
  float m_aRingWeights[2] = {kDefaultRingWeights[0], kDefaultRingWeights[1]};

 private:
  int32_t m_nPointCount = 0;
};

}  // namespace ServiceEngine
