#pragma once
// The built-in face-features files that face emulation reads in place of a detection: one
// upright face from the reference face shape, centred in a frame of a known size.

#include <cstddef>

namespace LVCore {

struct EmulationRecord {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The ".face" file bytes for a 3280 x 2464 or a 1440 x 1080 frame (threshold 0.5, gate off,
// orientation 1); empty for any other size.
EmulationRecord builtinEmulationRecord(int width, int height);

}  // namespace LVCore
