/*
 * Build turns a template face and a reference face into wide point sets once, keeps a weight per
 * triangle and per vertex from the template, and uploads the reference points as texture
 * coordinates along with the index table. On each updated frame, Update makes the same point set
 * from the live landmarks and uses those weights to get two stretch values per vertex. It uploads
 * positions and values and fills the region and the matrix. Update returns without uploading until
 * Build has succeeded on the mesh it is given, and both work in the caller's scratch memory.
 */
#include "service/face/FacialRefineV2MeshInfo.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "service/face/ModelFace2D.h"
#include "service/face/PlanarGeometry.h"

namespace ServiceEngine {

namespace {

#include "service/face/FacialRefineV2Tables.inc"

using LVCore::Vector2;

constexpr int kPoints = FacialRefineV2MeshBufferInfo::kPointCount;
constexpr int kTriangles = FacialRefineV2MeshBufferInfo::kTriangleCount;
constexpr int kCentre = FacialRefineV2MeshBufferInfo::kCentreVertex;
constexpr int kInnerPoints = 246;
constexpr int kRingCount = 5;
constexpr int kRingPoints = 56;

// Evaluated at compile time, because Build and Update index arrays of kPoints entries with these
// values and do no range check of their own.
constexpr bool TrianglesIndexWideSet() {
  for (const auto& triangle : kRefineTriangles) {
    for (uint16_t v : triangle) {
      if (v >= kPoints) return false;
    }
  }
  return true;
}
static_assert(sizeof(kRefineTriangles) / sizeof(kRefineTriangles[0]) == kTriangles,
              "the refine table holds 994 triangles");
static_assert(TrianglesIndexWideSet(), "every refine index names a wide mesh point");
static_assert(kInnerPoints + kRingCount * kRingPoints == kPoints, "five rings of 56");

// Centre-line points (wide-set numbering) whose values become midpoints of their neighbours,
// in this order: the distance term vanishes at the centre vertex and is steep beside it.
struct MidpointRule {
  int target;
  int first;
  int second;
};
// The order matters, since the later rules read the centre value that the first one wrote. With
// 1.0 at point 241 and 2.0 at point 57, the centre becomes 1.5, point 54 becomes 1.25 and point 56
// becomes 1.75, an even slope.
constexpr MidpointRule kMidpointRules[] = {
    {kCentre, 241, 57},  // landmark 54 from the lowest forehead-grid point and landmark 56
    {54, 241, kCentre},  // the glabella
    {56, kCentre, 57},   // landmark 55
};

// The inverses of the 1000 and 1500 that Build multiplies by to return to template pixels and that
// Update's matrix uses, so they have to change together.
constexpr float kTemplateScaleX = 0.001f;
constexpr float kTemplateScaleY = 0.00066666666f;
constexpr float kReferenceScale = 0.00055555557f;

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Truncation towards zero, saturated to the int range; 0 for NaN.
int TruncateToInt(float value) {
  if (!(value == value)) return 0;
  // INT_MAX rounds up to 2147483648 as a float, so whatever passes both tests fits an int; casting
  // a value outside that range would be undefined.
  if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// `landmarks` must hold kFaceLandmarkCount points, as that count is passed on unchecked. A null
// owner makes the extender fail. Reset leaves the yaw at 0, so the cheek rows are never built in
// their turned form here.
bool GenerateWide(const void* owner, const Vector2* landmarks, Vector2* out) {
  FacePointExtender extender;
  extender.Reset();
  extender.m_pOwner = owner;
  int count = 0;
  const bool ok = extender.GenerateWideMeshPoints(landmarks, kFaceLandmarkCount, out, count, false);
  extender.ClearOwner();
  return ok && count == kPoints;
}

}  // namespace

FacialRefineV2MeshBufferInfo::FacialRefineV2MeshBufferInfo(GLResourceService* resources)
    : FacePartMeshBufferInfo(resources) {}

// Heron's formula from the side lengths: sides 3, 4 and 5 give s = 6, a product of 36 and an area
// of 6. For nearly collinear points rounding can push the product below zero, which yields 0
// instead of a NaN.
float FacialRefineV2MeshBufferInfo::HeronArea(const Vector2& a, const Vector2& b,
                                              const Vector2& c) {
  const float la = Distance(b, c);
  const float lb = Distance(c, a);
  const float lc = Distance(a, b);
  const float s = (la + lb + lc) * 0.5f;
  const float product = s * (s - la) * (s - lb) * (s - lc);
  return product > 0.0f ? std::sqrt(product) : 0.0f;
}

// The inverse square root of the template area, so that sqrt(live area) times the weight is a
// linear stretch: template area 100 gives 0.1, and a live area of 400 then gives 20 x 0.1 = 2.
// Slivers of at most 0.1 square pixels get 0, which Update takes as "skip".
float FacialRefineV2MeshBufferInfo::TriangleWeight(const Vector2& a, const Vector2& b,
                                                   const Vector2& c) {
  const float area = HeronArea(a, b, c);
  return area > 0.1f ? 1.0f / std::sqrt(area) : 0.0f;
}

// Does nothing once built. m_bBuilt is set only after both uploads succeed, so a failed call can
// be repeated. Scratch must have room for two wide sets.
bool FacialRefineV2MeshBufferInfo::Build(ModelFace2D* face, uint8_t* scratch) {
  if (m_bBuilt) return true;
  if (face == nullptr || scratch == nullptr) return false;
  Vector2* templateWide = ScratchPoints(scratch, 0, kPoints);
  Vector2* referenceWide = ScratchPoints(scratch, kPoints, kPoints);
  if (templateWide == nullptr || referenceWide == nullptr) return false;

  // Set before the landmarks are read below, and not set back on return.
  face->m_nMode = 1;
  Vector2 reference[kFaceLandmarkCount];
  for (int i = 0; i < kFaceLandmarkCount; ++i) {
    reference[i] = Vector2(kRefineReferenceFace[i][0], kRefineReferenceFace[i][1]);
  }
  if (!GenerateWide(this, face->GetLandmarksPixels(), templateWide) ||
      !GenerateWide(this, reference, referenceWide)) {
    return false;
  }
  for (int i = 0; i < kPoints; ++i) {
    m_aTemplatePoints[i] =
        Vector2(templateWide[i].x * kTemplateScaleX, templateWide[i].y * kTemplateScaleY);
    m_aReferencePoints[i] =
        Vector2(referenceWide[i].x * kReferenceScale, referenceWide[i].y * kReferenceScale);
  }
  std::memcpy(m_aIndices, kRefineTriangles, sizeof(m_aIndices));

  // The weights are taken on the kept template coordinates back in template pixels.
  Vector2* pixels = templateWide;
  for (int i = 0; i < kPoints; ++i) {
    pixels[i] = Vector2(m_aTemplatePoints[i].x * 1000.0f, m_aTemplatePoints[i].y * 1500.0f);
  }
  for (int t = 0; t < kTriangles; ++t) {
    const uint16_t* v = &m_aIndices[3 * t];
    m_aTriangleWeights[t] = TriangleWeight(pixels[v[0]], pixels[v[1]], pixels[v[2]]);
  }
  // The inverse distance to the centre: a vertex 200 template pixels away gets 0.005, so a live
  // distance of 300 yields 1.5. The centre itself gets 0 rather than a division by zero.
  for (int i = 0; i < kPoints; ++i) {
    const float distance = Distance(pixels[i], pixels[kCentre]);
    m_aVertexWeights[i] = distance > 0.0f ? 1.0f / distance : 0.0f;
  }

  if (!UploadTexCoords(m_aReferencePoints, kPoints) || !UploadIndices(0, m_aIndices, kIndexCount)) {
    return false;
  }
  m_bBuilt = true;
  return true;
}

FacialRefineV2PointInfo::FacialRefineV2PointInfo(GLResourceService* resources)
    : FacePartPointInfo(resources, kPositionLayout, kNormalizedLayout),
      m_pValueBuffer(MakeFacePartVertexBuffer(resources, kValueLayout)) {
  // The base constructor has already judged the two position buffers; this adds the value buffer,
  // so NeedsUpdate refuses the info if one of the three is unusable.
  m_bValid = m_bValid && m_pValueBuffer && m_pValueBuffer->IsValid();
}

void FacialRefineV2PointInfo::Update(const Vector2* landmarks, int count, int width, int height,
                                     const FacialRefineV2MeshBufferInfo* mesh, uint8_t* scratch) {
  if (!NeedsUpdate()) return;
  if (landmarks == nullptr || count != kFaceLandmarkCount || width <= 0 || height <= 0) return;
  if (mesh == nullptr || !mesh->IsBuilt() || mesh->m_nPointCount != kPoints ||
      mesh->m_nTriangleCount != kTriangles) {
    return;
  }
  // Four consecutive scratch regions that must not overlap, 194 + 3 x 526 = 1772 points in all.
  Vector2* repaired = ScratchPoints(scratch, 0, kFaceLandmarkCount);
  Vector2* positions = ScratchPoints(scratch, kFaceLandmarkCount, kPoints);
  Vector2* plain = ScratchPoints(scratch, kFaceLandmarkCount + kPoints, kPoints);
  Vector2* values = ScratchPoints(scratch, kFaceLandmarkCount + 2 * kPoints, kPoints);
  if (repaired == nullptr || positions == nullptr || plain == nullptr || values == nullptr) return;

  // The repaired copy only shapes the drawn positions. The stretch values and the face angle come
  // from the landmarks as given.
  RepairSideFaceLandmarks(landmarks, repaired, kFaceLandmarkCount);
  if (!GenerateWide(this, repaired, positions) || !GenerateWide(this, landmarks, plain)) return;

  // Face angle from the outline's top left to its top right; image y runs downwards.
  const float dx = landmarks[141].x - landmarks[109].x;
  const float dy = landmarks[141].y - landmarks[109].y;
  const float length = std::sqrt(dx * dx + dy * dy);
  float angle = 0.0f;
  if (length > 0.0f && std::isfinite(length)) {
    angle = std::acos(std::clamp(dx / length, -1.0f, 1.0f));
    // With dx = dy = 100 the angle is -45 degrees; a level face gives s = 0 and c = 1.
    if (dy >= 0.0f) angle = -angle;
  }
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);

