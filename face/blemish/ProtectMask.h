#pragma once
// The facial-feature exclusions of a face's protect mask at work resolution: brows, eyes,
// mouth, nose, nostrils and (on faces without the female flag) the chin are cleared, the mask
// is cut to the face outline, and the blackhead path keeps only the nose and cheeks. Every
// stage edits the width x height byte mask (rows width apart) in place.
//
// Points are the work points in the blemish point order, (x, y) float pairs in work pixels:
// outline 0-32, brows 33-41 and 42-50, eyes 51-58 (centre 60) and 62-69 (centre 71), nose
// 73-86, mouth 87-100, forehead 107-123. Callers pass at least kSpotFaceRoiPoints of them.

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ManualSpotless {

using ProtectContours = std::vector<std::vector<cv::Point>>;

// Scale of the face outline about point 73 before the mask is cut to it.
constexpr float kFaceOutlineFactor = 0.97f;

// Clears brows, eyes, mouth and nose, cuts the mask to the shrunk face outline and, unless
// `female` is set, clears the chin between outline points 10-22 and lip point 98; the feature
// polygons take `colour` (callers pass 0). `reserved` is unused. Returns false, with nothing
// written, for a missing mask or points, a size below 1 or a point that is not finite or lies
// 2^30 or more from the origin.
bool BuildProtectMask(uint8_t* mask, bool female, int reserved, const float* points, int width,
                      int height, uint8_t colour);

// Append two polygons each, their vertices clamped to the width x height plane and rounded
// half to even. Brows: the outer end pushed out by 1.3 and each upper and lower edge pair by
// 1.5 about its midpoint. Eyes: the contour scaled about the eye centre, 2.0 at both corners.
// Mouth: each half of the lips scaled about the mean of both closed halves. Chin: the jaw
// from outline point 10 (22) to 16 and lip point 98, scaled alike, and only when `female` is
// clear. Nothing is appended for a size below 1 or without points.
void AddBrowPolygons(int width, int height, const float* points, ProtectContours& contours);
void AddEyePolygons(int width, int height, const float* points, ProtectContours& contours);
void AddMouthPolygons(int width, int height, const float* points, ProtectContours& contours);
void AddChinPolygons(int width, int height, const float* points, ProtectContours& contours,
                     bool female);

// Clears the nose and the nostril squares and the skin between the nostrils and the upper lip,
// and gives the bridge back the skin the mask had there before. Does nothing when the box of
// points 73, 79, 82 and 85 is empty or misses the mask, for a mask that is not an 8-bit plane
// and without points.
void ProtectNoseRegion(cv::Mat& mask, const float* points);

// Clears the mask outside the outline of points 0-32 and 123 down to 107 scaled by `factor`
// about point 73. False, with nothing written, when the mask is not a width x height 8-bit
// plane or points are missing.
bool ClipToFaceOutline(cv::Mat& mask, int width, int height, const float* points, float factor);

// Fills the quadrilateral between the inner bridge points 74, 75 and the nostrils 81, 83 with
// `value`. False, with nothing written, as for BuildProtectMask.
bool MarkNoseBridge(uint8_t* mask, int width, int height, const float* points, uint8_t value);

// Clears the mask outside the nose-and-cheek polygon of points 73, 3, 82 and 29 and the two
// cheek corners where the jaw-to-nose lines meet the lines towards the mouth corners. False,
// with nothing written, as for BuildProtectMask.
bool RestrictToBlackheadRegion(uint8_t* mask, const float* points, int width, int height);

// Fills the nostril triangles 80-81-82 and 84-83-82 with `colour`. False, with nothing
// written, as for BuildProtectMask.
bool ClearNostrils(uint8_t* mask, int width, int height, const float* points, uint8_t colour);

}  // namespace ManualSpotless
