#include "lvnet/backends/common/Scramble.h"

namespace LVNet {

void scrambleWords(void* data, size_t size, uint32_t key) {
  if (data == nullptr || size == 0) return;
  uint8_t* bytes = static_cast<uint8_t*>(data);
  // Byte-wise from the key's bytes in memory order, so the word rule holds on any host.
  const uint8_t k[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                        static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
  const size_t whole = size & ~static_cast<size_t>(3);
  for (size_t i = 0; i < whole; i += 4) {
    bytes[i] ^= k[0];
    bytes[i + 1] ^= k[1];
    bytes[i + 2] ^= k[2];
    bytes[i + 3] ^= k[3];
  }
  uint8_t* tail = bytes + whole;
  switch (size - whole) {
    case 1: tail[0] ^= k[3]; break;
    case 2: tail[0] ^= k[0]; tail[1] ^= k[3]; break;
    case 3: tail[0] ^= k[0]; tail[1] ^= k[3]; tail[2] ^= k[1]; break;
    default: break;
  }
}

}  // namespace LVNet