  // Per vertex: the mean of sqrt(area) x template weight over the counting triangles it leads
  // (the stretch of its triangles against the template), and its distance to the centre over
  // the template's; (1, 1) when no triangle counts.
  for (int t = 0; t < kTriangles; ++t) {
    const float weight = mesh->m_aTriangleWeights[t];
    if (weight == 0.0f) continue;
    const uint16_t* v = &mesh->m_aIndices[3 * t];
    // A triangle adds only to its first index, so rotating the indices within a table row would
    // change the values even though the same triangle is drawn. Until the next loop, y holds the
    // number of triangles added.
    values[v[0]].x +=
        std::sqrt(FacialRefineV2MeshBufferInfo::HeronArea(plain[v[0]], plain[v[1]], plain[v[2]])) *
        weight;
    values[v[0]].y += 1.0f;
  }
  for (int i = 0; i < kPoints; ++i) {
    if (values[i].y == 0.0f) {
      values[i] = Vector2(1.0f, 1.0f);
    } else {
      values[i] = Vector2(values[i].x / values[i].y,
                          Distance(plain[i], plain[kCentre]) * mesh->m_aVertexWeights[i]);
    }
  }
  for (int k = 1; k <= kRingCount; ++k) {
    // The first ring keeps about a fifth (0.199999) of its values; from the second on the term is
    // negative and clamps to 0, so the stretch dies out towards the outer edge.
    const float fade = std::max(1.0f - 0.800001f * static_cast<float>(k), 0.0f);
    Vector2* ring = values + kInnerPoints + (k - 1) * kRingPoints;
    for (int j = 0; j < kRingPoints; ++j) ring[j] = Vector2(ring[j].x * fade, ring[j].y * fade);
  }
  for (const MidpointRule& rule : kMidpointRules) {
    values[rule.target] = Vector2((values[rule.first].x + values[rule.second].x) * 0.5f,
                                  (values[rule.first].y + values[rule.second].y) * 0.5f);
  }

