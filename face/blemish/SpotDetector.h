#pragma once
// Shared part of the blemish detectors: the candidate record, the detection flow over one
// face work region (8-bit planes whose rows follow one another without gaps), the two sizes
// handed to the later removal stages and the histogram stretch both detectors run first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "face/blemish/ComponentLabel.h"

namespace ManualSpotless {

// A skin mask value above this marks skin.
constexpr int kSkinLevel = 140;

// Pixels of a width x height plane, in the type a buffer is sized by.
inline std::size_t PlaneSize(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// One detected blemish. Later stages choose its source direction and may clear `active`.
struct SpotCandidate {
  int32_t label = 0;
  int32_t sourceDirection = 0;
  ComponentBox box;
  uint8_t active = 1;
};

// Abstract detector. The driver makes one per work region, assigns `m_params` after
// construction, calls Detect once and then asks for the two sizes; nothing else is kept.
class CSpotDetector {
 public:
  CSpotDetector() = default;
  virtual ~CSpotDetector() = default;

  // luma, skinMask (skin where > 140) and exclusionMask (nonzero: nothing may be found there)
  // are width x height bytes; labels is width x height int32, -1 for background and the
  // 4-connected component number elsewhere, rejected components included. facePoints holds
  // the converted (x, y) face points, at least 72 pairs (60 and 71 give the face distance).
  // Accepted components are appended to candidates in increasing label order. A missing
  // plane or an empty size returns false with nothing written; nothing found returns true.
  virtual bool Detect(const uint8_t* luma, const uint8_t* skinMask, const uint8_t* exclusionMask,
                      int32_t* labels, int width, int height,
                      std::vector<SpotCandidate>& candidates, const float* facePoints) = 0;
  // Length of the inpainting weight list for a work region of this size.
  virtual int GetInpaintRange(int width, int height) = 0;
  // Side of the difference regions of the source choice, 5 ... 14.
  virtual int GetRegionSize(int width, int height) = 0;

  std::vector<float> m_params;

 protected:
  using BuildMaskFn = std::function<void(uint8_t* mask, float distanceSize1, float distanceSize2)>;
  using FilterFn = std::function<void(const int32_t* labels, const std::vector<ComponentBox>& boxes,
                                      std::vector<int>& kept)>;

  // m_params[index], or 0 when the driver loaded fewer values.
  float Param(std::size_t index) const;

  // The detection flow: checks, the distance sizes d * k1 and d * k2 floored, the candidate
  // mask from `build`, 4-connected labels, `filter`, one candidate per kept number.
  bool RunDetection(const uint8_t* luma, const uint8_t* skinMask, const uint8_t* exclusionMask,
                    int32_t* labels, int width, int height, std::vector<SpotCandidate>& candidates,
                    const float* facePoints, float k1, float k2, const BuildMaskFn& build,
                    const FilterFn& filter) const;

  // trunc(sqrt(trunc((2x)^2)) * m_params[2] + 0.5), x = max(m_params[1] * min(width, height), 3).
  int InpaintRangeFor(int width, int height) const;
  // trunc(max(min(m_params[0] * min(width, height), 14), 5)).
  int RegionSizeFor(int width, int height) const;

  // A difference of two blurs tells a spot from its surround only when the surround's blur is
  // the wider one; with equal radii nothing differs, with a narrower one the comparison turns
  // round and marks specks of the other polarity. Radii are read truncated, as the blur reads
  // them.
  static bool SurroundIsWider(float smallRadius, float largeRadius);

  // The two blurs a contrast mask compares: `source` stretched (StretchContrastPlane), then
  // `small` blurred in place with trunc(smallRadius) and `large`, a copy of the stretched
  // plane, with trunc(largeRadius). Both come back width x height.
  static void StretchedBlurPair(const uint8_t* source, int width, int height, float smallRadius,
                                float largeRadius, std::vector<uint8_t>& small,
                                std::vector<uint8_t>& large);

  // Histogram stretch of `source` into `destination` (both width x height): the 2 % tails
  // without value 0 set the range, while every pixel, 0 included, counts in the shares.
  // Where there is no range to stretch, destination becomes a copy of source.
  static void StretchContrastPlane(const uint8_t* source, uint8_t* destination, int width,
                                   int height);
};

}  // namespace ManualSpotless
