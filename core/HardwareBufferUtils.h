#pragma once
// Android hardware buffers seen as Images. Texture types: 0 RGBA, 1 NV21, 2 NV12,
// 3 P010, 4 RGB10A2. The int results are 0 on success and -1 on failure; every failure
// is logged under "LucernovaSDK".

#include <android/hardware_buffer.h>

#include "Lucernova/Image.h"

namespace LVCore {

// The caller owns `buffer` and releases it with AHardwareBuffer_release.
struct HardwareBufferInfo {
  AHardwareBuffer* buffer = nullptr;  // null on failure
  AHardwareBuffer_Desc desc{};        // as described after allocation, all zero on failure
};

// One layer, CPU read and write often, GPU sampling and drawing. On the SoCs that need
// it (read once per process from "ro.soc.model") 4:2:0 buffers are allocated as 0x11 and
// without GPU drawing.
HardwareBufferInfo createAHardwareBuffer(int textureType, int width, int height);

// Locks the buffer for CPU reading (`forRead`) or writing and views its planes as an
// Image of the texture type with the given orientation. The lock lasts until the last
// copy of the returned image is gone. An empty image when nothing could be locked.
Lucernova::Image adaptAHardwareBuffer(AHardwareBuffer* buffer, const int& textureType,
                                      int orientation, bool forRead);

// Converts the buffer's pixels into `dst`, in dst's own format.
int readAHardwareBuffer(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc,
                        int orientation, int textureType, Lucernova::Image& dst);

// Converts `src` (RGBA, NV12, NV21 or P010) into the buffer, which has its size.
int writeAHardwareBuffer(const Lucernova::Image& src, AHardwareBuffer* buffer,
                         const AHardwareBuffer_Desc& desc, int orientation, int textureType);

// Converts one buffer into another of the same size.
int copyHardwareBuffer(AHardwareBuffer* src, const AHardwareBuffer_Desc& srcDesc,
                       int srcOrientation, int srcTextureType, AHardwareBuffer* dst,
                       const AHardwareBuffer_Desc& dstDesc, int dstOrientation,
                       int dstTextureType);

}  // namespace LVCore