  // Has to come before the region is written below, because it fills m_aRoi with the clamped
  // bounds.
  if (!UploadPositions(positions, kPoints, width, height)) return;
  // This mesh's region is the plain half-pixel bounds, not clamped to the image.
  float minX = positions[0].x;
  float maxX = positions[0].x;
  float minY = positions[0].y;
  float maxY = positions[0].y;
  for (int i = 1; i < kPoints; ++i) {
    minX = std::fmin(minX, positions[i].x);
    maxX = std::fmax(maxX, positions[i].x);
    minY = std::fmin(minY, positions[i].y);
    maxY = std::fmax(maxY, positions[i].y);
  }
  // Truncation moves negative values towards zero, unlike a floor: a minimum of 10.2 gives 9, but
  // -3.2 gives -3. With a maximum of 20.6, giving 21, the first case is 12 wide.
  const int x = TruncateToInt(minX - 0.5f);
  const int y = TruncateToInt(minY - 0.5f);
  m_aRoi[0] = static_cast<float>(x);
  m_aRoi[1] = static_cast<float>(y);
  // Subtracted in 64 bits, since two saturated ends could overflow an int.
  m_aRoi[2] = static_cast<float>(static_cast<int64_t>(TruncateToInt(maxX + 0.5f)) - x);
  m_aRoi[3] = static_cast<float>(static_cast<int64_t>(TruncateToInt(maxY + 0.5f)) - y);
  m_aMatrix[0] = 1000.0f * s / h;
  m_aMatrix[1] = -1500.0f * s / w;
  m_aMatrix[2] = 1500.0f * c / h;
  m_aMatrix[3] = 1000.0f * c / w;

  constexpr int64_t kBytes = static_cast<int64_t>(kPoints) * sizeof(Vector2);
  // UploadPositions has already set m_bUpdated, so a failed value upload clears it again and a
  // later call can retry.
  if (m_pValueBuffer->FillData(kBytes, values, sizeof(Vector2), kPoints, 1, GL_DYNAMIC_DRAW) != 0) {
    m_bUpdated = false;
  }
}

}  // namespace ServiceEngine
