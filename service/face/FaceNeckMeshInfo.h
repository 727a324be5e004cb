#pragma once
// The face-and-neck mesh: 210 points over the face, a ring pushed out around the jaw and the
// forehead, and a row below the chin, so a face-and-neck material painted in the template
// canvas fades out past the outline and runs down the neck.
//
//   FaceNeckMeshBufferInfo mesh(resources);
//   face.m_nMode = 1; mesh.Build(&face, scratch);      // once per template variant
//   FaceNeckPointInfo points(resources);
//   points.Update(landmarks, 194, width, height, scratch);   // once per frame
//
// Point order (the same for the texture coordinates and the per-frame positions):
//   0-148    copies of the landmarks listed in FaceNeckLandmarkIds();
//   149-181  the jaw outline P109-P141 pushed out by 0.2 (P - c) from the face centre
//            c = 0.618 m + 0.382 P125, m the midpoint of the iris centres P35 and P53;
//   182-202  the upper outline P143-P163 pushed out by 0.3 (P - m);
//   203-209  below the chin, with v = P125 - c: P118 and P132 plus 0.245 v, then P118, P121,
//            P124, P127 and P130 plus 0.35 v.

#include <cstdint>

#include "core/Vector2.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"

namespace ServiceEngine {

class ModelFace2D;

constexpr int kFaceNeckPointCount = 210;
constexpr int kFaceNeckLandmarkCopyCount = 149;
constexpr int kFaceNeckTriangleCount = 371;
constexpr int kFaceNeckIndexCount = 3 * kFaceNeckTriangleCount;

// The landmark numbers copied into neck points 0-148, in that order.
const int* FaceNeckLandmarkIds();
// The kFaceNeckIndexCount triangle indices over the neck points.
const uint16_t* FaceNeckIndices();

// Writes the kFaceNeckPointCount neck points of a face to `out`. False, with out untouched,
// for a null pointer or fewer than 194 landmarks. `landmarks` and `out` must not overlap.
bool GenerateFaceNeckPoints(const LVCore::Vector2* landmarks, int count, LVCore::Vector2* out);

class FaceNeckMeshBufferInfo : public FacePartMeshBufferInfo {
 public:
  explicit FaceNeckMeshBufferInfo(GLResourceService* resources = nullptr);

  // The neck points of the template's pixel landmarks in its current mode, divided by the
  // canvas size, and the static triangles; the mode is kept as m_nVersion. False without a
  // log for a null template or scratch block; true at once when already built.
  bool Build(ModelFace2D* face, uint8_t* scratch);

  int32_t m_nVersion = 1;
};

class FaceNeckPointInfo : public FacePartPointInfo {
 public:
  static constexpr VertexBufferObjectType kPositionLayout = 8;
  static constexpr VertexBufferObjectType kNormalizedLayout = 8;

  explicit FaceNeckPointInfo(GLResourceService* resources = nullptr);

  // Stops with m_bUpdated false for fewer than 194 landmarks, an empty image or a null
  // scratch block. The landmarks must not lie in the scratch block.
  void Update(const LVCore::Vector2* landmarks, int count, int width, int height, uint8_t* scratch);
};

}  // namespace ServiceEngine
