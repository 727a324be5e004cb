#pragma once
// The hairline grid: 27 columns along the upper face outline, from the image-left temple over
// the top of the forehead to the image-right temple, each with five rows on the line toward
// the nose bridge (dense point 54), plus that point. One slider brings the hairline down
// (positive) or raises it, each row and column by its weight, less near the frame's edges.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class HairLineTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kColumnCount = 27;
  static constexpr int32_t kRowCount = 5;
  static constexpr int32_t kPointCount = kColumnCount * kRowCount + 1;  // 136
  static constexpr int32_t kCenterPoint = kPointCount - 1;              // dense point 54
  static constexpr int32_t kMiddleColumn = kColumnCount / 2;            // 13, on dense point 159

  static const int32_t kColumnPoints[kColumnCount];
  // Row r of a column lies this fraction of the way from the column point to dense point 54.
  static const float kRowFractions[kRowCount];
  static const float kDefaultRowWeights[kRowCount];

  HairLineTransGridGenerator();
  ~HairLineTransGridGenerator() override;

  // Five row weights and 27 column weights; a list of another length puts that list's
  // defaults in place (the row defaults, or 1.0 for every column). Always true.
  bool SetExtraParams(const std::vector<float>& rowWeights,
                      const std::vector<float>& columnWeights) override;
  bool SetExtraParams(const std::vector<float>& rowWeights) override;

  // False, grid untouched, without a face or its dense points, without a value, or for a
  // frame without area.
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  const LVCore::Vector2* GetSourcePoints() const override;
  int32_t GetPointCount() const override;

  const std::vector<float>& GetRowWeights() const { return m_vRowWeights; }
  const std::vector<float>& GetColumnWeights() const { return m_vColumnWeights; }
  bool IsRetriangulated() const { return m_bRetriangulated; }

  // The source points in out[kPointCount] (point row * 27 + column, then dense point 54),
  // each clamped into the width x height frame.
  static void LayGrid(const LVCore::Vector2* dense, int32_t width, int32_t height,
                      LVCore::Vector2* out);

 private:
  std::vector<float> m_vRowWeights;
  std::vector<float> m_vColumnWeights;
};

}  // namespace ServiceEngine
