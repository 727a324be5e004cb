#pragma once
// The skull grid: the upper forehead held still, and five rings beyond it that repeat the
// face outline from temple to temple, scaled out from the forehead centre (dense point 233).
// One slider pushes the rings out from that centre (positive) or draws them in, most at the
// top of the head and not at all at the rings' ends.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class SkullGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kFixedCount = 29;
  static constexpr int32_t kRingCount = 5;
  static constexpr int32_t kRingPoints = 31;
  static constexpr int32_t kFirstRingPoint = kFixedCount;                             // 29
  static constexpr int32_t kPointCount = kFixedCount + kRingCount * kRingPoints + 1;  // 185
  static constexpr int32_t kLastPoint = kPointCount - 1;  // dense point 159, the forehead top
  static constexpr float kStrengthFactor = 0.2f;

  // The outline points each ring repeats, image-right cheek over the top to image-left cheek.
  static const int32_t kRingRow[kRingPoints];
  // Each ring's distance from the forehead centre, in units of the outline's.
  static const float kRingFactors[kRingCount];
  static const float kDefaultRingWeights[kRingCount];

  SkullGridGenerator();
  ~SkullGridGenerator() override;

  // Five ring weights and 31 point weights; a list of another length puts that list's
  // defaults in place (the ring defaults, or 1.0 for every point). Always true.
  bool SetExtraParams(const std::vector<float>& ringWeights,
                      const std::vector<float>& pointWeights) override;
  bool SetExtraParams(const std::vector<float>& ringWeights) override;

  // False, grid untouched: without a face, its dense points or a value; when the face's
  // forehead points were not assigned (logged); for a strength of 0.
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  const LVCore::Vector2* GetSourcePoints() const override;
  int32_t GetPointCount() const override;

  const std::vector<float>& GetRingWeights() const { return m_vRingWeights; }
  const std::vector<float>& GetPointWeights() const { return m_vPointWeights; }

  // How much of the move ring point i takes: 0 at the ends, rising to the middle, where
  // everything above 0.5 rises at half the rate (0.75 at the middle).
  static float RingProfile(int32_t i);

  // The source points in out[kPointCount]: three forehead points pulled toward the nose
  // bridge, 26 upper-forehead points, the rings at kFirstRingPoint + ring * 31 + i, and the
  // forehead top.
  static void LayGrid(const LVCore::Vector2* dense, LVCore::Vector2* out);

 private:
  std::vector<float> m_vRingWeights;
  std::vector<float> m_vPointWeights;
};

}  // namespace ServiceEngine
