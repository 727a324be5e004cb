#pragma once
// The lip outline point list the lipstick mesh is made of, and the map that pairs each point
// of one half of that outline with its mirror point on the other half, so that a side face's
// better-seen half can be reflected onto the other across the lip centre line.
//
// Outline layout (kLipOutlinePointCount points, pixel coordinates of the landmarks' frame).
// Each run is mirror-symmetric about its centre point; "left" is the image-left side.
//   0-30    upper outer lip, P73 (left corner) to P83, 2 spline points inserted per span;
//           centre 15 = P78
//   31-65   lower outer lip, the spline P83, P84..P94, P73 (2 inserted per span) without its
//           two corners, right to left; centre 48 = P89
//   66-84   upper inner lip, P95 (left inner corner) to P101, 2 inserted per span; centre 75
//   85-101  lower inner lip, the spline P101, P102..P106, P95 without its corners, right to
//           left; centre 93 = P104
//   102-108 the dense set's nose-to-lip curve (dense points 108-114), left to right
//   109-117 jaw landmarks P133, P131, .., P117 (every second one), right to left; centre P125
//   118-124 nose base landmarks P63, P64, P65, P58, P72, P71, P70, left to right; centre P58
//   125-133 the dense set's lower chin curve, right to left: dense points 210, 224..218, 190;
//           centre dense 221

#include <cstdint>
#include <map>

#include "core/Vector2.h"

namespace ServiceEngine {

constexpr int kLipOutlinePointCount = 134;

// Source outline index -> mirror outline index. Type 3 maps the image-left half onto the
// image-right one (63 pairs), type 2 is its inverse, every other type is empty.
std::map<int, int> BuildMirrorMap(int type);

// Appends the kLipOutlinePointCount outline points at out[count] and advances count. False,
// with nothing written, unless there are exactly 194 landmarks and 414 dense points (the mesh
// point set of the same face) and room for the whole outline (count + outline <= capacity).
bool BuildLipOutline(const LVCore::Vector2* landmarks, int landmarkCount,
                     const LVCore::Vector2* densePoints, int densePointCount, LVCore::Vector2* out,
                     int capacity, int& count);

// The reflection of `point` across the line through a and b; the point reflection through a
// when the two coincide.
LVCore::Vector2 ReflectAcrossLine(const LVCore::Vector2& point, const LVCore::Vector2& a,
                                  const LVCore::Vector2& b);

}  // namespace ServiceEngine
