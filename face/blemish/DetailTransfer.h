#pragma once
// The way back from the work region to the full image: the spots' boxes and labels mapped to
// the face region (or its half-size chroma region), the smooth work luma copied into the spot
// pixels, and the skin texture of each spot's donor patch added back at full resolution:
// new = donor + blur(spot) - blur(donor).

#include <cstdint>
#include <vector>

#include "face/blemish/LocalBufferPool.h"
#include "face/blemish/PimpleEliminator.h"
#include "face/blemish/SpotDetector.h"

namespace ManualSpotless {

// Blur radius of the detail layer: 0.008 of the region's smaller side, clamped in single
// precision to [3, 15] for luma and [1.5, 7.5] for chroma, then truncated.
int LumaDetailBlurRadius(int roiWidth, int roiHeight);
int ChromaDetailBlurRadius(int roiWidth, int roiHeight);

// Maps `workLabels` (workWidth x workHeight) by nearest pixel onto `targetLabels`
// (targetWidth x targetHeight, rows targetWidth apart) and appends one record per active
// candidate to `scaled`: its box grown by half a work pixel on each side, scaled and clamped
// to the target, label and direction copied, active. Returns false, with nothing written,
// for a missing label image or a size <= 0.
bool ScaleCandidatesAndLabels(const int32_t* workLabels, int workWidth, int workHeight,
                              const std::vector<SpotCandidate>& candidates, int32_t* targetLabels,
                              int targetWidth, int targetHeight,
                              std::vector<SpotCandidate>& scaled);

// Writes the work luma (workWidth x workHeight, rows workWidth apart) into the Y plane over
// the region at (x0, y0) of roiWidth x roiHeight: every row when both sizes agree, otherwise
// only the pixels of each active scaled candidate that carry its label in `roiLabels`, by
// nearest work pixel. Returns false, with nothing written, for a missing plane, a bad size or
// a region that does not lie in the Y plane.
bool CopyBaseLayerLuma(const std::vector<SpotCandidate>& scaled, const uint8_t* workY,
                       int workWidth, int workHeight, const SpotPlanes& planes,
                       const int32_t* roiLabels, int x0, int y0, int roiWidth, int roiHeight);

// Adds the donor texture to each active candidate's spot pixels of Y and the one-pixel ring
// around them within the box, in list order. A candidate whose donor box leaves the plane, or
// whose box leaves the region, keeps its values. The patch buffer comes from `pool` and goes
// back before return. Returns false, with nothing written, for a missing plane, a bad size or
// a region that does not lie in the Y plane.
bool LumaDetailLayerInpainting(LocalBufferPool& pool, const SpotPlanes& planes,
                               const int32_t* roiLabels, int x0, int y0, int roiWidth,
                               int roiHeight, const std::vector<SpotCandidate>& scaled);

// The same for U and V over the chroma region at (x0, y0) of roiWidth x roiHeight in chroma
// pixels, with candidates in chroma coordinates. Each chroma plane is addressed through its
// own row step.
bool ChromaDetailLayerInpainting(LocalBufferPool& pool, const SpotPlanes& planes,
                                 const int32_t* roiLabels, int x0, int y0, int roiWidth,
                                 int roiHeight, const std::vector<SpotCandidate>& scaled);

}  // namespace ManualSpotless
