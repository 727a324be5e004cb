#pragma once
// The face refine mesh: the 526-point wide mesh set (FacePointExtender) triangulated once over
// the template face, with texture coordinates from a built-in reference face in an
// 1800 x 1800 canvas, and the per-frame positions of the same vertices on a live face with the
// face's turn and a per-vertex measure of how much the face is stretched against the template.
//
//   FacialRefineV2MeshBufferInfo mesh(resources);
//   mesh.Build(&face, scratch);                        // once; face: the loaded template
//   FacialRefineV2PointInfo points(resources);
//   points.Update(landmarks, 194, width, height, &mesh, scratch);   // once per frame

#include <cstdint>

#include "core/Vector2.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"
#include "service/face/FacePointExtender.h"

namespace ServiceEngine {

class ModelFace2D;

class FacialRefineV2MeshBufferInfo : public FacePartMeshBufferInfo {
 public:
  static constexpr int kPointCount = kWideMeshPointCount;
  static constexpr int kTriangleCount = 994;
  static constexpr int kIndexCount = 3 * kTriangleCount;
  // Wide point of landmark 54, between the eyes: the centre of the distance weights.
  static constexpr int kCentreVertex = 55;

  explicit FacialRefineV2MeshBufferInfo(GLResourceService* resources = nullptr);

  // Sets the template to mode 1. False without a log for a null template or scratch block;
  // true at once when already built.
  bool Build(ModelFace2D* face, uint8_t* scratch);

  // Heron's area of the triangle with sides |b - c|, |c - a|, |a - b|; 0 when the product
  // under the root is not positive.
  static float HeronArea(const LVCore::Vector2& a, const LVCore::Vector2& b,
                         const LVCore::Vector2& c);
  // 1 / sqrt(area) for an area above 0.1 square pixels, else 0.
  static float TriangleWeight(const LVCore::Vector2& a, const LVCore::Vector2& b,
                              const LVCore::Vector2& c);

  int32_t m_nPointCount = kPointCount;
  int32_t m_nIndexCount = kIndexCount;
  int32_t m_nTriangleCount = kTriangleCount;
  // The template's wide set divided by (1000, 1500).
  LVCore::Vector2 m_aTemplatePoints[kPointCount] = {};
  // The reference face's wide set divided by 1800: the texture coordinates.
  LVCore::Vector2 m_aReferencePoints[kPointCount] = {};
  // 1 / template pixel distance to kCentreVertex; 0 at the centre itself.
  float m_aVertexWeights[kPointCount] = {};
  // TriangleWeight of each triangle on the template in pixels.
  float m_aTriangleWeights[kTriangleCount] = {};
  uint16_t m_aIndices[kIndexCount] = {};
};

class FacialRefineV2PointInfo : public FacePartPointInfo {
 public:
  static constexpr VertexBufferObjectType kPositionLayout = 8;
  static constexpr VertexBufferObjectType kNormalizedLayout = 8;
  static constexpr VertexBufferObjectType kValueLayout = 8;

  // Valid when all three buffers have a GL name.
  explicit FacialRefineV2PointInfo(GLResourceService* resources = nullptr);

  // Stops with m_bUpdated false unless count is 194, the image is not empty, the mesh is
  // built with its 526 points and 994 triangles and the scratch block is given. The work
  // arrays live in the scratch block, so the landmarks must not.
  void Update(const LVCore::Vector2* landmarks, int count, int width, int height,
              const FacialRefineV2MeshBufferInfo* mesh, uint8_t* scratch);

  // Per vertex (mean stretch of its triangles, stretch of its distance to the centre).
  GLVertexBufferObject* GetValueBuffer() const { return m_pValueBuffer.get(); }

  // The face's turn for the refine warp: 1000 s / H, -1500 s / W, 1500 c / H, 1000 c / W,
  // with s, c the sine and cosine of the face angle.
  float m_aMatrix[4] = {};

 private:
  std::shared_ptr<GLVertexBufferObject> m_pValueBuffer;
};

}  // namespace ServiceEngine
