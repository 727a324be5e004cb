#pragma once
// Reshapes both eyes in place (size, width, height, tilt, spacing, vertical position) on a
// grid of 72 points per eye: centre, the 15-point inner ring and two 28-point rings.

#include "effect/reshape/grid/EyeGridLayout.h"
#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class EyeTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kPointsPerEye = 72;
  static constexpr int32_t kRingInserted = 6;  // 15-point lid curves, 28-point rings
  static constexpr int32_t kParamCount = 12;

  EyeTransGridGenerator();
  ~EyeTransGridGenerator() override;

  // Needs 12 values: size, height, angle, spacing, width, vertical position, left then right.
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  const LVCore::Vector2& GetLeftEyeCenter() const { return m_stLeftEyeCenter; }
  const LVCore::Vector2& GetRightEyeCenter() const { return m_stRightEyeCenter; }

  float m_fScale = 1.0f;
  float m_fEnlargeBase = 0.25f;
  float m_fRingFalloff = 0.25f;
  EyeRingPushes m_stPushes{0.3f, 0.5f, 0.45f};
  float m_fScaleX = 1.0f;
  float m_fScaleY = 1.0f;
  float m_fLeftEyeRadius = -1.0f;
  float m_fRightEyeRadius = -1.0f;
  LVCore::Vector2 m_stLeftEyeCenter;
  LVCore::Vector2 m_stRightEyeCenter;

 private:
  void ApplySize(LVCore::Vector2* eye, float value) const;
  void ApplyAxisStretch(LVCore::Vector2* eye, const LVCore::Vector2& axis, float value,
                        float middleWeight) const;
  void ApplyTilt(LVCore::Vector2* eye, float angle) const;
  void Shift(LVCore::Vector2* eye, const LVCore::Vector2& by, LVCore::Vector2& center) const;
};

}  // namespace ServiceEngine
