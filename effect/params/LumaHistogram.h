#pragma once
// 256-bin histograms of 8-bit luma over a whole frame and over face regions, for the
// environment-light estimate and the dehaze curve.

#include <cstdint>

#include "Lucernova/FaceFeatures.h"
#include "effect/params/LightFactors.h"

namespace Lucernova {

// Clears `histogram` and counts the pixels at rows and columns 0, step, 2 step, ... of the
// width x height plane (rows `stride` bytes apart). Nothing is counted for a width or height
// of 0 or less, and, with an error line, for a missing plane, a step below 1 or a stride
// below the width.
void LumaHistogram(const uint8_t* luma, int32_t width, int32_t height, int32_t stride, int32_t step,
                   LumaBins& histogram);

// Region statistics of the faces: every pixel of each face's region (bounds truncated toward
// zero, clamped into the plane and included) adds one to its bin and to `count`, and its
// value to a sum; `mean` becomes sum / count when the count ends above 0. The caller presets
// `count` to -1 and `mean` to 0, so N pixels leave the count at N - 1. The regions of several
// faces add up. Without a face nothing is touched; otherwise the bins are cleared first.
// The region spans the landmarks 9, 23, 34 and 45 of the 118-point reduction of each face
// (the caller's faces stay unchanged).
void FaceLumaHistogram(FaceFeatures& faces, const uint8_t* luma, int32_t width, int32_t height,
                       int32_t stride, LumaBins& histogram, int32_t& count, float& mean);

// The same over regions bounded by the faces' own landmarks: 1, 4, 18, 22 in x and 1, 4, 24
// in y (first form), 10, 13, 36, 40 in x and 10, 13, 42 in y (second form).
void FaceSideLumaHistogram(FaceFeatures& faces, const uint8_t* luma, int32_t width, int32_t height,
                           int32_t stride, LumaBins& histogram, int32_t& count, float& mean);
void FaceSideLumaHistogram2(FaceFeatures& faces, const uint8_t* luma, int32_t width, int32_t height,
                            int32_t stride, LumaBins& histogram, int32_t& count, float& mean);

}  // namespace Lucernova
