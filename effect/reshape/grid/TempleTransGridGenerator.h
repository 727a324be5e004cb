#pragma once
// The temples: 13 points of a curve down each side of the upper outline, the image-left one
// from the forehead down and the other from the cheek up, moved toward the top of the nose
// bridge.

#include "effect/reshape/grid/ContourTransGridSupport.h"

namespace ServiceEngine {

class TempleTransGridGenerator : public ContourFamilyTransGridGenerator {
 public:
  static constexpr int32_t kControlCount = 26;

  TempleTransGridGenerator();
  ~TempleTransGridGenerator() override;

 protected:
  bool PlaceControlPoints(Face2DInfo* face, LVCore::Vector2* sources,
                          LVCore::Vector2* targets) override;
};

}  // namespace ServiceEngine
