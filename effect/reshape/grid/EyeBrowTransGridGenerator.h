#pragma once
// The eyebrow grid: per brow a 4 x 7 lattice of an upper margin row, the brow's upper and
// lower rows and a lower margin row, from the brow's extended inner end to its extended outer
// end. The margin rows and the two end columns stay; the brow's own points are moved by ten
// sliders (height, distance, angle, thickness and shape of each brow). The triangle table is
// fixed and never retriangulated.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class EyeBrowTransGridGenerator : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kParamCount = 10;
  static constexpr int32_t kRowLength = 7;  // inner end, five brow columns, outer end
  static constexpr int32_t kRowCount = 4;   // upper margin, upper, lower, lower margin
  static constexpr int32_t kPointsPerBrow = kRowLength * kRowCount;  // 28
  static constexpr int32_t kPointCount = 2 * kPointsPerBrow;         // 56

  // The measures one brow's moves are scaled by, from its source rows.
  struct BrowMeasures {
    float height = 0.0f;  // the gap between the brow's upper and lower rows
    float width = 0.0f;   // the shorter of the two end extensions
  };

  EyeBrowTransGridGenerator();
  ~EyeBrowTransGridGenerator() override;

  // False, grid untouched, without a face or its dense points, or with fewer than 10 values.
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  const LVCore::Vector2* GetSourcePoints() const override;
  int32_t GetPointCount() const override;

  int32_t GetRowLength() const { return m_nRowLength; }
  int32_t GetSecondBrowOffset() const { return m_nSecondBrowOffset; }

  // Lays both brows' source lattices from the dense points into out[kPointCount]: the first
  // brow (dense 10-19, over the eye of dense 37-53) at 0, the second (dense 0-9) at 28.
  // Point (row, column) of a brow is at row * 7 + column, column 0 at the inner end.
  static void LayGrid(const LVCore::Vector2* dense, LVCore::Vector2* out, BrowMeasures measures[2]);
  // The unit vector of (P159 + P233 - 2 P54); zero when that has no length.
  static LVCore::Vector2 UpDirection(const LVCore::Vector2* dense);

 private:
  int32_t m_nRowLength = kRowLength;
  int32_t m_nSecondBrowOffset = kPointsPerBrow;
};

}  // namespace ServiceEngine
