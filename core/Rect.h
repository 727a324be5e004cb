#pragma once
// The internal rectangle (x, y, width, height) is the exported one under the core namespace,
// so rectangles pass between the interface and the services without conversion.

#include "Lucernova/FaceFeatures.h"

namespace LVCore {

template <typename T>
using Rect_ = ::Lucernova::Rect_<T>;

}  // namespace LVCore
