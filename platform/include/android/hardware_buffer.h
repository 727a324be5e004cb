#pragma once
// Android hardware-buffer interface, provided on this machine by lv_platform over CPU
// memory laid out as a gralloc buffer of each format would be.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AHardwareBuffer AHardwareBuffer;

typedef struct ARect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ARect;

// Pixel formats. 0x11 and 0x22 are graphics HAL codes that buffers from the camera carry.
enum {
  AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM = 1,
  AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM = 3,
  AHARDWAREBUFFER_FORMAT_YCrCb_420_SP = 0x11,
  AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT = 0x16,
  AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED = 0x22,
  AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 = 0x23,
  AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM = 0x2B,
  AHARDWAREBUFFER_FORMAT_S8_UINT = 0x35,
  AHARDWAREBUFFER_FORMAT_YCbCr_P010 = 0x36,
};

// Usage bits (64-bit masks).
enum {
  AHARDWAREBUFFER_USAGE_CPU_READ_NEVER = 0,
  AHARDWAREBUFFER_USAGE_CPU_READ_RARELY = 2,
  AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN = 3,
  AHARDWAREBUFFER_USAGE_CPU_READ_MASK = 0xF,
  AHARDWAREBUFFER_USAGE_CPU_WRITE_NEVER = 0,
  AHARDWAREBUFFER_USAGE_CPU_WRITE_RARELY = 0x20,
  AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN = 0x30,
  AHARDWAREBUFFER_USAGE_CPU_WRITE_MASK = 0xF0,
  AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE = 0x100,
  AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER = 0x200,
  AHARDWAREBUFFER_USAGE_GPU_COLOR_OUTPUT = AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER,
};

// `stride` is in pixels of plane 0 (a P010 row holds 2 × stride bytes).
typedef struct AHardwareBuffer_Desc {
  uint32_t width;
  uint32_t height;
  uint32_t layers;
  uint32_t format;
  uint64_t usage;
  uint32_t stride;
  uint32_t rfu0;
  uint64_t rfu1;
} AHardwareBuffer_Desc;

// Strides in bytes; `pixelStride` is the distance between two samples of a row.
typedef struct AHardwareBuffer_Plane {
  void* data;
  uint32_t pixelStride;
  uint32_t rowStride;
} AHardwareBuffer_Plane;

// Packed RGB formats report one plane; YUV formats report Y, Cb and Cr in that order.
typedef struct AHardwareBuffer_Planes {
  uint32_t planeCount;
  AHardwareBuffer_Plane planes[4];
} AHardwareBuffer_Planes;

// Results are 0 on success or a negative errno value. A new buffer holds one reference.
int AHardwareBuffer_allocate(const AHardwareBuffer_Desc* desc, AHardwareBuffer** outBuffer);
void AHardwareBuffer_acquire(AHardwareBuffer* buffer);
void AHardwareBuffer_release(AHardwareBuffer* buffer);
void AHardwareBuffer_describe(const AHardwareBuffer* buffer, AHardwareBuffer_Desc* outDesc);
// `usage` holds CPU read and/or write bits only; `fence` -1 means nothing to wait for;
// a null `rect` locks the whole buffer. The address is that of the buffer's first byte.
int AHardwareBuffer_lock(AHardwareBuffer* buffer, uint64_t usage, int32_t fence,
                         const ARect* rect, void** outVirtualAddress);
int AHardwareBuffer_lockPlanes(AHardwareBuffer* buffer, uint64_t usage, int32_t fence,
                               const ARect* rect, AHardwareBuffer_Planes* outPlanes);
// Ends one lock; a non-null `fence` receives -1 (CPU access is over when this returns).
int AHardwareBuffer_unlock(AHardwareBuffer* buffer, int32_t* fence);

#ifdef __cplusplus
}
#endif
