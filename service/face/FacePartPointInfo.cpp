/*
 * Turns a face part's points into two vertex buffers, one in pixels and one divided by the frame
 * size, and keeps a rectangle around them. The constructor makes both buffers, and UploadPositions
 * needs them to exist. A complete upload raises m_bUpdated, after which NeedsUpdate answers false
 * for as long as the flag stays up. TransformRectBounds stands apart as a helper that boxes a
 * rectangle after an affine mapping.
 */
#include "service/face/FacePartPointInfo.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "service/face/FacePartMeshBufferInfo.h"

namespace ServiceEngine {

namespace {

// fmin/fmax drop a NaN operand, so a NaN coordinate lands on the lower bound.
float ClampCoordinate(float value, float high) { return std::fmin(std::fmax(value, 0.0f), high); }

// Truncation towards zero, saturated to the int range.
int TruncateToInt(float value) {
  // Converting NaN or an out-of-range float to int is undefined in C++, so those cases are settled
  // before the cast. INT_MAX as a float rounds up to 2147483648, hence >= rather than >.
  if (!(value == value)) return 0;
  if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

bool MakeRoiRect(const LVCore::Vector2* points, int count, int width, int height, float roi[4]) {
  if (points == nullptr || count <= 0 || width <= 0 || height <= 0 || roi == nullptr) return false;
  float minX = points[0].x;
  float maxX = points[0].x;
  float minY = points[0].y;
  float maxY = points[0].y;
  // fmin and fmax return the other operand for a NaN, so one bad point does not spoil the box.
  for (int i = 1; i < count; ++i) {
    minX = std::fmin(minX, points[i].x);
    maxX = std::fmax(maxX, points[i].x);
    minY = std::fmin(minY, points[i].y);
    maxY = std::fmax(maxY, points[i].y);
  }
  const float highX = static_cast<float>(width - 1);
  const float highY = static_cast<float>(height - 1);
  // The box grows by half a pixel and then out to whole pixels: x from 10.2 to 20.7 gives
  // floor(9.7) = 9 and ceil(21.2) = 22, a width of 13. The last valid coordinate is width - 1.
  const float x0 = ClampCoordinate(std::floor(minX - 0.5f), highX);
  const float x1 = ClampCoordinate(std::ceil(maxX + 0.5f), highX);
  const float y0 = ClampCoordinate(std::floor(minY - 0.5f), highY);
  const float y1 = ClampCoordinate(std::ceil(maxY + 0.5f), highY);
  roi[0] = x0;
  roi[1] = y0;
  // Points all beyond one edge clamp to the same value, so the size can be 0 while the call
  // returns true.
  roi[2] = x1 - x0;
  roi[3] = y1 - y0;
  return true;
}

LVCore::Rect_<int> TransformRectBounds(const LVCore::Rect_<int>& rect, const float matrix[6],
                                       float sx, float sy) {
  const float left = static_cast<float>(rect.x);
  const float top = static_cast<float>(rect.y);
  const float right = static_cast<float>(static_cast<int64_t>(rect.x) + rect.width);
  const float bottom = static_cast<float>(static_cast<int64_t>(rect.y) + rect.height);
  const float cornersX[4] = {left, right, right, left};
  const float cornersY[4] = {top, top, bottom, bottom};
  int64_t minX = 0;
  int64_t maxX = 0;
  int64_t minY = 0;
  int64_t maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const float mx = matrix[0] * cornersX[i] + matrix[1] * cornersY[i] + matrix[2];
    const float my = matrix[3] * cornersX[i] + matrix[4] * cornersY[i] + matrix[5];
    const int64_t x = TruncateToInt(mx * sx);
    const int64_t y = TruncateToInt(my * sy);
    minX = i == 0 ? x : std::min(minX, x);
    maxX = i == 0 ? x : std::max(maxX, x);
    minY = i == 0 ? y : std::min(minY, y);
    maxY = i == 0 ? y : std::max(maxY, y);
  }
  // Saturated corners can lie 4294967295 apart, which fits in 64 bits but not in an int, so the
  // size is capped.
  const int64_t width = std::min<int64_t>(maxX - minX, INT_MAX);
  const int64_t height = std::min<int64_t>(maxY - minY, INT_MAX);
  return LVCore::Rect_<int>(static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(width),
                            static_cast<int>(height));
}

FacePartPointInfo::FacePartPointInfo(GLResourceService* resources,
                                     VertexBufferObjectType positionLayout,
                                     VertexBufferObjectType normalizedLayout)
    : m_pPositionBuffer(MakeFacePartVertexBuffer(resources, positionLayout)),
      m_pNormalizedBuffer(MakeFacePartVertexBuffer(resources, normalizedLayout)) {
  m_bValid = m_pPositionBuffer && m_pPositionBuffer->IsValid() && m_pNormalizedBuffer &&
             m_pNormalizedBuffer->IsValid();
}

FacePartPointInfo::~FacePartPointInfo() = default;

// An object without working buffers asks for no update and also counts as not updated.
bool FacePartPointInfo::NeedsUpdate() {
  if (!m_bValid) {
    m_bUpdated = false;
    return false;
  }
  return !m_bUpdated;
}

bool FacePartPointInfo::UploadPositions(const LVCore::Vector2* points, int n, int width,
                                        int height) {
  if (points == nullptr || n <= 0 || width <= 0 || height <= 0) return false;
  const int64_t bytes = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(LVCore::Vector2));
  constexpr int kStride = sizeof(LVCore::Vector2);
  if (m_pPositionBuffer->FillData(bytes, points, kStride, n, 1, GL_DYNAMIC_DRAW) != 0) return false;
  std::vector<LVCore::Vector2> normalized(static_cast<size_t>(n));
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // On a 640 x 480 frame the point (320, 240) becomes (0.5, 0.5). Nothing is clamped, so points
  // off the frame fall outside 0 to 1.
  for (int i = 0; i < n; ++i) normalized[i] = LVCore::Vector2(points[i].x / w, points[i].y / h);
  if (m_pNormalizedBuffer->FillData(bytes, normalized.data(), kStride, n, 1, GL_DYNAMIC_DRAW) !=
      0) {
    return false;
  }
  // The result can be ignored: its conditions were tested on entry.
  MakeRoiRect(points, n, width, height, m_aRoi);
  m_nPointCount = n;
  // Raised last, so a failure in either buffer leaves the flag as it was and a retry fills both
  // again.
  m_bUpdated = true;
  return true;
}

}  // namespace ServiceEngine
