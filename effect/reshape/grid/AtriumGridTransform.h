#pragma once
// The middle-court grid: 92 points over the lower face. The strength moves the nose's lower
// part and the mouth up the face (negative values down), which shortens or lengthens the
// face's middle third; the jaw outline and the cheeks and nose bridge round them stay.

#include <cstdint>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"

namespace ServiceEngine {

class Face2DInfo;

class AtriumGridTransform : public FacialTransGridGenerator {
 public:
  static constexpr int32_t kPointCount = 92;
  static constexpr int32_t kIndexCount = 459;
  // Points [25, 67) move: the nose's lower part and both lip contours.
  static constexpr int32_t kMovedBegin = 25;
  static constexpr int32_t kMovedEnd = 67;
  static constexpr float kMoveFactor = 0.06f;
  static constexpr float kDefaultSpread = 0.3f;
  static constexpr float kDefaultWeight = 1.0f;

  AtriumGridTransform();
  ~AtriumGridTransform() override;

  using FacialTransGridGenerator::SetExtraParams;
  // The spread from first[0] and the weight from second[0]; false, with the previous values
  // kept, for an empty list or a value that is not finite. Neither changes the grid's layout
  // or its move.
  bool SetExtraParams(const std::vector<float>& first, const std::vector<float>& second) override;

  // False without a face or its dense points, or for an empty or non-finite strength list
  // (the grid is then left as it was); the width and height are not used.
  bool Generate(Face2DInfo* face, const std::vector<float>& params, int32_t width,
                int32_t height) override;

  const LVCore::Vector2* GetSourcePoints() const override;
  int32_t GetPointCount() const override;

  // The kPointCount source points laid on the dense points.
  static void LaySourcePoints(const LVCore::Vector2* dense, LVCore::Vector2* out);
  // The move of the points in [kMovedBegin, kMovedEnd) for this strength: up the face by
  // 0.06 of the nose's length per unit; (0, 0) when the face's axes have no length.
  static LVCore::Vector2 Displacement(const LVCore::Vector2* dense, float strength);

  float GetSpread() const { return m_fSpread; }
  float GetWeight() const { return m_fWeight; }
  bool IsRetriangulated() const { return m_bRetriangulated; }

 private:
  float m_fSpread = kDefaultSpread;
  float m_fWeight = kDefaultWeight;
};

}  // namespace ServiceEngine
