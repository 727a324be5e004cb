#include "core/Orientation.h"

namespace LVCore {

namespace {

// kTransition[s - 1][t - 1]: code k is the transform that turns upright pixels into
// pixels stored with orientation k, so row 1 is the identity and the diagonal is 1.
constexpr int kTransition[8][8] = {
    {1, 2, 3, 4, 5, 6, 7, 8},  //
    {2, 1, 4, 3, 6, 5, 8, 7},  //
    {3, 4, 1, 2, 7, 8, 5, 6},  //
    {4, 3, 2, 1, 8, 7, 6, 5},  //
    {5, 8, 7, 6, 1, 4, 3, 2},  //
    {8, 5, 6, 7, 4, 1, 2, 3},  //
    {7, 6, 5, 8, 3, 2, 1, 4},  //
    {6, 7, 8, 5, 2, 3, 4, 1},  //
};

constexpr OrientationTransform kTransforms[8] = {
    {false, 0, false},    // 1 identity
    {true, 180, false},   // 2 horizontal mirror
    {false, 180, false},  // 3
    {true, 0, false},     // 4 vertical mirror
    {true, 90, true},     // 5 transpose
    {false, 270, true},   // 6
    {true, 270, true},    // 7 transverse
    {false, 90, true},    // 8
};

}  // namespace

bool IsValidOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }

int OrientationTransition(int from, int to) {
  if (!IsValidOrientation(from) || !IsValidOrientation(to)) return 0;
  return kTransition[from - 1][to - 1];
}

bool GetOrientationTransform(int code, OrientationTransform& out) {
  if (!IsValidOrientation(code)) return false;
  out = kTransforms[code - 1];
  return true;
}

}  // namespace LVCore
