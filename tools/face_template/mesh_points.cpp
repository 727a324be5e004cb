// Reads 194 landmarks (template pixels, one "x y" pair a line) from standard input and prints
// the 414-point mesh set that FacePointExtender makes of them at yaw 0, one "x y" pair a
// line with every float digit kept. Run by tools/gen_face_template.py.

#include <cstdio>

#include "service/face/FacePointExtender.h"

int main() {
  LVCore::Vector2 landmarks[ServiceEngine::kFaceLandmarkCount];
  for (LVCore::Vector2& p : landmarks) {
    if (std::scanf("%f %f", &p.x, &p.y) != 2) {
      std::fprintf(stderr, "mesh_points: expected %d landmark pairs\n",
                   ServiceEngine::kFaceLandmarkCount);
      return 1;
    }
  }
  LVCore::Vector2 mesh[ServiceEngine::kMeshPointCount];
  int count = 0;
  ServiceEngine::FacePointExtender extender;
  extender.Reset();
  extender.m_pOwner = &extender;
  const bool ok =
      extender.GenerateMeshPoints(landmarks, ServiceEngine::kFaceLandmarkCount, mesh, count, 0.0f);
  extender.ClearOwner();
  if (!ok || count != ServiceEngine::kMeshPointCount) {
    std::fprintf(stderr, "mesh_points: GenerateMeshPoints failed (%d points)\n", count);
    return 1;
  }
  for (const LVCore::Vector2& p : mesh) std::printf("%.9g %.9g\n", p.x, p.y);
  return 0;
}
