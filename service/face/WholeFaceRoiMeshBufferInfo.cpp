/*
 * Cuts the template's triangles to a rectangle, or to one half of it, and uploads the result once
 * as a texture-coordinate buffer and an index buffer. Build filters the triangles into the scratch
 * block, maps the template points behind them, fills both GL buffers and keeps a CPU copy of the
 * indices. GetRoiRect later reads that copy against a face's dense points, so it gives an empty
 * rectangle until Build has succeeded. Build issues GL calls and needs a current context;
 * GetRoiRect is plain arithmetic.
 */
#include "service/face/WholeFaceRoiMeshBufferInfo.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/face/Face2DInfo.h"
#include "service/face/FacePartMeshBufferInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/PlanarGeometry.h"
#include "service/gl/GLResourceService.h"

namespace ServiceEngine {

using LVCore::Vector2;

namespace {

constexpr int kPointCount = ModelFace2D::kMeshPointCount;
constexpr int kTriangleCount = ModelFace2D::kMeshTriangleCount;
static_assert(kTriangleCount * 3 * sizeof(uint16_t) + kPointCount * sizeof(Vector2) <=
                  GlobalStateService::kScratchBlockSize,
              "the kept index list and the mapped points share the scratch block");

// Order and winding don't matter: (5, 9, 7) matches (9, 7, 5). Checking one direction is enough as
// long as the triangle's three indices differ.
bool SameVertexSet(const uint16_t* triangle, const uint16_t* mouth) {
  for (int i = 0; i < 3; ++i) {
    if (triangle[i] != mouth[0] && triangle[i] != mouth[1] && triangle[i] != mouth[2]) {
      return false;
    }
  }
  return true;
}

bool IsMouthTriangle(const ModelFace2D& face, const uint16_t* triangle) {
  for (const auto& mouth : face.m_aMouthTriangles) {
    if (SameVertexSet(triangle, mouth)) return true;
  }
  return false;
}

}  // namespace

WholeFaceRoiMeshBufferInfo::WholeFaceRoiMeshBufferInfo(GLResourceService* resources)
    : m_pResources(resources) {}

WholeFaceRoiMeshBufferInfo::~WholeFaceRoiMeshBufferInfo() = default;

bool WholeFaceRoiMeshBufferInfo::Build(ModelFace2D* face, const LVCore::Rect_<float>& roi,
                                       uint8_t* scratch, bool excludeMouth, int half) {
  if (face == nullptr || scratch == nullptr) return false;
  // Tested before the rectangle, so a later call with another roi, half or excludeMouth returns
  // true and changes nothing.
  if (m_bBuilt) return true;
  // The mapping divides by the size, so an empty rectangle would give infinite coordinates.
  if (!std::isfinite(roi.x) || !std::isfinite(roi.y) || !(roi.width > 0.0f) ||
      !(roi.height > 0.0f) || !std::isfinite(roi.width) || !std::isfinite(roi.height) ||
      half < kWholeRect || half > kLeftHalf) {
    LV_LOGE(LV_TAG_SERVICE,
            "WholeFaceRoiMeshBufferInfo::%s::illegal roi (%f, %f, %f, %f) or half %d", "Build",
            roi.x, roi.y, roi.width, roi.height, half);
    return false;
  }
  // These pixels follow the model's current mode, so the mode has to be set before the call and
  // roi given in the same template's pixels.
  const Vector2* points = face->GetMeshPointsPixels();

  float left = roi.x;
  float right = roi.x + roi.width;
  // For x 360 and width 292 the centre is 506: the right half spans 506 to 652, the left half 360
  // to 506.
  const float centre = roi.x + roi.width * 0.5f;
  if (half == kRightHalf) left = centre;
  if (half == kLeftHalf) right = centre;
  const float top = roi.y;
  const float bottom = roi.y + roi.height;
  const Vector2 quad[4] = {Vector2(left, top), Vector2(right, top), Vector2(right, bottom),
                           Vector2(left, bottom)};
  // The edges count as inside, so a triangle with a vertex exactly on the centre line is kept by
  // both halves.
  auto inside = [&](const Vector2& p) {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  };

  // The kept index list first, the mapped points after it.
  uint16_t* kept = reinterpret_cast<uint16_t*>(scratch);
  int keptCount = 0;
  for (int t = 0; t < kTriangleCount; ++t) {
    const uint16_t* triangle = face->m_aMeshTriangles[t];
    if (excludeMouth && IsMouthTriangle(*face, triangle)) continue;
    const Vector2& a = points[triangle[0]];
    const Vector2& b = points[triangle[1]];
    const Vector2& d = points[triangle[2]];
    // The vertex tests are the cheap way in; the intersection test catches triangles that cross or
    // cover the rectangle with no vertex in it. Kept triangles are whole, not clipped, so their
    // coordinates may lie outside 0 to 1.
    if (inside(a) || inside(b) || inside(d) || TriangleIntersectsQuad(a, b, d, quad)) {
      kept[keptCount++] = triangle[0];
      kept[keptCount++] = triangle[1];
      kept[keptCount++] = triangle[2];
    }
  }
  // The index area's size in bytes rounded up to whole Vector2 elements. Room is reserved for the
  // full triangle list, not keptCount, so the points written next cannot overwrite kept indices.
  const int firstPoint = static_cast<int>(
      (kTriangleCount * 3 * sizeof(uint16_t) + sizeof(Vector2) - 1) / sizeof(Vector2));
  Vector2* uv = ScratchPoints(scratch, firstPoint, kPointCount);
  // All points are mapped, including those no kept triangle uses, because the kept indices still
  // number the full template. With the rectangle (360, 792, 292, 132), point (506, 858) becomes
  // (0.5, 0.5).
  if (uv == nullptr) return false;
  // Always over the whole rectangle, whichever half keeps triangles.
  for (int i = 0; i < kPointCount; ++i) {
    uv[i] = Vector2((points[i].x - roi.x) / roi.width, (points[i].y - roi.y) / roi.height);
  }

  // Made on first need and held in members, so a Build that failed further down reuses them when
  // it is called again.
  if (!m_pVertexBuffer) m_pVertexBuffer = MakeFacePartVertexBuffer(m_pResources, kVertexLayout);
  if (!m_pElementBuffer) {
    m_pElementBuffer = m_pResources != nullptr
                           ? m_pResources->GenIsolateEboAsSharedPtr(kElementType)
                           : std::make_shared<GLElementBuffer>(kElementType);
  }
  // Both buffers logged their own failure when GL gave no name.
  if (!m_pVertexBuffer || !m_pElementBuffer || m_pElementBuffer->m_nEboId == 0) return false;
  if (m_pVertexBuffer->FillData(static_cast<int64_t>(kPointCount) * sizeof(Vector2), uv,
                                sizeof(Vector2), kPointCount, 1, GL_STATIC_DRAW) != 0) {
    return false;
  }
  const int64_t bytes = static_cast<int64_t>(keptCount) * static_cast<int64_t>(sizeof(uint16_t));
  // The element binding belongs to the bound vertex array, so it is put back as found.
  GLint previous = 0;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &previous);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_pElementBuffer->m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), kept, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(previous));
  // The upload went straight to GL, so the wrapper's fields are set by hand; GetIndexCount reads
  // m_nCount from here.
  m_pElementBuffer->m_nSize = bytes;
  m_pElementBuffer->m_nCount = keptCount;
  m_pElementBuffer->m_nUsage = GL_STATIC_DRAW;

  // The kept list lies in the caller's scratch block, hence a copy of its own. Only neighbouring
  // repeats go: 1, 2, 3, 3, 2, 4 becomes 1, 2, 3, 2, 4. No vertex is lost, which is all the bounds
  // need.
  m_vecIndexCopy.assign(kept, kept + keptCount);
  m_vecIndexCopy.erase(std::unique(m_vecIndexCopy.begin(), m_vecIndexCopy.end()),
                       m_vecIndexCopy.end());
  // Set last, so an earlier failure leaves the mesh unbuilt and the next call tries again. A
  // rectangle that no triangle touches still counts as built, with an index count of 0.
  m_bBuilt = true;
  return true;
}

