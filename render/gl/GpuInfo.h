#pragma once
// The exported layer's GPU family, told once per process from the GL vendor string:
// 1 QUALCOMM (the whole string, exactly), 2 ARM, 3 Intel, 4 GeForce, 5 Imagination
// (anywhere in it); 0 while unknown.

#include <cstdint>

namespace Lucernova {

extern int32_t glGpuType_;

// Runs ParseGpuInfo the first time it is called; needs a current GL context then.
void EnsureGpuInfo();
// The detection itself: only the first 49 characters of the vendor string count; a string
// that names none of the families leaves glGpuType_ as it was.
void ParseGpuInfo();
int32_t GetGpuType();

// Tests only: forgets the detection, so the next EnsureGpuInfo runs it again.
void ResetGpuInfoForTest();

}  // namespace Lucernova
