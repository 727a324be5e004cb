#pragma once
// EXIF orientation codes (1 upright; 2, 4, 5 and 7 mirrored; 5..8 swap width and height)
// and the transform that moves pixels from one orientation to another.

namespace LVCore {

// How a transform code is carried out on a W x H plane: an optional vertical flip of the
// source, then a clockwise rotation.
struct OrientationTransform {
  bool bFlipFirst;
  int nRotation;    // clockwise degrees: 0, 90, 180 or 270
  bool bSwapsSize;  // the output is H x W
};

bool IsValidOrientation(int orientation);

// The transform code (itself 1..8) that takes pixels stored in orientation `from` to
// orientation `to`; 0 when either code is outside 1..8.
int OrientationTransition(int from, int to);

// False, leaving `out` alone, for a code outside 1..8.
bool GetOrientationTransform(int code, OrientationTransform& out);

}  // namespace LVCore
