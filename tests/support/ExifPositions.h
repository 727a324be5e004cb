#pragma once
// Pixel positions under the EXIF orientations, straight from the EXIF definitions.

#include <utility>

namespace lvtest {

// Where the upright pixel (x, y) of a wu x hu picture lies in pixels stored with EXIF
// orientation k (6: the stored pixels need a quarter turn clockwise to be upright).
inline std::pair<int, int> StoredPosition(int k, int x, int y, int wu, int hu) {
  switch (k) {
    case 1: return {x, y};
    case 2: return {wu - 1 - x, y};
    case 3: return {wu - 1 - x, hu - 1 - y};
    case 4: return {x, hu - 1 - y};
    case 5: return {y, x};
    case 6: return {y, wu - 1 - x};
    case 7: return {hu - 1 - y, wu - 1 - x};
    default: return {hu - 1 - y, x};
  }
}

}  // namespace lvtest
