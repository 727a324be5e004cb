#pragma once
// The cheekbone parts: one node anchored at the face's smoothed contour key point of its
// side (A on the image-left, B on the image-right), pushed away from the reference line and
// scaled by the side-face factor of the two key points' distances to that line.

#include "effect/reshape/localwarp/BaseNodeProcessor.h"

namespace ServiceEngine {

class CheekBoneNodeProcessor : public BaseNodeProcessor {
 public:
  // False without the face's smoothed key points this frame or unless count is 1.
  bool Process(Face2DInfo* face, const LocalWarpControlNode* nodes, LocalWarpNode* warpNodes,
               int32_t count) override;

 protected:
  explicit CheekBoneNodeProcessor(bool isLeft) : m_bIsLeft(isLeft) {}

 private:
  bool m_bIsLeft;
};

class LeftCheekBoneNodeProcessor final : public CheekBoneNodeProcessor {
 public:
  LeftCheekBoneNodeProcessor() : CheekBoneNodeProcessor(true) {}
  ~LeftCheekBoneNodeProcessor() override;
};

class RightCheekBoneNodeProcessor final : public CheekBoneNodeProcessor {
 public:
  RightCheekBoneNodeProcessor() : CheekBoneNodeProcessor(false) {}
  ~RightCheekBoneNodeProcessor() override;
};

}  // namespace ServiceEngine
