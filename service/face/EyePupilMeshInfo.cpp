/*
 * Builds the pupil disc twice in one vertex order: as fixed texture coordinates over the material,
 * and as positions around a face's iris. Both sides refine eight ring points with
 * GenerateCircleContours and place them with LayOutVertices, so vertex i of the positions belongs
 * to texture coordinate i. The mesh side is uploaded once together with its indices, while the
 * point side runs again whenever NeedsUpdate allows it. Both assemble their points in the caller's
 * scratch block before uploading.
 */
#include "service/face/EyePupilMeshInfo.h"

#include "config/log/Log.h"
#include "service/face/CurveSampling.h"
#include "service/face/ModelFace2D.h"

namespace ServiceEngine {

namespace {

constexpr float kMaterialSize = 300.0f;
constexpr int kContourVertexCount = kEyePupilContourPointCount - 1;  // without the repeat
static_assert(1 + 2 * kContourVertexCount == kEyePupilVertexCount, "pupil vertex layout");
static_assert(3 * 3 * kContourVertexCount == kEyePupilIndexCount, "pupil index layout");

// Radius 110 (iris) and 170 (outer) about (150, 150), from the left over the top.
const LVCore::Vector2 kInnerCircle[kEyePupilRingPointCount] = {
    {40.0f, 150.0f},  {72.21827f, 72.21827f},   {150.0f, 40.0f},  {227.78174f, 72.21827f},
    {260.0f, 150.0f}, {227.78174f, 227.78174f}, {150.0f, 260.0f}, {72.21827f, 227.78174f}};
// 170 over 110 is about 1.545, close to the 1.55 that GeneratePoint applies to the iris ring.
// Divided by 300, the ends at -20 and 320 become about -0.067 and 1.067, so the texture's wrap
// mode decides what is sampled there.
const LVCore::Vector2 kOuterCircle[kEyePupilRingPointCount] = {
    {-20.0f, 150.0f}, {29.79185f, 29.79185f},   {150.0f, -20.0f}, {270.20815f, 29.79185f},
    {320.0f, 150.0f}, {270.20815f, 270.20815f}, {150.0f, 320.0f}, {29.79185f, 270.20815f}};

const int kLeftRing[kEyePupilRingPointCount] = {27, 28, 29, 30, 31, 32, 33, 34};
// The right eye is numbered as a mirror image, so this list runs backwards: 49 down to 45, then 52
// down to 50. Entry i of either ring thus faces entry i of the material circles; another order
// would turn or mirror the texture.
const int kRightRing[kEyePupilRingPointCount] = {49, 48, 47, 46, 45, 52, 51, 50};

// Vertices 0 (centre), 1-24 and 25-48 from the two closed contours.
void LayOutVertices(const LVCore::Vector2& centre, const std::vector<LVCore::Vector2>& inner,
                    const std::vector<LVCore::Vector2>& outer, LVCore::Vector2* out) {
  // Reads 24 entries of each contour without a size check, so the callers check for 25 first. The
  // 25th entry is left out because the indices close the ring.
  out[0] = centre;
  for (int i = 0; i < kContourVertexCount; ++i) {
    out[1 + i] = inner[i];
    out[1 + kContourVertexCount + i] = outer[i];
  }
}

}  // namespace

std::vector<LVCore::Vector2> GenerateCircleContours(const std::vector<LVCore::Vector2>& circle) {
  if (circle.size() != static_cast<size_t>(kEyePupilRingPointCount)) {
    LV_LOGE(LV_TAG_SERVICE, "GenerateCircleContours:: circle landmark count is not 8");
    return {};
  }
  LVCore::Vector2 closed[kEyePupilRingPointCount + 1];
  for (int i = 0; i < kEyePupilRingPointCount; ++i) closed[i] = circle[i];
  // Repeating the first point turns eight points into eight spans, the last one closing the ring:
  // 9 points + 8 spans x 2 inserted points = 25.
  closed[kEyePupilRingPointCount] = circle[0];
  const int total = SplineInsertCount(kEyePupilRingPointCount + 1, 2);
  std::vector<LVCore::Vector2> contour(static_cast<size_t>(total));
  SplineInsertPoints(closed, kEyePupilRingPointCount + 1, contour.data(), 2);
  return contour;
}

EyePupilMeshBufferInfo::EyePupilMeshBufferInfo(GLResourceService* resources)
    : FacePartMeshBufferInfo(resources) {}

std::vector<LVCore::Vector2> EyePupilMeshBufferInfo::MakeContour(
    const std::vector<LVCore::Vector2>& circle) {
  return GenerateCircleContours(circle);
}

void EyePupilMeshBufferInfo::MakeIndices(uint16_t indices[kEyePupilIndexCount]) {
  constexpr int n = kContourVertexCount;
  int o = 0;
  for (int i = 0; i < n; ++i) {
    indices[o++] = 0;
    indices[o++] = static_cast<uint16_t>(i + 1);
    // The last step wraps to the ring's first vertex: for i = 23 the fan triangle is 0, 24, 1.
    indices[o++] = static_cast<uint16_t>(i + 1 == n ? 1 : i + 2);
  }
  for (int i = 0; i < n; ++i) {
    const uint16_t outer = static_cast<uint16_t>(i + 1 + n);
    const uint16_t inner = static_cast<uint16_t>(i + 1);
    const uint16_t nextInner = static_cast<uint16_t>(i + 1 == n ? 1 : i + 2);
    const uint16_t nextOuter = static_cast<uint16_t>(i + 1 == n ? 1 + n : i + 2 + n);
    // For i = 0 the quad gives 25, 1, 2 and 25, 26, 2; for i = 23 it gives 48, 24, 1 and 48, 25,
    // 1. The two triangles share the edge from outer to nextInner and wind in opposite directions,
    // so back-face culling would drop one of each pair.
    indices[o++] = outer;
    indices[o++] = inner;
    indices[o++] = nextInner;
    indices[o++] = outer;
    indices[o++] = nextOuter;
    indices[o++] = nextInner;
  }
}

bool EyePupilMeshBufferInfo::GenerateMeshData(LVCore::Vector2* uv) {
  const std::vector<LVCore::Vector2> inner =
      MakeContour(std::vector<LVCore::Vector2>(kInnerCircle, kInnerCircle + 8));
  // MakeContour is virtual, so an override may return another length, which LayOutVertices would
  // read past.
  if (inner.size() != static_cast<size_t>(kEyePupilContourPointCount)) {
    LV_LOGE(LV_TAG_SERVICE, "EyePupilMeshBufferInfo::%s:: vInnerContour.size() != 25.", __func__);
    return false;
  }
  const std::vector<LVCore::Vector2> outer =
      MakeContour(std::vector<LVCore::Vector2>(kOuterCircle, kOuterCircle + 8));
  if (outer.size() != static_cast<size_t>(kEyePupilContourPointCount)) {
    LV_LOGE(LV_TAG_SERVICE, "EyePupilMeshBufferInfo::%s:: vOuterContour.size() != 25.", __func__);
    return false;
  }
  LayOutVertices(LVCore::Vector2(150.0f, 150.0f), inner, outer, uv);
  for (int i = 0; i < kEyePupilVertexCount; ++i) {
    uv[i].x /= kMaterialSize;
    uv[i].y /= kMaterialSize;
  }
  return true;
}

bool EyePupilMeshBufferInfo::Build(uint8_t* scratch) {
  if (m_bBuilt) return true;
  if (scratch == nullptr) return false;
  LVCore::Vector2* uv = ScratchPoints(scratch, 0, kEyePupilVertexCount);
  if (uv == nullptr || !GenerateMeshData(uv)) return false;
  uint16_t indices[kEyePupilIndexCount];
  MakeIndices(indices);
  if (!UploadTexCoords(uv, kEyePupilVertexCount) ||
      !UploadIndices(0, indices, kEyePupilIndexCount)) {
    return false;
  }
  // Set only after both uploads succeeded, so a failed build is tried again in full on the next
  // call.
  m_bBuilt = true;
  return true;
}

EyePupilPointInfo::EyePupilPointInfo(bool isLeft, GLResourceService* resources)
    : FacePartPointInfo(resources, kPositionLayout, kNormalizedLayout), m_bIsLeft(isLeft) {}

EyePupilPointInfo::~EyePupilPointInfo() = default;

const int* EyePupilPointInfo::RingLandmarks(bool isLeft) { return isLeft ? kLeftRing : kRightRing; }

std::vector<LVCore::Vector2> EyePupilPointInfo::MakeContour(
    const std::vector<LVCore::Vector2>& circle) {
  return GenerateCircleContours(circle);
}

bool EyePupilPointInfo::GeneratePoint(const LVCore::Vector2* landmarks, LVCore::Vector2* out) {
  const int* ring = RingLandmarks(m_bIsLeft);
  const LVCore::Vector2 centre = landmarks[CentreLandmark(m_bIsLeft)];
  std::vector<LVCore::Vector2> innerRing(kEyePupilRingPointCount);
  std::vector<LVCore::Vector2> outerRing(kEyePupilRingPointCount);
  for (int i = 0; i < kEyePupilRingPointCount; ++i) {
    const LVCore::Vector2& p = landmarks[ring[i]];
    innerRing[i] = p;
    // Pushes the ring point away from the iris centre: with the centre at x = 100, a ring point at
    // x = 110 gives an outer point at x = 115.5.
    outerRing[i] = LVCore::Vector2(centre.x + kOuterScale * (p.x - centre.x),
                                   centre.y + kOuterScale * (p.y - centre.y));
  }
  const std::vector<LVCore::Vector2> inner = MakeContour(innerRing);
  if (inner.size() != static_cast<size_t>(kEyePupilContourPointCount)) {
    LV_LOGE(LV_TAG_SERVICE, "EyePupilPointInfo::%s:: vInnerContour.size() != 25.", __func__);
    return false;
  }
  const std::vector<LVCore::Vector2> outer = MakeContour(outerRing);
  if (outer.size() != static_cast<size_t>(kEyePupilContourPointCount)) {
    LV_LOGE(LV_TAG_SERVICE, "EyePupilPointInfo::%s:: vOuterContour.size() != 25.", __func__);
    return false;
  }
  LayOutVertices(centre, inner, outer, out);
  return true;
}

void EyePupilPointInfo::Update(const LVCore::Vector2* landmarks, int count, int width, int height,
                               uint8_t* scratch) {
  if (!NeedsUpdate()) return;
  // GeneratePoint indexes the landmarks without a bound check, so the count has to be settled
  // here.
  if (landmarks == nullptr || count != ModelFace2D::kLandmarkCount || width <= 0 || height <= 0) {
    return;
  }
  LVCore::Vector2* points = ScratchPoints(scratch, 0, kEyePupilVertexCount);
  if (points == nullptr || !GeneratePoint(landmarks, points)) return;
  UploadPositions(points, kEyePupilVertexCount, width, height);
}

}  // namespace ServiceEngine
