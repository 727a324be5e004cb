/*
 * Allocates Android hardware buffers and moves pixels between them and Images. The read, write and
 * copy functions all go through adaptAHardwareBuffer, which locks a buffer for the CPU and wraps
 * its planes in an Image that carries the unlock as its release callback. The conversion then
 * works directly on the locked memory, and the lock ends when the view goes out of scope. The
 * texture type passed in, not the buffer's own format, decides how the bytes are interpreted.
 */
#include "core/HardwareBufferUtils.h"

#include <sys/system_properties.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "Lucernova/ImageUtils.h"
#include "config/log/Log.h"

namespace LVCore {

using Lucernova::Image;
using Lucernova::ImageUtils;

namespace {

// The CPU bits are what later permits lockPlanes: a buffer may only be locked for a usage it was
// allocated with.
constexpr uint64_t kAllocationUsage =
    AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN |
    AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER;

// How a texture type is viewed (the Image format and the bytes of one plane-0 sample) and
// the buffer format it is allocated in.
struct ViewKind {
  Image::ImageFormat format;
  uint32_t sampleBytes;
  // Decides whether a second, chroma plane is looked for, checked and handed to the Image.
  bool yuv;
  uint32_t bufferFormat;
};

// For an unknown type `out` is left untouched, so callers start from a zeroed ViewKind.
bool ViewKindOf(int textureType, ViewKind* out) {
  switch (textureType) {
    case 0:
      *out = {Image::kImageFormat_RGBA, 4, false, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM};
      return true;
    // Types 1 and 2 are allocated alike; they differ only in the chroma order the view assumes.
    case 1:
      *out = {Image::kImageFormat_NV21, 1, true, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420};
      return true;
    case 2:
      *out = {Image::kImageFormat_NV12, 1, true, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420};
      return true;
    case 3:
      *out = {Image::kImageFormat_P010, 2, true, AHARDWAREBUFFER_FORMAT_YCbCr_P010};
      return true;
    case 4:
      *out = {Image::kImageFormat_RGB10A2, 4, false, AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM};
      return true;
    default:
      return false;
  }
}

// The format checks here and in IsCopyFormat only lead to a warning; the work goes on and the view
// checks in adaptAHardwareBuffer decide.
bool IsReadWriteFormat(uint32_t format) {
  return format == AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM ||
         format == AHARDWAREBUFFER_FORMAT_YCrCb_420_SP ||
         format == AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 ||
         format == AHARDWAREBUFFER_FORMAT_YCbCr_P010;
}

bool IsCopyFormat(uint32_t format) {
  return IsReadWriteFormat(format) || format == AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM;
}

// Packed formats: a YUV view of one has no chroma to find behind the rows.
bool IsPackedFormat(uint32_t format) {
  return format == AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM ||
         format == AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM ||
         format == AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT ||
         format == AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM ||
         format == AHARDWAREBUFFER_FORMAT_S8_UINT;
}

// The rest of the text stays zero bytes.
char g_socModel[256];
std::once_flag g_socModelOnce;

void ReadSocModel() { __system_property_get("ro.soc.model", g_socModel); }

// Ends one CPU lock; the release fence is closed unused (CPU access is already over).
void UnlockBuffer(AHardwareBuffer* buffer, const char* function, int line) {
  int32_t fence = -1;
  if (AHardwareBuffer_unlock(buffer, &fence) != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], AHardwareBuffer_unlock Fail\n", function, line);
  }
  // Descriptor 0 is valid, so only a negative value means that there is no fence to close.
  if (fence >= 0) close(fence);
}

// Converts into a buffer view: a view of another size would be replaced by new storage,
// and the buffer would silently keep its old pixels.
int ConvertIntoView(const Image& src, Image& view, const char* function, int line) {
  if (src.width != view.width || src.height != view.height ||
      ImageUtils::convert(src, view, view.format) != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], convert Fail\n", function, line);
    return -1;
  }
  return 0;
}

}  // namespace

HardwareBufferInfo createAHardwareBuffer(int textureType, int width, int height) {
  // Must come before g_socModel is searched below; call_once also makes concurrent first callers
  // wait until the text is complete.
  std::call_once(g_socModelOnce, ReadSocModel);

  AHardwareBuffer_Desc desc{};
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  desc.layers = 1;
  desc.usage = kAllocationUsage;
  ViewKind kind{};
  if (ViewKindOf(textureType, &kind)) {
    desc.format = kind.bufferFormat;
  } else {
    // Format 0 stays, which the allocation refuses.
    LV_LOGE(LV_TAG_SDK, "%s-%d: Only Supported NV21/NV12/RGBA/P010 Format", __FUNCTION__,
            __LINE__);
  }
  // These SoCs cannot draw into 4:2:0 buffers of the generic code.
  if (std::strstr(g_socModel, "MT6855") != nullptr ||
      std::strstr(g_socModel, "MT6765") != nullptr) {
    // NV21 and NV12 requests both end up here; RGBA, P010 and RGB10A2 keep their formats.
    if (desc.format == AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420) {
      desc.format = AHARDWAREBUFFER_FORMAT_YCrCb_420_SP;
    }
    desc.usage &= ~static_cast<uint64_t>(AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER);
  }

  HardwareBufferInfo info;
  AHardwareBuffer* buffer = nullptr;
  const int result = AHardwareBuffer_allocate(&desc, &buffer);
  if (result != 0 || buffer == nullptr) {
    LV_LOGE(LV_TAG_SDK, "%s-%d: AHardwareBuffer_allocate %d, %p", __FUNCTION__, __LINE__,
            result, static_cast<void*>(buffer));
    return info;
  }
  info.buffer = buffer;
  // Describing the new buffer fills in the row stride the allocator chose, which the request could
  // not state.
  AHardwareBuffer_describe(buffer, &info.desc);
  return info;
}

