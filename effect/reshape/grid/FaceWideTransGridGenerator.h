#pragma once
// Face width: 27 points down the image-left outline from the temple, over the chin and up
// the other side, each moved toward the face's midline at the height of its mirrored pair.

#include "effect/reshape/grid/ContourTransGridSupport.h"

namespace ServiceEngine {

class FaceWideTransGridGenerator : public ContourFamilyTransGridGenerator {
 public:
  static constexpr int32_t kControlCount = 27;

  FaceWideTransGridGenerator();
  ~FaceWideTransGridGenerator() override;

 protected:
  bool PlaceControlPoints(Face2DInfo* face, LVCore::Vector2* sources,
                          LVCore::Vector2* targets) override;
};

}  // namespace ServiceEngine
