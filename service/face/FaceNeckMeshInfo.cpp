/*
 * Derives the 210 face-and-neck points from a face's landmarks and uploads them. The same
 * generator serves the template's texture coordinates in Build and the live positions in Update,
 * so both match the one static triangle list point for point. Each writes its points to the
 * caller's scratch block first and uploads from there.
 */
#include "service/face/FaceNeckMeshInfo.h"

#include "service/face/ModelFace2D.h"

namespace ServiceEngine {

namespace {

#include "service/face/FaceNeckMeshTables.inc"

static_assert(sizeof(kFaceNeckLandmarkIds) / sizeof(kFaceNeckLandmarkIds[0]) ==
                  kFaceNeckLandmarkCopyCount,
              "neck landmark table size");
static_assert(sizeof(kFaceNeckTriangles) == kFaceNeckIndexCount * sizeof(uint16_t),
              "neck triangle table size");

constexpr int kJawFirst = 109;
constexpr int kJawCount = 33;
constexpr int kForeheadFirst = 143;
constexpr int kForeheadCount = 21;
// 149 + 33 + 21 + 7 = 210; the 7 is the length of the neck list in GenerateFaceNeckPoints.
static_assert(kFaceNeckLandmarkCopyCount + kJawCount + kForeheadCount + 7 == kFaceNeckPointCount,
              "neck point layout");

constexpr float kJawPush = 0.200001f;
constexpr float kForeheadPush = 0.300001f;
constexpr float kNeckSideReach = 0.24500106f;
constexpr float kNeckRowReach = 0.350001f;

// Moves p away from the centre by k times its distance: with k = 0.2, x = 200 and a centre at 100
// it lands at 220.
LVCore::Vector2 PushedFrom(const LVCore::Vector2& p, const LVCore::Vector2& centre, float k) {
  return LVCore::Vector2(p.x + k * (p.x - centre.x), p.y + k * (p.y - centre.y));
}

}  // namespace

const int* FaceNeckLandmarkIds() { return kFaceNeckLandmarkIds; }

const uint16_t* FaceNeckIndices() { return &kFaceNeckTriangles[0][0]; }

bool GenerateFaceNeckPoints(const LVCore::Vector2* landmarks, int count, LVCore::Vector2* out) {
  if (landmarks == nullptr || out == nullptr || count < ModelFace2D::kLandmarkCount) return false;
  const LVCore::Vector2* p = landmarks;
  const LVCore::Vector2 irisMid(0.5f * (p[35].x + p[53].x), 0.5f * (p[35].y + p[53].y));
  const LVCore::Vector2 centre(0.618f * irisMid.x + 0.382f * p[125].x,
                               0.618f * irisMid.y + 0.382f * p[125].y);
  // The index runs on through all four loops, so their order is the point order the triangles
  // refer to; swapping two loops would scramble the mesh.
  int o = 0;
  for (int i = 0; i < kFaceNeckLandmarkCopyCount; ++i) out[o++] = p[kFaceNeckLandmarkIds[i]];
  for (int i = 0; i < kJawCount; ++i) out[o++] = PushedFrom(p[kJawFirst + i], centre, kJawPush);
  for (int i = 0; i < kForeheadCount; ++i) {
    out[o++] = PushedFrom(p[kForeheadFirst + i], irisMid, kForeheadPush);
  }
  // Equals 0.618 of the way from the iris midpoint to P125, so the neck row scales and tilts with
  // the face.
  const LVCore::Vector2 down(p[125].x - centre.x, p[125].y - centre.y);
  // Landmark 118 appears twice on purpose of layout: its two reaches give two separate points.
  const struct {
    int landmark;
    float reach;
  } neck[7] = {{118, kNeckSideReach}, {132, kNeckSideReach}, {118, kNeckRowReach},
               {121, kNeckRowReach},  {124, kNeckRowReach},  {127, kNeckRowReach},
               {130, kNeckRowReach}};
  for (const auto& n : neck) {
    const LVCore::Vector2& q = p[n.landmark];
    out[o++] = LVCore::Vector2(q.x + n.reach * down.x, q.y + n.reach * down.y);
  }
  return true;
}

FaceNeckMeshBufferInfo::FaceNeckMeshBufferInfo(GLResourceService* resources)
    : FacePartMeshBufferInfo(resources) {}

bool FaceNeckMeshBufferInfo::Build(ModelFace2D* face, uint8_t* scratch) {
  // Tested before the arguments, so a later call with another face or mode keeps the first mesh.
  if (m_bBuilt) return true;
  if (face == nullptr || scratch == nullptr) return false;
  LVCore::Vector2* points = ScratchPoints(scratch, 0, kFaceNeckPointCount);
  if (points == nullptr) return false;
  if (!GenerateFaceNeckPoints(face->GetLandmarksPixels(), ModelFace2D::kLandmarkCount, points)) {
    return false;
  }
  for (int i = 0; i < kFaceNeckPointCount; ++i) {
    // The factors are 1/1000 and 1/1500, so pixel (500, 750) becomes (0.5, 0.5).
    points[i].x *= 0.001f;
    points[i].y *= 0.00066666666f;
  }
  // If either upload fails m_bBuilt stays false, and the next call does both again.
  if (!UploadTexCoords(points, kFaceNeckPointCount) ||
      !UploadIndices(0, FaceNeckIndices(), kFaceNeckIndexCount)) {
    return false;
  }
  m_nVersion = face->m_nMode;
  m_bBuilt = true;
  return true;
}

FaceNeckPointInfo::FaceNeckPointInfo(GLResourceService* resources)
    : FacePartPointInfo(resources, kPositionLayout, kNormalizedLayout) {}

void FaceNeckPointInfo::Update(const LVCore::Vector2* landmarks, int count, int width, int height,
                               uint8_t* scratch) {
  if (!NeedsUpdate()) return;
  if (width <= 0 || height <= 0) return;
  LVCore::Vector2* points = ScratchPoints(scratch, 0, kFaceNeckPointCount);
  // Landmarks are still read while points are being written, hence the ban on overlap with the
  // scratch block.
  if (points == nullptr || !GenerateFaceNeckPoints(landmarks, count, points)) return;
  UploadPositions(points, kFaceNeckPointCount, width, height);
}

}  // namespace ServiceEngine
