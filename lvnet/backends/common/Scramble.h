#pragma once
// The XOR scrambling of model-container payloads, the same rule for every container family:
// counting from the first byte given, each whole 4-byte little-endian word is XORed with the
// 32-bit key; a tail of 1 to 3 bytes is XORed byte by byte, k0 being the key's least
// significant byte and k3 its most significant: 1 byte with k3; 2 bytes with k0, k3; 3 bytes
// with k0, k3, k1. Scrambling and unscrambling are the same operation.
//
// The keys of the families are format constants shared with the packing tool
// (tools/models/lvnet_container_keys.json, generated into lvnet/backends/common/ContainerKeys.h).

#include <cstddef>
#include <cstdint>

namespace LVNet {

// Scrambles (or unscrambles) size bytes at data in place; a null data or a size of 0 does
// nothing. The data needs no alignment.
void scrambleWords(void* data, size_t size, uint32_t key);

}  // namespace LVNet
