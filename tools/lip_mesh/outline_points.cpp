// Prints the lip outline that BuildLipOutline makes of the built-in template (mode 1, its
// material landmarks and mesh points), one "x y" pair a line with every float digit kept.
// Run by tools/gen_lip_mesh.py.

#include <cstdio>

#include "service/face/LandmarkMirrorMap.h"
#include "service/face/ModelFace2D.h"

int main() {
  ServiceEngine::ModelFace2D face(true);
  face.LoadTemplate();
  face.m_nMode = 1;
  LVCore::Vector2 outline[ServiceEngine::kLipOutlinePointCount];
  int count = 0;
  if (!ServiceEngine::BuildLipOutline(
          face.GetMaterialLandmarks(), ServiceEngine::ModelFace2D::kLandmarkCount,
          face.GetMeshPointsPixels(), ServiceEngine::ModelFace2D::kMeshPointCount, outline,
          ServiceEngine::kLipOutlinePointCount, count)) {
    std::fprintf(stderr, "outline_points: BuildLipOutline failed\n");
    return 1;
  }
  for (int i = 0; i < count; ++i) std::printf("%.9g %.9g\n", outline[i].x, outline[i].y);
  return 0;
}
