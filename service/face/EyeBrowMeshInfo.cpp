/*
 * Builds eyebrow meshes in two stages that must agree vertex by vertex. Each Build runs once
 * against the face template and uploads texture coordinates and triangle indices; each Update then
 * writes the positions of the same vertices for a face, in the same order. The normal brow's Build
 * also keeps the template rectangle and anchor landmarks, so its Update needs a built mesh but no
 * template. The symmetric brow sends both stages through GenerateSymEyeBrowPoints, which keeps
 * their point order identical. Template reads depend on m_nMode, which is set before them, and the
 * caller's scratch block holds the vertices until they are uploaded.
 */
#include "service/face/EyeBrowMeshInfo.h"

#include "service/face/CurveSampling.h"
#include "service/face/MLSAlgo.h"
#include "service/face/ModelFace2D.h"

namespace ServiceEngine {

namespace {

constexpr int kNormalBrowMeshPoints = 10;
constexpr int kNormalBrowMode = 1;
constexpr int kSymBrowMode = 2;
constexpr int kSymBrowRect = 2;
constexpr int kBrowLandmarks = 9;  // per brow in the landmark set
// Edge points take 0-5 of a brow's 12 points and the rectangle takes 6-11.
constexpr int kSymRingFirst = 6;
constexpr int kSymRingCount = 6;
constexpr int kSymControlCount = 3;

// Vertices 0-9 are the brow's mesh points and 10-17 the rectangle ring, so the order in which
// Build and Update fill their arrays must not change without this table.
const uint16_t kNormalBrowTriangles[kNormalEyeBrowIndexCount] = {
    3,  12, 11, 4, 12, 3, 6, 15, 14, 6, 7, 15, 6,  4, 7,  5, 4,  6,  4,  3, 7,  7, 3, 8,
    15, 7,  8,  9, 15, 8, 9, 16, 15, 9, 0, 16, 0,  9, 1,  0, 1,  10, 10, 1, 11, 1, 2, 11,
    8,  2,  1,  3, 2,  8, 3, 11, 2,  9, 8, 1,  16, 0, 10, 6, 14, 5,  12, 5, 14, 5, 4, 12};

// The second list is the first with 12 added to each index, for example 3, 8, 9 becomes 15, 20,
// 21. As the right brow's points are mirrored, its triangles turn the opposite way on screen.
const uint16_t kSymBrowTriangles[2][kSymEyeBrowIndexCount] = {
    {3, 8, 9, 3,  7, 8, 2,  7, 3, 2,  1, 7, 5,  1, 2,  0, 1, 5, 0, 6, 1, 11, 6, 0,
     7, 1, 6, 10, 4, 9, 10, 5, 4, 10, 0, 5, 11, 0, 10, 4, 5, 3, 4, 3, 9, 5,  2, 3},
    {15, 20, 21, 15, 19, 20, 14, 19, 15, 14, 13, 19, 17, 13, 14, 12,
     13, 17, 12, 18, 13, 23, 18, 12, 19, 13, 18, 22, 16, 21, 22, 17,
     16, 22, 12, 17, 23, 12, 22, 16, 17, 15, 16, 15, 21, 17, 14, 15}};

// Texture coordinates of the normal brow's rectangle ring; the right side is the mirror.
const LVCore::Vector2 kNormalRingLeft[NormalEyeBrowMeshBufferInfo::kRectPointCount] = {
    {0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.5f},
    {1.0f, 1.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.5f}};
// Each u is 1 minus the left one, because the right ring also starts at its outer top corner,
// which lies on the rectangle's right edge.
const LVCore::Vector2 kNormalRingRight[NormalEyeBrowMeshBufferInfo::kRectPointCount] = {
    {1.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.5f},
    {0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.5f}};
// The symmetric brow's rectangle is the material rectangle itself on the template, for
// both brows (the right one is drawn mirrored).
const LVCore::Vector2 kSymRing[kSymRingCount] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f},
                                                 {1.0f, 1.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}};

// Both lists pick the same places on the brow: the right entries are the left ones plus 9.
const int kLeftAnchors[NormalEyeBrowMeshBufferInfo::kAnchorCount] = {0, 2, 5, 7};
const int kRightAnchors[NormalEyeBrowMeshBufferInfo::kAnchorCount] = {9, 11, 14, 16};
// Outer end, upper middle and inner end of the image-left brow; +9 for the right one.
const int kSymControls[kSymControlCount] = {0, 2, 4};

