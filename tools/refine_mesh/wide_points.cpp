// Reads 194 landmarks (pixels, one "x y" pair a line) from standard input and prints the
// 526-point wide mesh set that FacePointExtender makes of them, one "x y" pair a line with
// every float digit kept. Run by tools/gen_refine_mesh.py.

#include <cstdio>

#include "service/face/FacePointExtender.h"

int main() {
  LVCore::Vector2 landmarks[ServiceEngine::kFaceLandmarkCount];
  for (LVCore::Vector2& p : landmarks) {
    if (std::scanf("%f %f", &p.x, &p.y) != 2) {
      std::fprintf(stderr, "wide_points: expected %d landmark pairs\n",
                   ServiceEngine::kFaceLandmarkCount);
      return 1;
    }
  }
  LVCore::Vector2 wide[ServiceEngine::kWideMeshPointCount];
  int count = 0;
  ServiceEngine::FacePointExtender extender;
  extender.Reset();
  extender.m_pOwner = &extender;
  const bool ok = extender.GenerateWideMeshPoints(landmarks, ServiceEngine::kFaceLandmarkCount,
                                                  wide, count, false);
  extender.ClearOwner();
  if (!ok || count != ServiceEngine::kWideMeshPointCount) {
    std::fprintf(stderr, "wide_points: GenerateWideMeshPoints failed (%d points)\n", count);
    return 1;
  }
  for (const LVCore::Vector2& p : wide) std::printf("%.9g %.9g\n", p.x, p.y);
  return 0;
}
