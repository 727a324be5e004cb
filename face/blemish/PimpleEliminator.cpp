/*
 * Works out which part of an image a face occupies and how large the reduced copy for processing
 * may be, then sizes the work memory from both. GetWorkBufferSize runs each face through
 * GetFaceRoi, skips regions that are too small, and passes the rest to GetWorkSize. The
 * constructor creates the buffer pool that the object owns; the sizing code is static and does not
 * touch it.
 */
#include "face/blemish/PimpleEliminator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/log/Log.h"

namespace ManualSpotless {

namespace {

constexpr char kLogTag[] = "ManualSpotless";
constexpr int kMinRegionSide = 10;
constexpr int kRoiMargin = 5;

// Truncation toward zero that saturates at the int range (NaN gives 0).
int64_t TruncCoordinate(float v) {
  if (std::isnan(v)) return 0;
  // The float literal rounds up to 2^31, so anything that reaches the cast below fits an int32.
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(static_cast<int32_t>(v));
}

}  // namespace

FaceRoi GetFaceRoi(const float* points, int width, int height) {
  FaceRoi roi;
  if (points == nullptr || width <= 0 || height <= 0) return roi;
  int64_t minX = TruncCoordinate(points[0]);
  int64_t maxX = minX;
  int64_t minY = TruncCoordinate(points[1]);
  int64_t maxY = minY;
  for (int i = 1; i < kSpotFaceRoiPoints; ++i) {
    const int64_t x = TruncCoordinate(points[2 * i]);
    const int64_t y = TruncCoordinate(points[2 * i + 1]);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // The 64-bit type lets the margin be added to a saturated coordinate without overflow.
  const int64_t left = std::clamp<int64_t>(minX - kRoiMargin, 0, width - 1);
  const int64_t top = std::clamp<int64_t>(minY - kRoiMargin, 0, height - 1);
  const int64_t right = std::clamp<int64_t>(maxX + kRoiMargin, 0, width - 1);
  const int64_t bottom = std::clamp<int64_t>(maxY + kRoiMargin, 0, height - 1);
  // Left 7 and right 20 give x0 8 and width 12, so the region covers columns 8 to 19 and stays
  // inside the right edge.
  roi.x0 = static_cast<int32_t>(left + (left & 1));
  roi.y0 = static_cast<int32_t>(top);
  roi.width = static_cast<int32_t>((right - left) & ~int64_t{1});
  roi.height = static_cast<int32_t>((bottom - top) & ~int64_t{1});
  return roi;
}

void GetWorkSize(int regionWidth, int regionHeight, int limitWidth, int limitHeight,
                 int& workWidth, int& workHeight) {
  workWidth = regionWidth;
  workHeight = regionHeight;
  // Without positive limits there is no area to reduce to.
  if (limitWidth <= 0 || limitHeight <= 0 || regionHeight <= 0) return;
  if (regionWidth < limitWidth || regionHeight < limitHeight) return;
  const double aspect = static_cast<double>(regionWidth) / regionHeight;
  // A 1200 x 1600 region with limits 600 x 800 has aspect 0.75, so the height is sqrt(480000 /
  // 0.75) = 800 and the width 600.
  const double side =
      std::sqrt(static_cast<double>(limitWidth) * static_cast<double>(limitHeight) / aspect);
  workHeight = static_cast<int>(side);
  workWidth = static_cast<int>(aspect * std::trunc(side) + 0.5);
}

CPimpleEliminator::CPimpleEliminator() : m_pPool(std::make_unique<LocalBufferPool>()) {}

uint64_t CPimpleEliminator::GetWorkBufferSize(int width, int height, const SpotFace* faces,
                                              int count, int limitWidth, int limitHeight) {
  bool found = false;
  uint64_t largestRegion = 0;
  uint64_t largestWork = 0;
  for (int i = 0; faces != nullptr && i < count; ++i) {
    const FaceRoi roi = GetFaceRoi(faces[i].points, width, height);
    if (roi.width < kMinRegionSide || roi.height < kMinRegionSide) continue;
    int workWidth = 0;
    int workHeight = 0;
    GetWorkSize(roi.width, roi.height, limitWidth, limitHeight, workWidth, workHeight);
    const uint64_t region = static_cast<uint64_t>(roi.width) * static_cast<uint64_t>(roi.height);
    const uint64_t work = static_cast<uint64_t>(std::max(workWidth, 0)) *
                          static_cast<uint64_t>(std::max(workHeight, 0));
    // The two maxima are kept apart because they can come from different faces: with limits 600 x
    // 800, a 500 x 4000 region keeps its full size while a larger 2000 x 2000 one is reduced.
    if (!found || region > largestRegion) largestRegion = region;
    if (!found || work > largestWork) largestWork = work;
    found = true;
  }
  if (!found) {
    LV_LOGE(kLogTag, "CPimpleEliminator:: max face is too small");
    return 0;
  }
  return 26 * largestWork + 4 * largestRegion;
}

}  // namespace ManualSpotless