Image adaptAHardwareBuffer(AHardwareBuffer* buffer, const int& textureType, int orientation,
                           bool forRead) {
  if (buffer == nullptr) {
    LV_LOGE(LV_TAG_SDK, "error params : AHB nullptr");
    return Image();
  }
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  const uint64_t usage = forRead ? AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN
                                 : AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
  AHardwareBuffer_Planes planes;
  std::memset(&planes, 0, sizeof(planes));
  // Fence -1 means there is nothing to wait for, and the null rectangle locks the whole buffer.
  // From here on every exit must either unlock or hand the unlock to an Image.
  const int result = AHardwareBuffer_lockPlanes(buffer, usage, -1, nullptr, &planes);
  if (result != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], AHardwareBuffer_lockPlanes Fail %d\n", __FUNCTION__,
            __LINE__, result);
    return Image();
  }

  ViewKind kind{};
  // The texture type is looked up only now, with the lock already held, so an unknown type leaves
  // through the unlocking branch below.
  bool viewable = ViewKindOf(textureType, &kind) && planes.planeCount >= 1 &&
                  planes.planes[0].data != nullptr;
  unsigned char* plane0 = nullptr;
  unsigned char* chroma = nullptr;
  // Strides and offsets are computed in 64 bits and narrowed to int only after the range checks
  // below.
  int64_t stride0 = 0;
  int64_t stride1 = 0;
  if (viewable) {
    // The description's stride counts pixels; the fallbacks need bytes.
    const int64_t byteStride = static_cast<int64_t>(desc.stride) * kind.sampleBytes;
    plane0 = static_cast<unsigned char*>(planes.planes[0].data);
    unsigned char* second =
        planes.planeCount > 1 ? static_cast<unsigned char*>(planes.planes[1].data) : nullptr;
    unsigned char* third =
        planes.planeCount > 2 ? static_cast<unsigned char*>(planes.planes[2].data) : nullptr;
    // With both chroma planes reported, the lower address is where the interleaved pairs begin: Cb
    // at offset 1001 and Cr at 1000 give 1000, the V-first order of NV21. With one, that one is
    // used. With none, the position is computed: 1080 rows round up to 1088, so at 1920 bytes per
    // row chroma starts 2088960 bytes after luma.
    const bool chromaReported = second != nullptr || third != nullptr;
    if (second != nullptr && third != nullptr) {
      chroma = second < third ? second : third;
    } else if (chromaReported) {
      chroma = second != nullptr ? second : third;
    } else if (kind.yuv) {
      // Drivers that hide the chroma planes put them behind the luma rows rounded to 16.
      chroma = plane0 + ((static_cast<int64_t>(desc.height) + 15) & ~int64_t{15}) * byteStride;
    }
    // A row stride of 0 counts as not reported and falls back to the description's stride; chroma
    // then uses the same byte stride as luma.
    stride0 = planes.planes[0].rowStride != 0 ? planes.planes[0].rowStride : byteStride;
    const uint32_t secondStride = planes.planeCount > 1 ? planes.planes[1].rowStride : 0;
    stride1 = secondStride != 0 ? secondStride : byteStride;

    // A view the locked memory cannot hold would read or write past it.
    const int64_t rowBytes = static_cast<int64_t>(desc.width) * kind.sampleBytes;
    // Chroma comes in pairs, so an odd width needs one sample more: 1921 pixels of P010 take 3842
    // bytes per luma row but 3844 per chroma row.
    const int64_t chromaRowBytes = static_cast<int64_t>((desc.width + 1) & ~1u) * kind.sampleBytes;
    const uint32_t pixelStride = planes.planes[0].pixelStride;
    // Samples must lie next to each other, since the Image is given row strides only; a pixel
    // stride of 0 is taken as not reported. This also stops a type whose sample size differs from
    // the buffer's, such as RGBA (4 bytes) over a plane with pixel stride 1.
    viewable = (pixelStride == 0 || pixelStride == kind.sampleBytes) && stride0 >= rowBytes &&
               stride0 <= INT_MAX && desc.width <= INT_MAX && desc.height <= INT_MAX;
    if (viewable && kind.yuv) {
      viewable = stride1 >= chromaRowBytes && stride1 <= INT_MAX &&
                 (chromaReported || !IsPackedFormat(desc.format));
    }
  }
  // No Image exists yet to carry the unlock, so it is done by hand.
  if (!viewable) {
    LV_LOGE(LV_TAG_SDK, "unsupport format!");
    UnlockBuffer(buffer, __FUNCTION__, __LINE__);
    return Image();
  }

  // Captures the bare pointer without acquiring a reference, so the caller must keep the buffer
  // alive until the last copy of the view is gone.
  auto unlock = [buffer]() { UnlockBuffer(buffer, __FUNCTION__, __LINE__); };
  const int width = static_cast<int>(desc.width);
  const int height = static_cast<int>(desc.height);
  if (kind.yuv) {
    return Image::create_any(width, height, kind.format, orientation, unlock, plane0,
                             static_cast<int>(stride0), chroma, static_cast<int>(stride1));
  }
  return Image::create_any(width, height, kind.format, orientation, unlock, plane0,
                           static_cast<int>(stride0));
}