// Template indices are used directly on the dense points, which is why a face with fewer than
// kDensePointCount of them is turned away.
LVCore::Rect_<float> WholeFaceRoiMeshBufferInfo::GetRoiRect(const Face2DInfo* faceInfo) const {
  if (m_vecIndexCopy.empty() || faceInfo == nullptr ||
      faceInfo->m_nDensePointCount < Face2DInfo::kDensePointCount) {
    return LVCore::Rect_<float>();
  }
  const Vector2* dense = faceInfo->m_aDensePoints;
  float minX = dense[m_vecIndexCopy[0]].x;
  float maxX = minX;
  float minY = dense[m_vecIndexCopy[0]].y;
  float maxY = minY;
  for (const uint16_t index : m_vecIndexCopy) {
    const Vector2& p = dense[index];
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const float* box = faceInfo->m_aDenseBox;
  // With minX 100.2 and maxX 180.4 the edges become floor(99.7) = 99 and ceil(180.9) = 181, a
  // width of 82 if the dense box reaches that far.
  const float x0 = std::max(std::floor(minX - 0.5f), box[0]);
  const float y0 = std::max(std::floor(minY - 0.5f), box[1]);
  const float x1 = std::min(box[0] + box[2], std::ceil(maxX + 0.5f));
  const float y1 = std::min(box[1] + box[3], std::ceil(maxY + 0.5f));
  return LVCore::Rect_<float>(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace ServiceEngine
