/*
 * Finds small blobs that differ in brightness from their surround. Detect passes RunDetection two
 * callbacks, one that builds the candidate mask and one that picks components from the labelled
 * plane. The mask joins a contrast pass at full size with one on a reduced copy, and the reduced
 * pass is already filtered by component before it is scaled back up. Both filtering steps share
 * FilterCandidates, whose size limits scale with the plane it is given, so the same parameters
 * serve both resolutions.
 */
#include "face/blemish/NormalFleckDetector.h"

#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "face/blemish/StackBlur.h"

namespace ManualSpotless {

bool CNormalFleckDetector::Detect(const uint8_t* luma, const uint8_t* skinMask,
                                  const uint8_t* exclusionMask, int32_t* labels, int width,
                                  int height, std::vector<SpotCandidate>& candidates,
                                  const float* facePoints) {
  const float p0 = Param(0);
  const float p1 = Param(1);
  const float p2 = Param(2);
  // Zero or a negative value searches for blobs darker than their surround, a positive one for
  // lighter blobs.
  const bool polarity = Param(3) > 0.0f;
  // The callbacks capture locals of this call by reference, so they must not be kept beyond it.
  return RunDetection(
      luma, skinMask, exclusionMask, labels, width, height, candidates, facePoints, 0.01f, 0.03f,
      [&](uint8_t* mask, float distanceSize1, float distanceSize2) {
        BuildCandidateMask(luma, skinMask, exclusionMask, mask, width, height, polarity,
                           distanceSize1, distanceSize2, p0, p1, p2);
      },
      [&](const int32_t* labelPlane, const std::vector<ComponentBox>& boxes,
          std::vector<int>& kept) {
        FilterCandidates(labelPlane, skinMask, width, height, boxes, kept, 740, p0, p1, p2, 850);
      });
}

int CNormalFleckDetector::GetInpaintRange(int width, int height) {
  return InpaintRangeFor(width, height);
}

int CNormalFleckDetector::GetRegionSize(int width, int height) {
  return RegionSizeFor(width, height);
}

void CNormalFleckDetector::ReducedSize(int width, int height, int& reducedWidth,
                                       int& reducedHeight) {
  reducedWidth = width;
  reducedHeight = height;
  // If either side is 320 or less the size stays as it is, so 300 x 2000 is not reduced and the
  // second pass runs at full size.
  if (width <= 320 || height <= 320) return;
  const int shorter = std::min(width, height);
  const int longer = std::max(width, height);
  // 0.003125 is 1/320, so the longer side shrinks by the same factor as the shorter, rounded to
  // nearest: 1080 x 1920 has factor 3.375 and becomes 320 x 569.
  const int reducedLonger = static_cast<int>(
      static_cast<float>(longer) / (static_cast<float>(shorter) * 0.003125f) + 0.5f);
  if (width == height) {
    reducedWidth = reducedHeight = 320;
  } else if (width < height) {
    reducedWidth = 320;
    reducedHeight = reducedLonger;
  } else {
    reducedWidth = reducedLonger;
    reducedHeight = 320;
  }
}

void CNormalFleckDetector::BuildCandidateMask(const uint8_t* luma, const uint8_t* skinMask,
                                              const uint8_t* exclusionMask, uint8_t* mask,
                                              int width, int height, bool polarity,
                                              float /*distanceSize1*/, float distanceSize2,
                                              float p0, float p1, float p2) {
  int smallWidth = 0;
  int smallHeight = 0;
  ReducedSize(width, height, smallWidth, smallHeight);
  const std::size_t fullCount = PlaneSize(width, height);
  const std::size_t smallCount = PlaneSize(smallWidth, smallHeight);

  std::vector<uint8_t> smallLuma(smallCount);
  std::vector<uint8_t> smallSkin(smallCount);
  libyuv::ScalePlane(luma, width, width, height, smallLuma.data(), smallWidth, smallWidth,
                     smallHeight, libyuv::kFilterBilinear);
  libyuv::ScalePlane(skinMask, width, width, height, smallSkin.data(), smallWidth, smallWidth,
                     smallHeight, libyuv::kFilterBilinear);

  // These blobs are not filtered here but left to the component filter Detect supplies. When
  // distanceSize2 truncates to 3 or less this pass yields nothing, and candidates come from the
  // reduced pass alone.
  DetectContrastMask(luma, mask, width, height, polarity, 3.0f, distanceSize2);

  std::vector<uint8_t> smallMask(smallCount);
  DetectContrastMask(smallLuma.data(), smallMask.data(), smallWidth, smallHeight, polarity, 1.0f,
                     6.0f);
  // Assigning an empty vector gives the memory back before the next allocations; clear() would
  // keep the capacity.
  smallLuma = std::vector<uint8_t>();
  // Limits 500 and 720 are stricter than the 740 and 850 used in Detect, so reduced-pass blobs
  // must be more compact to enter the mask.
  FilterMaskComponents(smallMask.data(), smallSkin.data(), smallWidth, smallHeight, 500, 720, p0,
                       p1, p2);
  smallSkin = std::vector<uint8_t>();

  std::vector<uint8_t> upMask(fullCount);
  // Unfiltered scaling keeps the values at 0 or 255. Blended edge values would pass the non-zero
  // test below and widen the blobs.
  libyuv::ScalePlane(smallMask.data(), smallWidth, smallWidth, smallHeight, upMask.data(), width,
                     width, height, libyuv::kFilterNone);
  // Exclusion is tested first, so a pixel found by either pass is dropped where the exclusion mask
  // is set.
  for (std::size_t i = 0; i < fullCount; ++i) {
    if (exclusionMask[i] != 0) {
      mask[i] = 0;
    } else if (upMask[i] != 0) {
      mask[i] = 255;
    }
  }
  // Filling after the merge also closes rings that only the two passes together complete.
  FillHoles(mask, width, height);
}

void CNormalFleckDetector::DetectContrastMask(const uint8_t* source, uint8_t* mask, int width,
                                              int height, bool polarity, float smallRadius,
                                              float largeRadius) {
  const std::size_t count = PlaneSize(width, height);
  // Cleared before the radius check, so the early return still leaves a defined, empty mask.
  std::memset(mask, 0, count);
  if (!SurroundIsWider(smallRadius, largeRadius)) return;
  std::vector<uint8_t> small;
  std::vector<uint8_t> large;
  StretchedBlurPair(source, width, height, smallRadius, largeRadius, small, large);
  for (std::size_t i = 0; i < count; ++i) {
    const int difference = static_cast<int>(small[i]) - static_cast<int>(large[i]);
    // With polarity true, blurs of 120 and 114 differ by 6 and set the pixel; with polarity false
    // the small blur would have to be 109 or lower.
    if (polarity ? difference >= 5 : difference <= -5) mask[i] = 255;
  }
  MorphMask(mask, width, height, 1, true);
}

void CNormalFleckDetector::StretchContrast(const uint8_t* source, uint8_t* destination,
                                           int width, int height) {
  StretchContrastPlane(source, destination, width, height);
}

void CNormalFleckDetector::FilterCandidates(const int32_t* labels, const uint8_t* skinMask,
                                            int width, int height,
                                            const std::vector<ComponentBox>& boxes,
                                            std::vector<int>& kept, int fillLimit, float p0,
                                            float p1, float p2, int aspectLimit) const {
  if (boxes.empty()) return;
  // Earlier entries are dropped once there are components to judge, so the result describes this
  // plane alone.
  kept.clear();
  const std::size_t components = boxes.size();
  std::vector<int> pixels(components, 0);
  std::vector<int> skin(components, 0);
  const std::size_t count = PlaneSize(width, height);
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t label = labels[i];
    // Negative labels mark pixels outside every component, and the upper bound keeps the counters
    // within their arrays.
    if (label < 0 || static_cast<std::size_t>(label) >= components) continue;
    ++pixels[static_cast<std::size_t>(label)];
    if (skinMask[i] > kSkinLevel) ++skin[static_cast<std::size_t>(label)];
  }

