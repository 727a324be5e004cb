#pragma once
// The rigid 3D head model the pose is solved against: landmark indices of the 194-point set
// paired with model points (x right, y down, z away from the camera, about 155 units across
// the face, midline at x = -0.307). The 3D face service pairs its vertices with the same points.

#include <cstdint>

namespace ServiceEngine {

struct FacePoseModelPoint {
  int32_t landmark;
  float x;
  float y;
  float z;
  // Part of the 16-point variant; the 19-point variant takes every row.
  bool inSixteen;
};

constexpr int kFacePoseModelPointCount = 19;
constexpr int kFacePoseModelSixteenCount = 16;

// In the order the correspondences are handed to the solver.
extern const FacePoseModelPoint kFacePoseModel[kFacePoseModelPointCount];

}  // namespace ServiceEngine
