#pragma once
// The jaw line without the forehead: the 33 jaw landmarks, from the image-left side at eye
// height over the chin to the other side, moved toward the top of the nose bridge.

#include "effect/reshape/grid/ContourTransGridSupport.h"

namespace ServiceEngine {

class FaceNormalContourTransGridGenerator : public ContourFamilyTransGridGenerator {
 public:
  static constexpr int32_t kControlCount = 33;

  FaceNormalContourTransGridGenerator();
  ~FaceNormalContourTransGridGenerator() override;

 protected:
  bool PlaceControlPoints(Face2DInfo* face, LVCore::Vector2* sources,
                          LVCore::Vector2* targets) override;
};

}  // namespace ServiceEngine
