/*
 * Builds the two halves of a lipstick mesh that share one outline numbering. The template half is
 * made once and supplies texture coordinates and triangles, while the face half supplies positions
 * whenever an update is due. Both take their points from BuildLipOutline, so vertex i of one half
 * belongs to vertex i of the other. The caller's scratch block is overwritten by either half and
 * holds nothing worth keeping between calls.
 */
#include "service/face/LipMeshInfo.h"

#include "service/face/ModelFace2D.h"

namespace ServiceEngine {

using LVCore::Vector2;

#include "service/face/LipMeshTables.inc"

namespace {

constexpr VertexBufferObjectType kLipPositionLayout = 6;
constexpr VertexBufferObjectType kLipNormalizedLayout = 7;
constexpr int kLipUpperCentre = 78;
constexpr int kLipLowerCentre = 89;

}  // namespace

LipStickMeshBufferInfo::LipStickMeshBufferInfo(int mode, GLResourceService* resources)
    : FacePartMeshBufferInfo(resources), m_nMode(mode) {}

bool LipStickMeshBufferInfo::Build(ModelFace2D* face, uint8_t* scratch) {
  if (m_bBuilt) return true;
  if (face == nullptr || scratch == nullptr) return false;
  Vector2* outline = ScratchPoints(scratch, 0, kLipOutlinePointCount);
  Vector2* uv = ScratchPoints(scratch, kLipOutlinePointCount, kLipOutlinePointCount);
  if (outline == nullptr || uv == nullptr) return false;
  // The template getters below choose their table by this field, so it has to be set first. It
  // stays set after the return, which matters to other users of the same template.
  face->m_nMode = m_nMode;
  int count = 0;
  if (!BuildLipOutline(face->GetMaterialLandmarks(), ModelFace2D::kLandmarkCount,
                       face->GetMeshPointsPixels(), ModelFace2D::kMeshPointCount, outline,
                       kLipOutlinePointCount, count)) {
    return false;
  }
  const ModelFace2D::RegionRect& rect = face->m_aRegionRects[kLipStickRegionRect];
  if (rect.width <= 0 || rect.height <= 0) return false;
  const float x = static_cast<float>(rect.x);
  const float y = static_cast<float>(rect.y);
  const float w = static_cast<float>(rect.width);
  const float h = static_cast<float>(rect.height);
  // Maps canvas pixels to fractions of the mouth rectangle: with {350, 800, 300, 120}, the point
  // (500, 860) becomes (0.5, 0.5). Nothing is clamped, so a point outside the rectangle lands
  // outside 0..1.
  for (int i = 0; i < count; ++i) uv[i] = Vector2((outline[i].x - x) / w, (outline[i].y - y) / h);
  if (!UploadTexCoords(uv, count) ||
      !UploadIndices(0, kLipOpenMouthIndices, kLipOpenMouthIndexCount) ||
      !UploadIndices(1, kLipClosedMouthIndices, kLipClosedMouthIndexCount)) {
    return false;
  }
  // Set only after all three uploads succeed, so a failed build is repeated in full on the next
  // call.
  m_bBuilt = true;
  return true;
}

LipPointInfo::LipPointInfo(GLResourceService* resources)
    : FacePartPointInfo(resources, kLipPositionLayout, kLipNormalizedLayout) {}

void LipPointInfo::Update(const Vector2* landmarks, int landmarkCount, const Vector2* densePoints,
                          int densePointCount, int width, int height, int mirrorType,
                          uint8_t* scratch) {
  if (!NeedsUpdate()) return;
  Vector2* outline = ScratchPoints(scratch, 0, kLipOutlinePointCount);
  if (outline == nullptr) return;
  int count = 0;
  if (!BuildLipOutline(landmarks, landmarkCount, densePoints, densePointCount, outline,
                       kLipOutlinePointCount, count)) {
    return;
  }
  // The mirror axis comes from the input landmarks, not the outline, so the writes in the loop
  // cannot shift it.
  const Vector2& upper = landmarks[kLipUpperCentre];
  const Vector2& lower = landmarks[kLipLowerCentre];
  // Sources and targets are disjoint halves, so the reflection can be written in place.
  for (const auto& [source, target] : BuildMirrorMap(mirrorType)) {
    outline[target] = ReflectAcrossLine(outline[source], upper, lower);
  }
  UploadPositions(outline, count, width, height);
}

}  // namespace ServiceEngine
