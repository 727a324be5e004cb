#pragma once
// Brightness and contrast tone curves on 8-bit values, as photo editors apply them: each
// setting selects one of a fixed set of precomputed 256-entry curves (or the identity) and
// copies it into the caller's table. Entry i of a table is the new value of input i.
//
//   uint8_t curve[256], contrast[256];
//   ps.GenerateBrightnessTable(curve, brightness);      // brightness -100 .. 100
//   ps.GenerateContrastTable(contrast, contrast);        // contrast -49 .. 100
//   for (int i = 0; i < 256; ++i) curve[i] = contrast[curve[i]];
//
// Every stored curve maps 0 to 0 and 255 to 255 and never decreases. Brightness curves
// (index k = 1 .. 150 and -1 .. -150) lie above the identity for k > 0 and below it for
// k < 0, and rise with k at every input. Contrast curves are point-symmetric about 127.5
// with 127 and 128 fixed; a lowering curve (c = -3 .. -50) is the raising one of the same
// size mirrored about the identity: entry i = 2 * i - raising[i].

#include <cstdint>

namespace ServiceEngine {

class PSContrastBrightness {
 public:
  static constexpr int kTableSize = 256;
  // Stored curves: 150 brightening, 150 darkening, 98 raising contrast, the identity, 48
  // lowering contrast.
  static constexpr int kStoredCurveCount = 447;

  PSContrastBrightness() = default;
  virtual ~PSContrastBrightness();

  // k = brightness * 1.5 + 0.5 truncated toward zero; the stored curve for k when
  // 1 <= |k| <= 150, else the identity. Brightness -100 gives k = -149.
  void GenerateBrightnessTable(uint8_t* table, int32_t brightness) const;
  // The stored curve for 3 <= contrast <= 100 and -50 <= contrast <= -3, else the identity.
  void GenerateContrastTable(uint8_t* table, int32_t contrast) const;
};

}  // namespace ServiceEngine
