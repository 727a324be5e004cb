#pragma once
// The memory trace: allocations and releases of Mats and buffers reported with their shape.
// Records are kept only while the list's capacity, 0 in this library, allows.

#include <cstdint>

namespace LVNet {

// Negative bytes record a release.
void TraceMemory(int32_t bytes, int32_t memType, int32_t batch, int32_t rows, int32_t cols,
                 int32_t channels, int32_t format);
void TraceAlloc(int32_t bytes, int32_t memType);
void TraceFree(int32_t bytes, int32_t memType);
void TraceMatAlloc(int32_t bytes, int32_t memType, int32_t batch, int32_t rows, int32_t cols,
                   int32_t channels, int32_t format);
void TraceMatFree(int32_t bytes, int32_t memType, int32_t batch, int32_t rows, int32_t cols,
                  int32_t channels, int32_t format);

}  // namespace LVNet
