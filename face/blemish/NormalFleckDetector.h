#pragma once
// Detector of spots such as pimples: blobs lighter or darker than their surround at full
// resolution and on a copy at most 320 pixels on its shorter side, kept by size, skin share,
// box size, fill and aspect.

#include <cstdint>
#include <vector>

#include "face/blemish/SpotDetector.h"

namespace ManualSpotless {

class CNormalFleckDetector : public CSpotDetector {
 public:
  CNormalFleckDetector() = default;
  ~CNormalFleckDetector() override = default;

  // Face distance factors 0.01 and 0.03; the component filter with fill limit 740 and aspect
  // limit 850. m_params: {minimum size, maximum size, side factor, polarity}.
  bool Detect(const uint8_t* luma, const uint8_t* skinMask, const uint8_t* exclusionMask,
              int32_t* labels, int width, int height, std::vector<SpotCandidate>& candidates,
              const float* facePoints) override;
  int GetInpaintRange(int width, int height) override;
  int GetRegionSize(int width, int height) override;

  // The 0/255 candidate mask: the full-resolution contrast pass (surround distanceSize2)
  // merged with the filtered reduced-resolution pass, excluded pixels cleared, holes filled.
  // distanceSize1 is not read.
  virtual void BuildCandidateMask(const uint8_t* luma, const uint8_t* skinMask,
                                  const uint8_t* exclusionMask, uint8_t* mask, int width,
                                  int height, bool polarity, float distanceSize1,
                                  float distanceSize2, float p0, float p1, float p2);
  // 255 where the small-radius blur of the stretched source is at least 5 levels above
  // (polarity true) or below (false) the large-radius blur, then dilated by one pixel. All 0
  // unless the large radius is the larger one (after truncation).
  virtual void DetectContrastMask(const uint8_t* source, uint8_t* mask, int width, int height,
                                  bool polarity, float smallRadius, float largeRadius);
  virtual void StretchContrast(const uint8_t* source, uint8_t* destination, int width,
                               int height);

  // Appends to kept, in increasing order, the components of `labels` (boxes[i] for
  // component i) that pass the size, skin, side, fill and aspect tests. No box: kept is
  // left as it was.
  void FilterCandidates(const int32_t* labels, const uint8_t* skinMask, int width, int height,
                        const std::vector<ComponentBox>& boxes, std::vector<int>& kept,
                        int fillLimit, float p0, float p1, float p2, int aspectLimit) const;
  // Reduces a 0/255 mask to its 8-connected components that FilterCandidates accepts.
  void FilterMaskComponents(uint8_t* mask, const uint8_t* skinMask, int width, int height,
                            int fillLimit, int aspectLimit, float p0, float p1, float p2) const;

  // The size the second pass runs at: the shorter side 320 when both sides exceed it.
  static void ReducedSize(int width, int height, int& reducedWidth, int& reducedHeight);
};

}  // namespace ManualSpotless
