/*
 * Compares a narrow and a wide blur of the contrast-stretched luma to mark spot pixels, then keeps
 * the components that are small and have enough skin under them. Detect only supplies these two
 * steps to the shared RunDetection, as callbacks. The tuning values come from Param and must be
 * set before Detect runs; Param(1) is read again when components are filtered.
 */
#include "face/blemish/BlackHeadV2Detector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "face/blemish/StackBlur.h"

namespace ManualSpotless {

bool CBlackHeadV2Detector::Detect(const uint8_t* luma, const uint8_t* skinMask,
                                  const uint8_t* exclusionMask, int32_t* labels, int width,
                                  int height, std::vector<SpotCandidate>& candidates,
                                  const float* facePoints) {
  const float p0 = Param(0);
  const float p1 = Param(1);
  const float p2 = Param(2);
  const bool polarity = Param(3) > 0.0f;
  // Both callbacks capture arguments and locals by reference, so they may run only until Detect
  // returns.
  return RunDetection(
      luma, skinMask, exclusionMask, labels, width, height, candidates, facePoints, Param(4),
      Param(5),
      [&](uint8_t* mask, float distanceSize1, float distanceSize2) {
        BuildCandidateMask(luma, skinMask, exclusionMask, mask, width, height, polarity,
                           distanceSize1, distanceSize2, p0, p1, p2);
      },
      [&](const int32_t* labelPlane, const std::vector<ComponentBox>& boxes,
          std::vector<int>& kept) {
        FilterCandidates(labelPlane, skinMask, width, height, boxes, kept);
      });
}

int CBlackHeadV2Detector::GetInpaintRange(int width, int height) {
  return InpaintRangeFor(width, height);
}

int CBlackHeadV2Detector::GetRegionSize(int width, int height) {
  return RegionSizeFor(width, height);
}

void CBlackHeadV2Detector::BuildCandidateMask(const uint8_t* luma, const uint8_t* skinMask,
                                              const uint8_t* /*exclusionMask*/, uint8_t* mask,
                                              int width, int height, bool polarity,
                                              float /*distanceSize1*/, float distanceSize2,
                                              float /*p0*/, float /*p1*/, float /*p2*/) {
  // The narrow radius is fixed at 3 and only the wide one varies; a distanceSize2 below 4
  // truncates to 3 or less and leaves the mask empty.
  DetectContrastMask(luma, skinMask, mask, width, height, polarity, 3.0f, distanceSize2);
  FillHoles(mask, width, height);
}

void CBlackHeadV2Detector::DetectContrastMask(const uint8_t* source,
                                              const uint8_t* /*secondPlane*/, uint8_t* mask,
                                              int width, int height, bool polarity,
                                              float smallRadius, float largeRadius) {
  const std::size_t count = PlaneSize(width, height);
  // Cleared before the radius test so that the early return hands back an empty mask instead of
  // stale bytes.
  std::memset(mask, 0, count);
  if (!SurroundIsWider(smallRadius, largeRadius)) return;
  std::vector<uint8_t> small;
  std::vector<uint8_t> large;
  StretchedBlurPair(source, width, height, smallRadius, largeRadius, small, large);
  for (std::size_t i = 0; i < count; ++i) {
    const int difference = static_cast<int>(small[i]) - static_cast<int>(large[i]);
    // The two cases are not mirror images: with polarity a difference of 5 marks the pixel and 4
    // does not, without it -1 is already enough.
    if (polarity ? difference >= 5 : difference < 0) mask[i] = 255;
  }
  // Erosion first, then dilation: specks that hold no full 3 x 3 square vanish. The reverse order
  // would close gaps instead.
  MorphMask(mask, width, height, 1, false);
  MorphMask(mask, width, height, 1, true);
}

void CBlackHeadV2Detector::StretchContrast(const uint8_t* source, uint8_t* destination,
                                           int width, int height) {
  StretchContrastPlane(source, destination, width, height);
}

void CBlackHeadV2Detector::FilterCandidates(const int32_t* labels, const uint8_t* skinMask,
                                            int width, int height,
                                            const std::vector<ComponentBox>& boxes,
                                            std::vector<int>& kept) const {
  if (boxes.empty()) return;
  const std::size_t components = boxes.size();
  std::vector<int> pixels(components, 0);
  std::vector<int> skin(components, 0);
  const std::size_t count = PlaneSize(width, height);
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t label = labels[i];
    if (label < 0 || static_cast<std::size_t>(label) >= components) continue;
    ++pixels[static_cast<std::size_t>(label)];
    if (skinMask[i] > kSkinLevel) ++skin[static_cast<std::size_t>(label)];
  }
  kept.clear();

  const float n = static_cast<float>(std::min(width, height));
  // Capped before squaring so that a large factor cannot overflow.
  const int64_t k = static_cast<int64_t>(std::min(std::max(n * Param(1), 3.0f), 1000.0f));
  // The side 2k is squared and capped at 80, so only three limits occur: k = 3 gives 36, k = 4
  // gives 64, and k = 5 or more gives 80.
  const int maxArea = static_cast<int>(std::min<int64_t>((2 * k) * (2 * k), 80));
  for (std::size_t i = 0; i < components; ++i) {
    // The skin share is measured against the component's own pixels, not its box: 12 pixels need 5
    // on skin, since 0.4 * 12 = 4.8.
    if (pixels[i] <= maxArea &&
        0.4 * static_cast<double>(pixels[i]) <= static_cast<double>(skin[i])) {
      kept.push_back(static_cast<int>(i));
    }
  }
}

}  // namespace ManualSpotless