// Maps template pixels to 0..1 across the rectangle, without clamping: x = 30 in a rectangle at 10
// of width 40 gives 0.5. Width and height must not be zero.
LVCore::Vector2 ThroughRect(const LVCore::Vector2& p, const ModelFace2D::RegionRect& r) {
  return LVCore::Vector2((p.x - static_cast<float>(r.x)) / static_cast<float>(r.width),
                         (p.y - static_cast<float>(r.y)) / static_cast<float>(r.height));
}

// The x about which the template's brows mirror each other: between the inner brow ends.
float BrowAxis(const LVCore::Vector2* templateLandmarks) {
  return 0.5f * (templateLandmarks[4].x + templateLandmarks[4 + kBrowLandmarks].x);
}

}  // namespace

const uint16_t* NormalEyeBrowIndices() { return kNormalBrowTriangles; }

// Any value other than 0 selects the image-right list.
const uint16_t* SymEyeBrowIndices(int brow) {
  return brow == 0 ? kSymBrowTriangles[0] : kSymBrowTriangles[1];
}

bool GenerateSymEyeBrowPoints(const LVCore::Vector2* landmarks, int count, ModelFace2D* face,
                              LVCore::Vector2* out) {
  if (landmarks == nullptr || face == nullptr || out == nullptr ||
      count != ModelFace2D::kLandmarkCount) {
    return false;
  }
  // The mode must be set before the material landmarks are fetched. It stays at 2 after the
  // return, so a caller that needs another variant has to set it again.
  face->m_nMode = kSymBrowMode;
  const LVCore::Vector2* model = face->GetMaterialLandmarks();
  const ModelFace2D::RegionRect& r = face->m_aRegionRects[kSymBrowRect];
  const float x0 = static_cast<float>(r.x);
  const float x1 = static_cast<float>(r.x + r.width);
  const float xm = 0.5f * (x0 + x1);
  const float y0 = static_cast<float>(r.y);
  const float y1 = static_cast<float>(r.y + r.height);
  const float axis = BrowAxis(model);
  const MLSAlgo mls;
  for (int brow = 0; brow < 2; ++brow) {
    const LVCore::Vector2* b = landmarks + brow * kBrowLandmarks;
    LVCore::Vector2* o = out + brow * kSymEyeBrowPointsPerBrow;
    // The brow's edge: ends kept, two points on each edge where the spline through that
    // edge's landmarks divides it into thirds.
    const LVCore::Vector2 upper[5] = {b[0], b[1], b[2], b[3], b[4]};
    // The lower edge repeats b[4] and closes with b[0], so both splines share the brow's two ends
    // and the outline has no gap.
    const LVCore::Vector2 lower[6] = {b[4], b[5], b[6], b[7], b[8], b[0]};
    o[0] = b[0];
    SplineInteriorPoints(upper, 5, o + 1, 2);
    o[3] = b[4];
    SplineInteriorPoints(lower, 6, o + 4, 2);
    // The rectangle, mirrored onto the template's right brow for the second brow.
    LVCore::Vector2 ring[kSymRingCount] = {{x0, y0}, {xm, y0}, {x1, y0},
                                           {x1, y1}, {xm, y1}, {x0, y1}};
    if (brow == 1) {
      // With the axis at 200, x = 170 becomes 230. The outer top corner stays ring[0] after
      // mirroring, so both brows share one point order.
      for (LVCore::Vector2& p : ring) p.x = 2.0f * axis - p.x;
    }
    LVCore::Vector2 source[kSymControlCount];
    LVCore::Vector2 target[kSymControlCount];
    for (int k = 0; k < kSymControlCount; ++k) {
      // The model pointer covers both brows and needs the offset here, while b already includes
      // it: for the right brow, source uses landmarks 9, 11 and 13, the same ones as target.
      source[k] = model[kSymControls[k] + brow * kBrowLandmarks];
      target[k] = b[kSymControls[k]];
    }
    // Source is in template pixels and target in image pixels, so the warp carries the material
    // rectangle onto the face and fills points 6-11.
    mls.AffineDeform(ring, o + kSymRingFirst, kSymRingCount, source, target, kSymControlCount);
  }
  return true;
}

NormalEyeBrowMeshBufferInfo::NormalEyeBrowMeshBufferInfo(bool isLeft, GLResourceService* resources)
    : FacePartMeshBufferInfo(resources), m_bIsLeft(isLeft) {}

