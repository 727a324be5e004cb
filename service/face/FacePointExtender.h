#pragma once
// Turns one face's 194 landmarks into a dense point set for the face meshes: the 414-point
// mesh set (three outer rings) or the 526-point wide set (five outer rings). Pixel
// coordinates of the frame, x to the right, y down.
//
// Callers keep one on the stack: Reset, set m_pOwner, generate, ClearOwner.

#include <cstdint>

#include "core/Vector2.h"

namespace ServiceEngine {

constexpr int kFaceLandmarkCount = 194;
constexpr int kMeshPointCount = 414;
constexpr int kWideMeshPointCount = 526;

class FacePointExtender {
 public:
  // Owner null, both shifts 0, yaw 0.
  void Reset();
  void ClearOwner();

  // Writes kMeshPointCount points to `out` and sets outCount; `yaw` in degrees is stored and
  // turns a cheek's rows when it reaches -25 (image-left) or 25 (image-right). False, with
  // out and outCount untouched, when the owner, landmarks or out is null or count is not
  // kFaceLandmarkCount.
  bool GenerateMeshPoints(const LVCore::Vector2* landmarks, int count, LVCore::Vector2* out,
                          int& outCount, float yaw);
  // Writes kWideMeshPointCount points; both shifts are zeroed and the stored yaw is used.
  // identityRings grows the rings evenly about P57 instead of along the face's axes.
  bool GenerateWideMeshPoints(const LVCore::Vector2* landmarks, int count, LVCore::Vector2* out,
                              int& outCount, bool identityRings);

  const void* m_pOwner = nullptr;
  // 0 or 1, added to the image-left outline anchors.
  int32_t m_nLeftOutlineShift = 0;
  // 0 or -1, added to the image-right outline anchors.
  int32_t m_nRightOutlineShift = 0;
  // Degrees; the last yaw given to GenerateMeshPoints.
  float m_fYaw = 0.0f;
};

}  // namespace ServiceEngine
