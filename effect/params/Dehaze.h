#pragma once
// The levels-and-gamma tone curve that brightens hazy or dark frames during the YUV to RGBA
// conversion: its settings file and the 256-entry table built from a luma histogram.

#include <cstdint>
#include <string>

#include "effect/params/LightFactors.h"

namespace Lucernova {

struct DehazeConfig {
  float ShadowRatio = 0.0f;     // share of the darkest pixels that sets the black point, 0..1
  float HighlightRatio = 0.0f;  // share of the brightest pixels that sets the white point, 0..1
  int32_t ShadowOffset = 0;     // levels the black point moves down
  int32_t HighlightOffset = 0;  // levels the white point moves up
  float DefaultMidtone = 1.0f;  // gamma while the midtone is fixed
  bool FixedMidtone = true;     // false: gamma follows the black point
};

// Resets `config` to its defaults, then reads the "DeHaze" objects (and those without an
// "EffectName") of the "Lucernova" array of the file; later objects override earlier ones.
// False when the path is empty, the file cannot be read or it has no "Lucernova". A
// malformed file or a key of the wrong type throws the JSON reader's exception.
bool LoadDehazeConfig(const std::string& path, DehazeConfig& config);

// Writes the curve for a frame histogram of `total` pixels into table[0..255]. False, and no
// table, when the table is missing, `size` is not 256, the black point does not lie below
// the white point, the gamma is not above 0, or the curve is the identity (the table is then
// zero).
bool GenerateDehazeLut(const LumaBins& histogram, int32_t total, const DehazeConfig& config,
                       uint8_t* table, int32_t size);

}  // namespace Lucernova
