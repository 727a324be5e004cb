#pragma once
// The pupil mesh: a disc of 24 fan triangles around the iris centre inside the iris ring and
// a band of 48 triangles out to a ring 1.55 times as wide, over 49 vertices. The texture is a
// 300 x 300 pupil material centred on (150, 150) whose iris ring has radius 110 and whose
// outer ring has radius 170.
//
//   EyePupilMeshBufferInfo mesh(resources);
//   mesh.Build(scratch);                                        // once
//   EyePupilPointInfo left(true, resources);
//   left.Update(landmarks, 194, width, height, scratch);        // once per frame
//
// Vertex order: 0 the centre, 1-24 the iris contour, 25-48 the outer contour, both contours
// starting on the eye's image-left ring point and running over the top.

#include <cstdint>
#include <vector>

#include "core/Vector2.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/FacePartPointInfo.h"

namespace ServiceEngine {

constexpr int kEyePupilRingPointCount = 8;
constexpr int kEyePupilContourPointCount = 25;  // closed: the last point repeats the first
constexpr int kEyePupilVertexCount = 49;
constexpr int kEyePupilIndexCount = 216;
constexpr int kEyePupilFanIndexCount = 72;

// The closed spline through the 8 ring points: each point followed by two points inserted on
// its span, then the first point again (25 points). Empty, with a log, unless given exactly
// 8 points.
std::vector<LVCore::Vector2> GenerateCircleContours(const std::vector<LVCore::Vector2>& circle);

class EyePupilMeshBufferInfo : public FacePartMeshBufferInfo {
 public:
  explicit EyePupilMeshBufferInfo(GLResourceService* resources = nullptr);

  // False without a log for a null scratch block; true at once when already built.
  bool Build(uint8_t* scratch);

  // The 216 indices: the 24 fan triangles (72 indices), then the 48 band triangles.
  static void MakeIndices(uint16_t indices[kEyePupilIndexCount]);

 protected:
  // The contour of one ring; a seam for tests.
  virtual std::vector<LVCore::Vector2> MakeContour(const std::vector<LVCore::Vector2>& circle);

 private:
  bool GenerateMeshData(LVCore::Vector2* uv);
};

class EyePupilPointInfo : public FacePartPointInfo {
 public:
  static constexpr VertexBufferObjectType kPositionLayout = 8;
  static constexpr VertexBufferObjectType kNormalizedLayout = 8;
  static constexpr float kOuterScale = 1.55f;

  explicit EyePupilPointInfo(bool isLeft, GLResourceService* resources = nullptr);
  ~EyePupilPointInfo() override;

  // Stops with m_bUpdated false unless count is 194, the image is not empty and the scratch
  // block is given. The landmarks must not lie in the scratch block.
  void Update(const LVCore::Vector2* landmarks, int count, int width, int height, uint8_t* scratch);

  // The iris ring's landmarks in contour order and the iris centre.
  static const int* RingLandmarks(bool isLeft);
  static int CentreLandmark(bool isLeft) { return isLeft ? 35 : 53; }

  bool m_bIsLeft;

 protected:
  virtual std::vector<LVCore::Vector2> MakeContour(const std::vector<LVCore::Vector2>& circle);

 private:
  bool GeneratePoint(const LVCore::Vector2* landmarks, LVCore::Vector2* out);
};

}  // namespace ServiceEngine