const int* NormalEyeBrowMeshBufferInfo::AnchorLandmarks(bool isLeft) {
  return isLeft ? kLeftAnchors : kRightAnchors;
}

bool NormalEyeBrowMeshBufferInfo::Build(ModelFace2D* face, uint8_t* scratch) {
  // Once built, a later call ignores its arguments, even if another template is passed.
  if (m_bBuilt) return true;
  if (face == nullptr || scratch == nullptr) return false;
  LVCore::Vector2* uv = ScratchPoints(scratch, 0, kNormalEyeBrowVertexCount);
  if (uv == nullptr) return false;
  face->m_nMode = kNormalBrowMode;
  const LVCore::Vector2* mesh = face->GetMeshPointsPixels();
  const ModelFace2D::RegionRect& r = face->m_aRegionRects[m_bIsLeft ? 3 : 4];
  // The left brow owns mesh points 0-9 and the right 10-19; Update slices the dense points the
  // same way, so position i belongs to texture coordinate i.
  const int first = m_bIsLeft ? 0 : kNormalBrowMeshPoints;
  for (int i = 0; i < kNormalBrowMeshPoints; ++i) uv[i] = ThroughRect(mesh[first + i], r);
  const LVCore::Vector2* ring = m_bIsLeft ? kNormalRingLeft : kNormalRingRight;
  for (int i = 0; i < kRectPointCount; ++i) uv[kNormalBrowMeshPoints + i] = ring[i];

  float x0 = static_cast<float>(r.x);
  float x1 = static_cast<float>(r.x + r.width);
  const float y0 = static_cast<float>(r.y);
  const float y1 = static_cast<float>(r.y + r.height);
  const float xm = 0.5f * (x0 + x1);
  const float ym = 0.5f * (y0 + y1);
  // Exchanging the sides makes the right ring start at its outer corner. For x = 100 and width 60,
  // rect[0] lies at 160 and pairs with u = 1; on the left it would lie at 100 with u = 0.
  if (!m_bIsLeft) {
    const float t = x0;
    x0 = x1;
    x1 = t;
  }
  const LVCore::Vector2 rect[kRectPointCount] = {{x0, y0}, {xm, y0}, {x1, y0}, {x1, ym},
                                                 {x1, y1}, {xm, y1}, {x0, y1}, {x0, ym}};
  const LVCore::Vector2* material = face->GetMaterialLandmarks();
  const int* anchors = AnchorLandmarks(m_bIsLeft);

  // A failed upload returns before m_bBuilt is set, so the next call tries again.
  if (!UploadTexCoords(uv, kNormalEyeBrowVertexCount) ||
      !UploadIndices(0, kNormalBrowTriangles, kNormalEyeBrowIndexCount)) {
    return false;
  }
  // Update warps from these template positions on every frame.
  for (int i = 0; i < kRectPointCount; ++i) m_aRectPoints[i] = rect[i];
  for (int i = 0; i < kAnchorCount; ++i) m_aAnchorPoints[i] = material[anchors[i]];
  m_bBuilt = true;
  return true;
}

SymEyeBrowMeshBufferInfo::SymEyeBrowMeshBufferInfo(GLResourceService* resources)
    : FacePartMeshBufferInfo(resources) {}

bool SymEyeBrowMeshBufferInfo::Build(ModelFace2D* face, uint8_t* scratch) {
  if (m_bBuilt) return true;
  if (face == nullptr || scratch == nullptr) return false;
  LVCore::Vector2* uv = ScratchPoints(scratch, 0, kSymEyeBrowVertexCount);
  if (uv == nullptr) return false;
  // GenerateSymEyeBrowPoints sets this mode too, but GetMaterialLandmarks() is evaluated as its
  // argument before its body runs, so the mode has to be right already.
  face->m_nMode = kSymBrowMode;
  // The template's own brows through the per-frame construction: the affine warp is the
  // identity there, so each ring is the material rectangle (or its mirror).
  if (!GenerateSymEyeBrowPoints(face->GetMaterialLandmarks(), ModelFace2D::kLandmarkCount, face,
                                uv)) {
    return false;
  }
  const ModelFace2D::RegionRect& r = face->m_aRegionRects[kSymBrowRect];
  const float axis = BrowAxis(face->GetMaterialLandmarks());
  for (int brow = 0; brow < 2; ++brow) {
    LVCore::Vector2* o = uv + brow * kSymEyeBrowPointsPerBrow;
    for (int i = 0; i < kSymRingFirst; ++i) {
      LVCore::Vector2 p = o[i];
      // Undoes the mirroring so that both brows sample the same material: with the axis at 200, x
      // = 230 goes back to 170, and a rectangle at 150 of width 40 then gives u = 0.5.
      if (brow == 1) p.x = 2.0f * axis - p.x;  // the right brow reads the left material
      o[i] = ThroughRect(p, r);
    }
    // Replaces the warped ring with exact corner and middle coordinates, keeping the warp's
    // rounding out of them.
    for (int i = 0; i < kSymRingCount; ++i) o[kSymRingFirst + i] = kSymRing[i];
  }
  if (!UploadTexCoords(uv, kSymEyeBrowVertexCount) ||
      !UploadIndices(0, kSymBrowTriangles[0], kSymEyeBrowIndexCount) ||
      !UploadIndices(1, kSymBrowTriangles[1], kSymEyeBrowIndexCount)) {
    return false;
  }
  m_bBuilt = true;
  return true;
}

