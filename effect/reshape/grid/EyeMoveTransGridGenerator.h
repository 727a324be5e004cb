#pragma once
// Moves both eyes (spacing along the eye line, position along the face's vertical axis) on a
// grid of 60 points per eye: centre, the 15-point inner ring, an 8-point and a 36-point ring.

#include "effect/reshape/grid/EyeGridLayout.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class EyeMoveTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kPointsPerEye = 60;
  static constexpr int32_t kMiddleInserted = 1;  // 5-point lid curves, 8-point ring
  static constexpr int32_t kOuterInserted = 8;   // 19-point lid curves, 36-point ring
  static constexpr int32_t kParamCount = 4;

  EyeMoveTransGridGenerator();
  ~EyeMoveTransGridGenerator() override;

  // Needs 4 values: left and right spacing, left and right vertical position.
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  const LVCore::Vector2& GetLeftEyeCenter() const { return m_stLeftEyeCenter; }
  const LVCore::Vector2& GetRightEyeCenter() const { return m_stRightEyeCenter; }

  float m_fScale = 1.0f;
  EyeRingPushes m_stPushes{0.3f, 0.5f, 0.45f};
  float m_fWeight = 1.0f;
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  LVCore::Vector2 m_stLeftEyeCenter;
  LVCore::Vector2 m_stRightEyeCenter;
};

}  // namespace ServiceEngine
