#pragma once
// The cheekbone grid: five levels of eleven points along each cheek contour, from outside
// the face to inside it, pulled toward the face centre by a left and a right slider; a
// weight per sample shapes the pull along the contour.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class CheekBoneTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kSampleCount = 11;
  static constexpr int32_t kLevelCount = 5;
  static constexpr int32_t kSideOffset = kSampleCount * kLevelCount;  // 55
  static constexpr int32_t kPointCount = 2 * kSideOffset;             // 110
  static constexpr int32_t kIndexCount = 480;
  static constexpr int32_t kMinParamCount = 2;

  static const float kSpread[kSampleCount];
  static const float kLevelOffset[kLevelCount];
  static const float kLevelPull[kLevelCount];
  static const float kDefaultWeights[kSampleCount];

  CheekBoneTransGridGenerator();
  ~CheekBoneTransGridGenerator() override;

  // Exactly 11 values become the sample weights; any other count sets the defaults.
  bool SetExtraParams(const std::vector<float>& params) override;

  // False without a face or its dense points, with fewer than 2 values, or when both
  // values are 0 (the grid is then left as it was).
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  const LVCore::Vector2* GetSourcePoints() const override;
  int32_t GetPointCount() const override;

  const std::vector<float>& GetWeights() const { return m_vWeights; }

 private:
  std::vector<float> m_vWeights;
};

}  // namespace ServiceEngine
