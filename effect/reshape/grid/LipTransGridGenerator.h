#pragma once
// The lip grid: 126 points in rings around and inside the mouth from the dense face points,
// moved by five sliders (size, upper and lower lip thickness, vertical move, width). Lip
// occlusion and the head pose make each move more conservative.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class LipTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kPointCount = 126;
  static constexpr int32_t kIndexCount = 651;
  static constexpr int32_t kMinParamCount = 5;

  // One half of a ring: points first..last move against their mirror partner 2·middle − k.
  struct HalfRing {
    int32_t middle;
    int32_t first;
    int32_t last;
    float falloff;
  };

  LipTransGridGenerator();
  ~LipTransGridGenerator() override;

  // False without a face or its dense points, with fewer than 5 values, or when every
  // conservative weight is below 0.05 (the source points are placed by then).
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  // Weights in 0..1 of the image-left and image-right halves and of the upper and lower
  // lips. Without a pose the error is logged and the outputs are left as they were.
  void GetConservativeDegree(Face2DInfo* face, float& left, float& right, float& upper,
                             float& lower);

  float GetFirstLength() const { return m_fFirstLength; }
  float GetSecondLength() const { return m_fSecondLength; }
  bool IsRetriangulated() const { return m_bRetriangulated; }

  static const HalfRing kLeftHalfRings[6];
  static const HalfRing kRightHalfRings[6];

 private:
  void MoveUpperThickness(Face2DInfo* face, float x);
  void MoveLowerThickness(Face2DInfo* face, float x);
  void MoveWidth(float left, float right);
  void MoveVertical(Face2DInfo* face, float amount);

  // Ring sizes and the scaled ranges of the size move.
  int32_t m_nRingSizes[4] = {15, 13, 17, 15};
  int32_t m_nInnerScaledCount = 28;
  int32_t m_nPairCount = 32;
  int32_t m_nPairFirst[2] = {28, 60};

  float m_fFirstLength = 1.0f;
  float m_fSecondLength = 1.0f;
};

}  // namespace ServiceEngine
