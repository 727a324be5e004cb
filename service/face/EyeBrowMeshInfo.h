#pragma once
// The brow meshes. The normal brow (one per side) is the brow's 10 mesh points inside a ring
// of 8 points on the side's brow rectangle of the template; the rectangle follows the face by
// an affine warp on four brow landmarks. The symmetric brow draws one image-left brow
// material (region rectangle 2 of the template's second variant) on both brows, the right
// one mirrored: 12 points per brow, 6 smoothed points on the brow's edge inside 6 points of
// the rectangle that an affine warp on three brow landmarks carries onto the face.
//
//   NormalEyeBrowMeshBufferInfo mesh(true, resources);   mesh.Build(&face, scratch);
//   NormalEyeBrowPointInfo points(true, resources);
//   points.Update(landmarks, 194, dense, 414, width, height, &mesh, scratch);   // per frame
//
// Symmetric brow point order, per brow (the second brow adds 12): 0 the outer end, 1 and 2
// on the upper edge, 3 the inner end, 4 and 5 on the lower edge from the inner end outwards;
// 6-11 the rectangle's outer top corner, top middle, inner top corner, inner bottom corner,
// bottom middle and outer bottom corner.

#include <cstdint>

#include "core/Vector2.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"

namespace ServiceEngine {

class ModelFace2D;

constexpr int kNormalEyeBrowVertexCount = 18;
constexpr int kNormalEyeBrowIndexCount = 72;
constexpr int kSymEyeBrowPointsPerBrow = 12;
constexpr int kSymEyeBrowVertexCount = 2 * kSymEyeBrowPointsPerBrow;
constexpr int kSymEyeBrowIndexCount = 48;  // per brow

// The normal brow's 24 triangles (the same list for both sides).
const uint16_t* NormalEyeBrowIndices();
// The symmetric brow's triangles of brow 0 (image-left) or 1 (image-right).
const uint16_t* SymEyeBrowIndices(int brow);

// The 24 symmetric brow points of a face (image pixels) in the frame of the template's
// second variant, which this sets as the template's mode. False, with out untouched, for a
// null pointer or a landmark count other than 194. `out` must not overlap the landmarks.
bool GenerateSymEyeBrowPoints(const LVCore::Vector2* landmarks, int count, ModelFace2D* face,
                              LVCore::Vector2* out);

class NormalEyeBrowMeshBufferInfo : public FacePartMeshBufferInfo {
 public:
  static constexpr int kRectPointCount = 8;
  static constexpr int kAnchorCount = 4;

  explicit NormalEyeBrowMeshBufferInfo(bool isLeft, GLResourceService* resources = nullptr);

  // Sets the template to mode 1. False without a log for a null template or scratch block;
  // true at once when already built.
  bool Build(ModelFace2D* face, uint8_t* scratch);

  // The brow landmarks whose positions carry the rectangle onto a face.
  static const int* AnchorLandmarks(bool isLeft);

  bool m_bIsLeft;
  int32_t m_nRectPointCount = kRectPointCount;
  // Template pixels: the rectangle ring from the outer top corner round to the outer middle
  // (x0 and x1 exchanged on the right), and the material landmarks AnchorLandmarks().
  LVCore::Vector2 m_aRectPoints[kRectPointCount] = {};
  LVCore::Vector2 m_aAnchorPoints[kAnchorCount] = {};
};

class SymEyeBrowMeshBufferInfo : public FacePartMeshBufferInfo {
 public:
  explicit SymEyeBrowMeshBufferInfo(GLResourceService* resources = nullptr);

  // Sets the template to mode 2; index list 0 is the image-left brow, 1 the image-right.
  // False without a log for a null template or scratch block; true at once when built.
  bool Build(ModelFace2D* face, uint8_t* scratch);
};

class NormalEyeBrowPointInfo : public FacePartPointInfo {
 public:
  static constexpr VertexBufferObjectType kPositionLayout = 6;
  static constexpr VertexBufferObjectType kNormalizedLayout = 7;

  explicit NormalEyeBrowPointInfo(bool isLeft, GLResourceService* resources = nullptr);

  // Stops with m_bUpdated false unless there are 194 landmarks and 414 dense points, the
  // image is not empty, the scratch block is given and `mesh` is built for the same side.
  // The points must not lie in the scratch block.
  void Update(const LVCore::Vector2* landmarks, int count, const LVCore::Vector2* densePoints,
              int denseCount, int width, int height, const NormalEyeBrowMeshBufferInfo* mesh,
              uint8_t* scratch);

  bool m_bIsLeft;
};

class SymEyeBrowPointInfo : public FacePartPointInfo {
 public:
  static constexpr VertexBufferObjectType kPositionLayout = 6;
  static constexpr VertexBufferObjectType kNormalizedLayout = 7;

  explicit SymEyeBrowPointInfo(GLResourceService* resources = nullptr);

  // Stops with m_bUpdated false unless there are 194 landmarks, the image is not empty and
  // the template and scratch block are given. The landmarks must not lie in the scratch block.
  void Update(const LVCore::Vector2* landmarks, int count, int width, int height, ModelFace2D* face,
              uint8_t* scratch);

  // Region of interest of each brow's 12 points (x, y, width, height); m_aRoi covers both.
  float m_aBrowRoi[2][4] = {};
};

}  // namespace ServiceEngine
