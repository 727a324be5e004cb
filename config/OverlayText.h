#pragma once
// The debug text the renderers print over a rendered frame: blocks of lines, one string a
// line, built anew for each frame and handed to the effect engine's text overlay.

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "Lucernova/FrameInfo.h"
#include "config/RendererState.h"

namespace LVCore {

using TextBlock = std::vector<std::string>;

// Fixed notation with `precision` decimals, as an output stream prints it (negative zero
// keeps its sign); integers print plainly whatever the precision.
template <typename T>
std::string ToStringWithPrecision(T value, int precision) {
  std::ostringstream out;
  if constexpr (std::is_enum_v<T>) {
    out << static_cast<std::underlying_type_t<T>>(value);
  } else {
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(precision);
    out << value;
  }
  return out.str();
}

// Five lines: camera type, ISO, lux index, flash, soft light, exposure, ADRC, colour
// temperature.
TextBlock BuildFrameInfoText(const Lucernova::FrameInfo& frameInfo);

// The switches, loaded effect parts and the 28 reported parameter values.
TextBlock BuildParamsText(PreviewRendererState& state);
TextBlock BuildParamsText(CaptureRendererState& state);

// The environment-light adaptation: 13 lines for the preview, 12 for the capture.
TextBlock BuildEnvDebugText(const PreviewRendererState& state);
TextBlock BuildEnvDebugText(const CaptureRendererState& state);

// "fps: <rate>", the rate averaged over five calls and updated on every fifth counted call
// (0 until the first update). The state is one for the whole process, shared by every
// renderer and not locked: calls from two threads interleave their counts.
std::string BuildFpsText();
// The same, at `nowMs` on the tick-timer scale.
std::string BuildFpsTextAt(float nowMs);
// Forgets the frame-rate state (tests only).
void ResetFpsTextState();

}  // namespace LVCore
