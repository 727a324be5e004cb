/*
 * Turns a brightness or contrast setting into a row number of one generated curve table and copies
 * that row's 256 bytes to the caller. The first-row constants must follow the order of the rows in
 * the included table, since nothing else ties a setting to its curve. A setting without a stored
 * curve gets the identity, and a null table is left alone.
 */
#include "service/image/PSContrastBrightness.h"

#include <cstring>

namespace ServiceEngine {

namespace {

constexpr int kBrighteningFirst = 0;    // k = 1 .. 150
constexpr int kDarkeningFirst = 150;    // k = -1 .. -150
constexpr int kRaisingFirst = 300;      // c = 3 .. 100
constexpr int kIdentity = 398;
constexpr int kLoweringFirst = 399;     // c = -3 .. -50

const uint8_t kStoredCurves[][PSContrastBrightness::kTableSize] = {
#include "service/image/PSContrastBrightnessTables.inc"
};
// Only the number of rows is checked; reordered rows would still compile.
static_assert(sizeof(kStoredCurves) / sizeof(kStoredCurves[0]) ==
                  PSContrastBrightness::kStoredCurveCount,
              "the generated table holds every stored curve");

void FillIdentity(uint8_t* table) {
  for (int i = 0; i < PSContrastBrightness::kTableSize; ++i) table[i] = static_cast<uint8_t>(i);
}

void CopyCurve(uint8_t* table, int index) {
  std::memcpy(table, kStoredCurves[index], PSContrastBrightness::kTableSize);
}

}  // namespace

PSContrastBrightness::~PSContrastBrightness() = default;

void PSContrastBrightness::GenerateBrightnessTable(uint8_t* table, int32_t brightness) const {
  if (table == nullptr) return;
  // Single precision, truncated toward zero: brightness 1 gives 2, -1 gives -1, -100 gives -149.
  const float scaled = static_cast<float>(brightness) * 1.5f + 0.5f;
  // Settings far outside the curves would overflow the conversion; they take the identity.
  const int k = (scaled > -151.0f && scaled < 151.0f) ? static_cast<int>(scaled) : 0;
  if (k >= 1 && k <= 150) {
    CopyCurve(table, kBrighteningFirst + k - 1);
  } else if (k <= -1 && k >= -150) {
    // k is negative, so subtracting it counts upwards: k = -1 reads row 150 and k = -150 row 299.
    CopyCurve(table, kDarkeningFirst - k - 1);
  } else {
    FillIdentity(table);
  }
}

void PSContrastBrightness::GenerateContrastTable(uint8_t* table, int32_t contrast) const {
  if (table == nullptr) return;
  if (contrast >= 3 && contrast <= 100) {
    CopyCurve(table, kRaisingFirst + contrast - 3);
  } else if (contrast <= -3 && contrast >= -50) {
    // Contrast -3 reads row 399 and -50 row 446, the last one.
    CopyCurve(table, kLoweringFirst - contrast - 3);
  } else if (contrast >= -2 && contrast <= 2 && contrast != 0) {
    CopyCurve(table, kIdentity);
  } else {
    FillIdentity(table);
  }
}

}  // namespace ServiceEngine