  // Limits follow the shorter side, with floors of 16 and 36 pixels of area. For n = 320, p0 =
  // 0.01 and p1 = 0.04 the area must lie in 40 to 655, and p2 = 1.5 then makes maxSide 38.
  const float n = static_cast<float>(std::min(width, height));
  const float minSide = 2.0f * std::max(n * p0, 2.0f);
  const float maxSideArea = 2.0f * std::max(n * p1, 3.0f);
  const int minArea = static_cast<int>(minSide * minSide);
  const int maxArea = static_cast<int>(maxSideArea * maxSideArea);
  const int maxSide =
      static_cast<int>(std::fma(std::sqrt(static_cast<float>(maxArea)), p2, 0.5f));

  for (std::size_t i = 0; i < components; ++i) {
    const ComponentBox& box = boxes[i];
    const int area = pixels[i];
    // A zero area must not reach the division in the fill test.
    if (area < minArea || area > maxArea || area <= 0) continue;
    // At least 40 percent of the blob has to lie on skin: of 50 pixels, 20 are enough and 19 are
    // not.
    if (static_cast<float>(skin[i]) < 0.4f * static_cast<float>(area)) continue;
    // Box edges are inclusive, so these are one less than the true height and width, and a blob
    // one pixel high or wide is rejected.
    const int rows = box.bottom - box.top;
    const int columns = box.right - box.left;
    if (rows < 1 || rows >= maxSide || columns < 1 || columns >= maxSide) continue;
    const int64_t w = columns + 1;
    const int64_t h = rows + 1;
    // Box area over blob area in 1/256 steps. In a 10 x 10 box 40 pixels give 640, which passes
    // limit 740 but not 500, while 30 pixels give 853 and fail both.
    if (256 * w * h / area >= fillLimit) continue;
    // Longer side over shorter, also in 1/256 steps: 10 x 3 gives 853 and just misses limit 850,
    // while 10 x 4 gives 640. Unlike the fill limit, a value equal to the limit passes.
    const int64_t aspect = w <= h ? 256 * h / w : 256 * w / h;
    if (aspect > aspectLimit) continue;
    kept.push_back(static_cast<int>(i));
  }
}

void CNormalFleckDetector::FilterMaskComponents(uint8_t* mask, const uint8_t* skinMask,
                                                int width, int height, int fillLimit,
                                                int aspectLimit, float p0, float p1,
                                                float p2) const {
  const std::size_t count = PlaneSize(width, height);
  std::vector<int32_t> labels(count, 0);
  std::vector<ComponentBox> boxes;
  if (LabelComponents(mask, labels.data(), width, height, boxes, 8) == 0) return;
  std::vector<int> kept;
  FilterCandidates(labels.data(), skinMask, width, height, boxes, kept, fillLimit, p0, p1, p2,
                   aspectLimit);
  // The mask can be wiped because the label plane still holds every blob's shape; if none was kept
  // it stays empty.
  std::memset(mask, 0, count);
  for (const int k : kept) {
    const ComponentBox& box = boxes[static_cast<std::size_t>(k)];
    for (int y = box.top; y <= box.bottom; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      for (int x = box.left; x <= box.right; ++x) {
        // Boxes of different components can overlap, so the label decides which pixels are
        // redrawn, not the box.
        if (labels[row + static_cast<std::size_t>(x)] == k) mask[row + static_cast<std::size_t>(x)] = 255;
      }
    }
  }
}

}  // namespace ManualSpotless
