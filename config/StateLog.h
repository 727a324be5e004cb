#pragma once
// The renderers' state log: their configuration and current parameter values, written as
// Debug and Verbose messages after initialisation, after an effect configuration was loaded
// or unloaded, and after every frame.

#include <cstdint>

#include "config/RendererState.h"

namespace LVCore {

// Sections of the state log, selected by bits of the mask.
enum StateLogSection : uint32_t {
  kStateLogSetup = 1,        // setup, and with it the effect parts
  kStateLogParameters = 2,   // parameters, environment factors, frame information
  kStateLogEffectParts = 4,  // effect parts and environment switches
};

// The preview renderer ("PrismoraPreview"): the setup section only when the global log
// threshold admits Debug, the other sections only when it admits Verbose; nothing is looked
// up otherwise.
void LogState(PreviewRendererState& state, uint32_t mask);
// The capture renderer ("PrismoraImage"): every message passes the logger's filter on its
// own; the parameter values are queried whatever the threshold.
void LogState(CaptureRendererState& state, uint32_t mask);

}  // namespace LVCore