int readAHardwareBuffer(AHardwareBuffer* buffer, const AHardwareBuffer_Desc& desc,
                        int orientation, int textureType, Image& dst) {
  if (!IsReadWriteFormat(desc.format)) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format err src=%d\n",
            __FUNCTION__, __LINE__, static_cast<int>(desc.format));
  }
  // RGB10A2 is refused before anything is locked; only copyHardwareBuffer takes that type.
  if (textureType >= 4) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], copy hardware buffer texture type error. src=%d\n",
            __FUNCTION__, __LINE__, textureType);
    return -1;
  }
  // `desc` served only for the warning above; the view takes size and strides from a fresh
  // description of the buffer. Its lock ends on return, after the conversion.
  const Image view = adaptAHardwareBuffer(buffer, textureType, orientation, true);
  if (view.empty()) return -1;
  if (ImageUtils::convert(view, dst, dst.format) != 0) {
    LV_LOGE(LV_TAG_SDK, "[%s][%d], convert Fail\n", __FUNCTION__, __LINE__);
    return -1;
  }
  return 0;
}

int writeAHardwareBuffer(const Image& src, AHardwareBuffer* buffer,
                         const AHardwareBuffer_Desc& desc, int orientation, int textureType) {
  if (!IsReadWriteFormat(desc.format)) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format err dst=%d\n",
            __FUNCTION__, __LINE__, static_cast<int>(desc.format));
  }
  // The source's format is checked here because, unlike a buffer view, it comes straight from the
  // caller.
  const bool sourceAccepted =
      src.format == Image::kImageFormat_RGBA || src.format == Image::kImageFormat_NV12 ||
      src.format == Image::kImageFormat_NV21 || src.format == Image::kImageFormat_P010;
  if (!sourceAccepted || textureType >= 4) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], copy hardware buffer texture type error. src=%d, dst=%d\n",
            __FUNCTION__, __LINE__, static_cast<int>(src.format), textureType);
    return -1;
  }
  Image view = adaptAHardwareBuffer(buffer, textureType, orientation, false);
  if (view.empty()) return -1;
  // The view has the buffer's real size, so a source of another size fails here instead of being
  // scaled.
  return ConvertIntoView(src, view, __FUNCTION__, __LINE__);
}

int copyHardwareBuffer(AHardwareBuffer* src, const AHardwareBuffer_Desc& srcDesc,
                       int srcOrientation, int srcTextureType, AHardwareBuffer* dst,
                       const AHardwareBuffer_Desc& dstDesc, int dstOrientation,
                       int dstTextureType) {
  if (!IsCopyFormat(srcDesc.format) || !IsCopyFormat(dstDesc.format)) {
    LV_LOGW(LV_TAG_SDK,
            "[%s][%d], AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format err src=%d dst=%d\n",
            __FUNCTION__, __LINE__, static_cast<int>(srcDesc.format),
            static_cast<int>(dstDesc.format));
  }
  // Compares the sizes the caller passed in; ConvertIntoView compares those of the actual buffers
  // again once both are locked.
  if (src == nullptr || dst == nullptr || srcDesc.width != dstDesc.width ||
      srcDesc.height != dstDesc.height) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], AHardwareBuffer is wrong somewhere \n", __FUNCTION__,
            __LINE__);
    return -1;
  }
  // The limit is one higher than in the read and write functions, so type 4, RGB10A2, may be
  // copied between buffers.
  if (srcTextureType > 4 || dstTextureType > 4) {
    LV_LOGW(LV_TAG_SDK, "[%s][%d], copy hardware buffer texture type error. src=%d, dst=%d\n",
            __FUNCTION__, __LINE__, srcTextureType, dstTextureType);
    return -1;
  }
  // Declared in this order so that the destination is unlocked first.
  const Image srcView = adaptAHardwareBuffer(src, srcTextureType, srcOrientation, true);
  if (srcView.empty()) return -1;
  Image dstView = adaptAHardwareBuffer(dst, dstTextureType, dstOrientation, false);
  // Returning here destroys srcView, which releases the source lock already taken.
  if (dstView.empty()) return -1;
  return ConvertIntoView(srcView, dstView, __FUNCTION__, __LINE__);
}

}  // namespace LVCore
