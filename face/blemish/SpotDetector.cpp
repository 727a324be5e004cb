/*
 * Runs the blemish search that concrete detectors complete with two callbacks: one paints a
 * candidate mask from distances scaled to the face, the other picks among the components labelled
 * in it, and each valid pick becomes an active candidate. The blur and stretch helpers use no
 * object state; the two size functions read m_params, which has to be assigned before they are
 * called.
 */
#include "face/blemish/SpotDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "face/blemish/StackBlur.h"

namespace ManualSpotless {

float CSpotDetector::Param(std::size_t index) const {
  return index < m_params.size() ? m_params[index] : 0.0f;
}

bool CSpotDetector::RunDetection(const uint8_t* luma, const uint8_t* skinMask,
                                 const uint8_t* exclusionMask, int32_t* labels, int width,
                                 int height, std::vector<SpotCandidate>& candidates,
                                 const float* facePoints, float k1, float k2,
                                 const BuildMaskFn& build, const FilterFn& filter) const {
  if (width < 1 || height < 1 || luma == nullptr || skinMask == nullptr ||
      exclusionMask == nullptr || labels == nullptr || facePoints == nullptr) {
    return false;
  }
  // Points lie as x, y pairs, so point i starts at 2 * i. The distance between points 60 and 71
  // scales both sizes to the face: d = 50 with k1 = 0.25 gives floor(12.5) = 12.
  const float dx = facePoints[2 * 71] - facePoints[2 * 60];
  const float dy = facePoints[2 * 71 + 1] - facePoints[2 * 60 + 1];
  const float d = std::sqrt(dx * dx + dy * dy);
  const float distanceSize1 = std::floor(d * k1);
  const float distanceSize2 = std::floor(d * k2);

  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<ComponentBox> boxes;
  int n = 0;
  {
    std::vector<uint8_t> mask(count, 0);
    build(mask.data(), distanceSize1, distanceSize2);
    n = LabelComponents(mask.data(), labels, width, height, boxes, 4);
  }
  if (n < 1) return true;

  std::vector<int> kept;
  filter(labels, boxes, kept);
  for (const int k : kept) {
    if (k < 0 || static_cast<std::size_t>(k) >= boxes.size()) continue;
    SpotCandidate candidate;
    candidate.label = k;
    candidate.sourceDirection = 0;
    candidate.box = boxes[static_cast<std::size_t>(k)];
    candidate.active = 1;
    candidates.push_back(candidate);
  }
  return true;
}

int CSpotDetector::InpaintRangeFor(int width, int height) const {
  const float n = static_cast<float>(std::min(width, height));
  // The floor of 3 holds even without parameters: x = 3 gives area 36 and root 6, and with
  // m_params[2] = 0.5 the result is trunc(3.5) = 3.
  const float x = std::max(Param(1) * n, 3.0f);
  const float area = std::trunc((2.0f * x) * (2.0f * x));
  return static_cast<int>(std::fma(std::sqrt(area), Param(2), 0.5f));
}

int CSpotDetector::RegionSizeFor(int width, int height) const {
  const float n = static_cast<float>(std::min(width, height));
  return static_cast<int>(std::max(std::min(Param(0) * n, 14.0f), 5.0f));
}

bool CSpotDetector::SurroundIsWider(float smallRadius, float largeRadius) {
  return std::trunc(largeRadius) > std::trunc(smallRadius);
}

void CSpotDetector::StretchedBlurPair(const uint8_t* source, int width, int height,
                                      float smallRadius, float largeRadius,
                                      std::vector<uint8_t>& small, std::vector<uint8_t>& large) {
  small.assign(PlaneSize(width, height), 0);
  StretchContrastPlane(source, small.data(), width, height);
  // The copy has to come before the first blur, which works in place; otherwise the wide blur
  // would start from a plane already smoothed.
  large = small;
  CStackBlur blur;
  blur.Blur(small.data(), width, height, width, static_cast<int>(smallRadius));
  blur.Blur(large.data(), width, height, width, static_cast<int>(largeRadius));
}

void CSpotDetector::StretchContrastPlane(const uint8_t* source, uint8_t* destination, int width,
                                         int height) {
  if (width < 1 || height < 1 || source == nullptr || destination == nullptr) return;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::array<uint32_t, 256> histogram{};
  for (std::size_t i = 0; i < count; ++i) ++histogram[source[i]];

  const float inverse = 1.0f / static_cast<float>(count);
  std::array<float, 256> shares{};
  // shares[0] stays 0, so shares[k] is the part of all pixels holding 1 ... k; zeros lower the
  // shares without being counted in them.
  for (int k = 1; k < 256; ++k) {
    shares[k] = std::fma(static_cast<float>(histogram[k]), inverse, shares[k - 1]);
  }
  int low = 0;
  for (int k = 1; k < 256; ++k) {
    if (shares[k] >= 0.02f) {
      low = k;
      break;
    }
  }
  int high = 255;
  // 1 - shares[k] covers the pixels above k plus the zeros, so with more than 2 % zeros the search
  // stops at once with high = 255.
  for (int k = 254; k >= 0; --k) {
    if (1.0f - shares[k] >= 0.02f) {
      high = k + 1;
      break;
    }
  }
  // A plane of one nonzero value ends here: all 100 gives low = 100 and high = 100, and the
  // division below would be by zero.
  if (high <= low) {
    if (destination != source) std::memcpy(destination, source, count);
    return;
  }
  const float scale = 1.0f / static_cast<float>(high - low);
  for (std::size_t i = 0; i < count; ++i) {
    // With low = 50 and high = 150, 90 becomes 102, while 40 falls below 0 and is clamped. Each
    // pixel is read before it is written, so source and destination may be the same plane.
    const float shifted = static_cast<float>(static_cast<int>(source[i]) - low) * 255.0f;
    const int value = static_cast<int>(std::fma(shifted, scale, 0.5f));
    destination[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
  }
}

}  // namespace ManualSpotless
