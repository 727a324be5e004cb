#pragma once

#include "Lucernova/Export.h"

namespace Lucernova {

// A plain 2D point, copied bitwise. The default constructor leaves x and y unset.
template <typename T>
struct LUCERNOVA_EXPORT IPoint_ {
  T x;
  T y;

  IPoint_() {}
  IPoint_(T px, T py) : x(px), y(py) {}
};

}  // namespace Lucernova
