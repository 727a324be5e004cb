#pragma once
// The whole outline with the forehead: 56 dense outline points, from the top of the head
// down the image-left side, over the chin and up the other side, moved toward the top of the
// nose bridge.

#include "effect/reshape/grid/ContourTransGridSupport.h"

namespace ServiceEngine {

class FaceTotalContourTransGridGenerator : public ContourFamilyTransGridGenerator {
 public:
  static constexpr int32_t kControlCount = 56;

  FaceTotalContourTransGridGenerator();
  ~FaceTotalContourTransGridGenerator() override;

 protected:
  bool PlaceControlPoints(Face2DInfo* face, LVCore::Vector2* sources,
                          LVCore::Vector2* targets) override;
};

}  // namespace ServiceEngine
