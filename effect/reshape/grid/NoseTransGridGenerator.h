#pragma once
// The nose grid: 58 points over the nose from the dense face points, moved by five sliders
// (size, wings, bridge, height, tip); under a turned or tilted head the far side and the
// whole effect are weakened by the pose when the pose adjustment switch is set.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class NoseTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kPointCount = 58;
  static constexpr int32_t kIndexCount = 279;
  static constexpr int32_t kParamCount = 5;

  NoseTransGridGenerator();
  ~NoseTransGridGenerator() override;

  // False, grid untouched, without a face or its dense points, or unless exactly 5 values
  // are given.
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  // Pose weights of the image-left and image-right sides and of the pitch, each in 0..1.
  // Without a pose the error is logged and the outputs are left as they were.
  void GetNoseLeftRightDegree(Face2DInfo* face, float& left, float& right, float& pitch);

  bool IsRetriangulated() const { return m_bRetriangulated; }
};

}  // namespace ServiceEngine
