#pragma once
// Choice of the donor patch of every spot: a band-pass image around the spots, the eight
// directions a spot's box can be shifted by one box size, their offsets in a plane, and the
// share of the largest spots that is kept for removal.

#include <cstdint>
#include <vector>

#include "face/blemish/LocalBufferPool.h"
#include "face/blemish/SpotDetector.h"

namespace ManualSpotless {

// Where the donor box lies relative to the spot's box; kSourceNone means no donor.
enum SourceDirection : int32_t {
  kSourceNone = 0,
  kSourceUp = 1,
  kSourceLeft = 2,
  kSourceRight = 3,
  kSourceDown = 4,
  kSourceUpLeft = 5,
  kSourceDownLeft = 6,
  kSourceUpRight = 7,
  kSourceDownRight = 8,
};

// Inner radius of the band-pass image.
constexpr int kRegionDiffInnerRadius = 3;

// Turns `image` (width x height, a copy of the luma) into |mean of the large window - mean of
// the small window| around each active candidate; every pixel takes the value of the first
// candidate whose region reaches it, pixels outside every region keep the luma. regionSize is
// the large radius d (>= 1), innerRadius the small one. Takes its tables from `pool` and gives
// them back. Returns false, with nothing written, for a missing plane or a bad size.
bool GetRegionDiff(LocalBufferPool& pool, uint8_t* image, int width, int height,
                   const std::vector<SpotCandidate>& candidates, int regionSize, int innerRadius);

// Writes the donor direction of every active candidate, the one whose donor box is flattest
// in the band-pass image of a copy of `luma`; a candidate with no acceptable direction gets
// kSourceNone and is deactivated, as is one whose box leaves the plane. protectMask below 201
// marks pixels that may not donate; labels hold each spot's label on its pixels and negative
// values elsewhere. Returns false, with nothing written, for a missing plane or a bad size.
bool ChooseIndex(LocalBufferPool& pool, const uint8_t* luma, const uint8_t* protectMask,
                 const int32_t* labels, int width, int height,
                 std::vector<SpotCandidate>& candidates, int regionSize);

// Offset of the donor box of rows top ... bottom and columns left ... right in direction
// `direction` of a planeWidth x planeHeight plane whose rows lie `step` apart. False, with
// `offset` untouched, for a direction outside 1 ... 8, a box that does not lie in the plane or
// a donor box that would leave it.
bool GetSourceOffset(int top, int bottom, int left, int right, int direction, int planeWidth,
                     int planeHeight, int step, int32_t& offset);

// Keeps the trunc(n * fraction) active candidates with the largest (height - 1) * (width - 1)
// of their box and deactivates the other active ones; equal keys keep their list order.
void KeepLargestCandidates(std::vector<SpotCandidate>& candidates, float fraction);

}  // namespace ManualSpotless
