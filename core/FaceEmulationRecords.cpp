/*
 * Compares the frame size exactly with two known ones and returns a pointer to the matching
 * built-in array, with nothing copied.
 */
#include "core/FaceEmulationRecords.h"

namespace LVCore {

namespace {

#include "core/FaceEmulationRecords.inc"

}  // namespace

EmulationRecord builtinEmulationRecord(int width, int height) {
  if (width == 3280 && height == 2464) {
    return {kEmulationRecord3280x2464, sizeof(kEmulationRecord3280x2464)};
  }
  if (width == 1440 && height == 1080) {
    return {kEmulationRecord1440x1080, sizeof(kEmulationRecord1440x1080)};
  }
  return {};
}

}  // namespace LVCore
