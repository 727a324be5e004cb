#pragma once
// The rigid 3D head model the pose is solved against: landmark indices of the 194-point set
// paired with model points (x right, y down, z away from the camera, about 155 units across
// the face, midline at x = -0.307). The model points are rows of the 3D face model's vertex
// table (ModelFace3DTables.h), the vertices of its pose pairs in the same order.

#include <cstdint>

namespace ServiceEngine {

struct FacePoseModelPoint {
  int32_t landmark;
  // The row's model point, in the 3D face model's vertex table.
  const float& x;
  const float& y;
  const float& z;
  // Part of the 16-point variant; the 19-point variant takes every row.
  bool inSixteen;
};

constexpr int kFacePoseModelPointCount = 19;
constexpr int kFacePoseModelSixteenCount = 16;

// In the order the correspondences are handed to the solver.
extern const FacePoseModelPoint kFacePoseModel[kFacePoseModelPointCount];

}  // namespace ServiceEngine
