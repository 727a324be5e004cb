/*
 * Counts 8-bit luma values into 256 bins, either on a stepped grid over a whole plane or inside
 * rectangles spanned by face landmarks. The face functions differ in the landmark set they hand
 * over and in whether the landmarks are reduced first. They share one path: RegionHistogram checks
 * the faces, clears the bins and checks the plane, then AddRegions turns the landmarks into a
 * clamped rectangle per face and counts its pixels. The count is added to and not reset, so the
 * value the caller puts there beforehand is part of the result.
 */
#include "effect/params/LumaHistogram.h"

#include <algorithm>
#include <vector>

#include "config/log/Log.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"
#include "core/ReduceLandmarks.h"

namespace Lucernova {

namespace {

// Landmarks whose extremes bound a face region, in x and in y.
struct RegionPoints {
  std::vector<int> x;
  std::vector<int> y;
};

const RegionPoints kFaceRegion{{9, 23, 34, 45}, {9, 23, 34, 45}};
const RegionPoints kFirstSideRegion{{1, 4, 18, 22}, {1, 4, 24}};
const RegionPoints kSecondSideRegion{{10, 13, 36, 40}, {10, 13, 42}};

// AddRegions adds 1 to this index to get the landmark rows a face needs: 46 for kFaceRegion, 25
// for kFirstSideRegion and 43 for kSecondSideRegion.
int HighestPoint(const RegionPoints& region) {
  return std::max(*std::max_element(region.x.begin(), region.x.end()),
                  *std::max_element(region.y.begin(), region.y.end()));
}

// A coordinate truncated toward zero and clamped to 0 .. limit - 1; not a number gives 0.
int32_t ClampedCoordinate(float value, int32_t limit) {
  // The negated comparison also catches not-a-number, which fails every ordered comparison. Both
  // range tests come before the cast because converting a float outside the integer's range is
  // undefined. With a limit of 100, -3.7 gives 0, 41.9 gives 41 and 250.0 gives 99.
  if (!(value >= 0.0f)) return 0;
  if (value >= static_cast<float>(limit - 1)) return limit - 1;
  return static_cast<int32_t>(value);
}

bool PlaneUsable(const char* function, const uint8_t* luma, int32_t width, int32_t height,
                 int32_t stride) {
  // An empty plane is turned away without a log line; the error below is kept for a missing
  // pointer or a stride shorter than a row.
  if (width <= 0 || height <= 0) return false;
  if (luma == nullptr || stride < width) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], invalid luma plane %p, %d x %d, stride %d", function, __LINE__,
            static_cast<const void*>(luma), width, height, stride);
    return false;
  }
  return true;
}

// Adds the regions of every face of `faces` with enough landmarks; see FaceLumaHistogram.
void AddRegions(const LVAI::FaceFeaturesInternal& faces, const RegionPoints& region,
                const uint8_t* luma, int32_t width, int32_t height, int32_t stride,
                LumaBins& histogram, int32_t& count, float& mean) {
  const int needed = HighestPoint(region) + 1;
  float sum = 0.0f;
  for (const LVAI::FaceInternal& face : faces.faces) {
    const LVAI::PointMatrix& points = face.landmarks;
    // A face with too few landmarks is skipped, since the fixed indexes below would read past its
    // matrix; the other faces still count.
    if (points.cols() != 2 || points.rows() < needed) continue;
    // The bounds start inverted so that the first landmark sets both sides. Clamped coordinates
    // lie inside the plane, so left <= right and top <= bottom hold after the loops.
    int32_t left = width - 1, right = 0, top = height - 1, bottom = 0;
    for (int k : region.x) {
      const int32_t x = ClampedCoordinate(points(k, 0), width);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    for (int k : region.y) {
      const int32_t y = ClampedCoordinate(points(k, 1), height);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    for (int32_t y = top; y <= bottom; ++y) {
      // The row offset is widened before the multiplication, so a large plane does not overflow 32
      // bits.
      const uint8_t* row = luma + static_cast<std::ptrdiff_t>(y) * stride;
      for (int32_t x = left; x <= right; ++x) {
        ++histogram[row[x]];
        sum += static_cast<float>(row[x]);
      }
      // Both edge columns belong to the region: left 10 and right 19 add 10 per row.
      count += right - left + 1;
    }
  }
  // With the count preset to -1, a region of a single pixel ends at 0 and the mean keeps its
  // preset.
  if (count > 0) mean = sum / static_cast<float>(count);
}

void RegionHistogram(const char* function, FaceFeatures& faces, const RegionPoints& region,
                     bool reduce, const uint8_t* luma, int32_t width, int32_t height,
                     int32_t stride, LumaBins& histogram, int32_t& count, float& mean) {
  const LVCore::FaceFeaturesImpl* record = LVCore::FaceFeaturesImpl::Of(faces);
  // This test stands before the clearing, so a frame without faces keeps the bins of the previous
  // call.
  if (record == nullptr || LVAI::GetFaceCount(record->m_pInternal.get()) <= 0) return;
  histogram.fill(0);
  if (!PlaneUsable(function, luma, width, height, stride)) return;
  if (!reduce) {
    AddRegions(*record->m_pInternal, region, luma, width, height, stride, histogram, count, mean);
    return;
  }
  // The reduction works on the list it is given, so it gets a copy. From here on the landmark
  // indexes refer to the reduced set.
  LVAI::FaceFeaturesInternal reduced = LVAI::copyFaceList(*record->m_pInternal);
  LVCore::ReduceLandmarks(reduced, true);
  AddRegions(reduced, region, luma, width, height, stride, histogram, count, mean);
}

}  // namespace

void LumaHistogram(const uint8_t* luma, int32_t width, int32_t height, int32_t stride, int32_t step,
                   LumaBins& histogram) {
  histogram.fill(0);
  if (!PlaneUsable(__FUNCTION__, luma, width, height, stride)) return;
  if (step < 1) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], invalid step %d", __FUNCTION__, __LINE__, step);
    return;
  }
  // The 64-bit counters keep y += step from overflowing when the step is close to the 32-bit
  // maximum, and they make y * stride a 64-bit product. A height of 5 with step 2 reads rows 0, 2
  // and 4.
  for (int64_t y = 0; y < height; y += step) {
    const uint8_t* row = luma + y * stride;
    for (int64_t x = 0; x < width; x += step) ++histogram[row[x]];
  }
}

void FaceLumaHistogram(FaceFeatures& faces, const uint8_t* luma, int32_t width, int32_t height,
                       int32_t stride, LumaBins& histogram, int32_t& count, float& mean) {
  RegionHistogram(__FUNCTION__, faces, kFaceRegion, true, luma, width, height, stride, histogram,
                  count, mean);
}

void FaceSideLumaHistogram(FaceFeatures& faces, const uint8_t* luma, int32_t width, int32_t height,
                           int32_t stride, LumaBins& histogram, int32_t& count, float& mean) {
  RegionHistogram(__FUNCTION__, faces, kFirstSideRegion, false, luma, width, height, stride,
                  histogram, count, mean);
}

void FaceSideLumaHistogram2(FaceFeatures& faces, const uint8_t* luma, int32_t width, int32_t height,
                            int32_t stride, LumaBins& histogram, int32_t& count, float& mean) {
  RegionHistogram(__FUNCTION__, faces, kSecondSideRegion, false, luma, width, height, stride,
                  histogram, count, mean);
}

}  // namespace Lucernova
