#pragma once
// Detector of blackheads at full resolution: pixels darker than their surround after a
// contrast stretch, opened by a 3 x 3 square, kept when small and mostly on skin.

#include <cstdint>
#include <vector>

#include "face/blemish/SpotDetector.h"

namespace ManualSpotless {

class CBlackHeadV2Detector : public CSpotDetector {
 public:
  CBlackHeadV2Detector() = default;
  ~CBlackHeadV2Detector() override = default;

  // Face distance factors m_params[4] and m_params[5]. m_params: {region-size factor,
  // maximum size, side factor, polarity, distance factor 1, distance factor 2}. The
  // exclusion mask must be given but is not read.
  bool Detect(const uint8_t* luma, const uint8_t* skinMask, const uint8_t* exclusionMask,
              int32_t* labels, int width, int height, std::vector<SpotCandidate>& candidates,
              const float* facePoints) override;
  int GetInpaintRange(int width, int height) override;
  int GetRegionSize(int width, int height) override;

  // The contrast mask with surround distanceSize2, holes filled. exclusionMask,
  // distanceSize1, p0, p1 and p2 are not read.
  virtual void BuildCandidateMask(const uint8_t* luma, const uint8_t* skinMask,
                                  const uint8_t* exclusionMask, uint8_t* mask, int width,
                                  int height, bool polarity, float distanceSize1,
                                  float distanceSize2, float p0, float p1, float p2);
  // 255 where the small-radius blur of the stretched source is at least 5 levels above the
  // large-radius blur (polarity true) or below it by any amount (false), then a 3 x 3
  // opening. All 0 unless the large radius is the larger one (after truncation), so that a
  // face too small for its surround gets no candidate. secondPlane is not read.
  virtual void DetectContrastMask(const uint8_t* source, const uint8_t* secondPlane,
                                  uint8_t* mask, int width, int height, bool polarity,
                                  float smallRadius, float largeRadius);
  virtual void StretchContrast(const uint8_t* source, uint8_t* destination, int width,
                               int height);

  // Sets kept to the components of at most 80 pixels (fewer on small regions, from
  // m_params[1]) with at least 40 % skin, in increasing order. No box: kept is left alone.
  void FilterCandidates(const int32_t* labels, const uint8_t* skinMask, int width, int height,
                        const std::vector<ComponentBox>& boxes, std::vector<int>& kept) const;
};

}  // namespace ManualSpotless