NormalEyeBrowPointInfo::NormalEyeBrowPointInfo(bool isLeft, GLResourceService* resources)
    : FacePartPointInfo(resources, kPositionLayout, kNormalizedLayout), m_bIsLeft(isLeft) {}

void NormalEyeBrowPointInfo::Update(const LVCore::Vector2* landmarks, int count,
                                    const LVCore::Vector2* densePoints, int denseCount, int width,
                                    int height, const NormalEyeBrowMeshBufferInfo* mesh,
                                    uint8_t* scratch) {
  if (!NeedsUpdate()) return;
  if (landmarks == nullptr || count != ModelFace2D::kLandmarkCount || densePoints == nullptr ||
      denseCount != ModelFace2D::kMeshPointCount || width <= 0 || height <= 0) {
    return;
  }
  // A mesh for the other side would pair mirrored texture coordinates and the wrong anchors with
  // these points.
  if (mesh == nullptr || !mesh->IsBuilt() || mesh->m_bIsLeft != m_bIsLeft) return;
  LVCore::Vector2* points = ScratchPoints(scratch, 0, kNormalEyeBrowVertexCount);
  if (points == nullptr) return;
  const int first = m_bIsLeft ? 0 : kNormalBrowMeshPoints;
  for (int i = 0; i < kNormalBrowMeshPoints; ++i) points[i] = densePoints[first + i];
  const int* anchors = NormalEyeBrowMeshBufferInfo::AnchorLandmarks(m_bIsLeft);
  LVCore::Vector2 target[NormalEyeBrowMeshBufferInfo::kAnchorCount];
  for (int i = 0; i < NormalEyeBrowMeshBufferInfo::kAnchorCount; ++i) {
    // Target i must be the same landmark as the mesh's anchor point i; both take their order from
    // AnchorLandmarks.
    target[i] = landmarks[anchors[i]];
  }
  // The brow's 10 points come straight from the dense points; only the ring is warped, from
  // template to image pixels, into vertices 10-17.
  MLSAlgo().AffineDeform(mesh->m_aRectPoints, points + kNormalBrowMeshPoints,
                         NormalEyeBrowMeshBufferInfo::kRectPointCount, mesh->m_aAnchorPoints,
                         target, NormalEyeBrowMeshBufferInfo::kAnchorCount);
  UploadPositions(points, kNormalEyeBrowVertexCount, width, height);
}

SymEyeBrowPointInfo::SymEyeBrowPointInfo(GLResourceService* resources)
    : FacePartPointInfo(resources, kPositionLayout, kNormalizedLayout) {}

void SymEyeBrowPointInfo::Update(const LVCore::Vector2* landmarks, int count, int width, int height,
                                 ModelFace2D* face, uint8_t* scratch) {
  if (!NeedsUpdate()) return;
  if (width <= 0 || height <= 0) return;
  LVCore::Vector2* points = ScratchPoints(scratch, 0, kSymEyeBrowVertexCount);
  // The landmark and template checks happen inside the generator, which also switches the template
  // to mode 2.
  if (points == nullptr || !GenerateSymEyeBrowPoints(landmarks, count, face, points)) return;
  // If the upload fails, both brow regions keep their previous values.
  if (!UploadPositions(points, kSymEyeBrowVertexCount, width, height)) return;
  for (int brow = 0; brow < 2; ++brow) {
    MakeRoiRect(points + brow * kSymEyeBrowPointsPerBrow, kSymEyeBrowPointsPerBrow, width, height,
                m_aBrowRoi[brow]);
  }
}

}  // namespace ServiceEngine
