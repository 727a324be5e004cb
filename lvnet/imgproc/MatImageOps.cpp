// Mat resize and deep copy. Both leave the destination untouched when they fail before a
// result exists, and build their result apart from the source, so either may run in place.

#include <cstring>
#include <new>

#include "lvnet/core/LVNetLog.h"
#include "lvnet/core/Mat.h"
#include "lvnet/imgproc/MatPlanes.h"
#include "lvnet/imgproc/ResizeBilinear.h"

namespace LVNet {

namespace {

constexpr int32_t kMatOpFailed = -500000;

using ResizeKernel = void (*)(const uint8_t*, int32_t, int32_t, int32_t, uint8_t*, int32_t,
                              int32_t, int32_t);

bool IsPackedResizable(int32_t format) {
  switch (format) {
    case MAT_GRAY:
    case MAT_RGBA:
    case MAT_BGRA:
    case MAT_BGR:
    case MAT_RGB:
    case MAT_8UC2: return true;
    default: return false;
  }
}

ResizeKernel KernelFor(int32_t channels) {
  switch (channels) {
    case 1: return resizeBilinearC1;
    case 2: return resizeBilinearC2;
    case 3: return resizeBilinearC3;
    case 4: return resizeBilinearC4;
    default: return nullptr;
  }
}

ElemType ElemTypeOf(int32_t anyChannelFormat) {
  switch (anyChannelFormat) {
    case MAT_16UCX: return ELEM_16U;
    case MAT_16SCX: return ELEM_16S;
    case MAT_32FCX: return ELEM_32F;
    default: return ELEM_8U;
  }
}

int32_t ResizeFailed() {
  LVNET_LOGE("Failed to resize Mat");
  return kMatOpFailed;
}

int32_t CombineFailed() {
  LVNET_LOGE("Failed to use combineBatch");
  return kMatOpFailed;
}

}  // namespace

int32_t Mat::resize(Mat& dst, int32_t rows, int32_t cols) const {
  const MatFormat fmt = format();
  const int32_t cn = channels();
  if (cn < 1 || fmt == MAT_8UCX) return ResizeFailed();
  try {
    const MemType kind = isMemType(MEM_CPU) ? memType() : MEM_CPU;
    Mat result(batch(), rows, cols, fmt, kind);
    if (result.empty()) return ResizeFailed();

    const bool semi = IsSemiPlanarFormat(fmt);
    const ResizeKernel packedKernel = KernelFor(cn);
    const bool resizable =
        semi ? ((rows | cols | this->rows().count | this->cols().count) & 1) == 0
             : IsPackedResizable(fmt) && packedKernel != nullptr;
    if (!resizable) {
      dst = result;
      return ResizeFailed();
    }
    MatPlanes s;
    MatPlanes d;
    if (!MatPlanesOf(*this, semi, &s) || !MatPlanesOf(result, semi, &d)) return ResizeFailed();

    for (int32_t m = 0; m < s.batch; ++m) {
      if (semi) {
        resizeBilinearC1(s.image(m), s.cols, s.rows, s.rowBytes, d.image(m), d.cols, d.rows,
                         d.rowBytes);
        // U and V are filtered as two channels, so each stays in its byte of the pair.
        resizeBilinearC2(s.chromaImage(m), s.chromaCols, s.chromaRows, s.chromaStride(),
                         d.chromaImage(m), d.chromaCols, d.chromaRows, d.chromaStride());
      } else {
        packedKernel(s.image(m), s.cols, s.rows, s.rowBytes, d.image(m), d.cols, d.rows,
                     d.rowBytes);
      }
    }
    dst = result;
    return 0;
  } catch (const std::bad_alloc&) {
    return ResizeFailed();
  }
}

int32_t Mat::combineBatch(Mat& dst, int32_t memType) const {
  if (!IsMemTypeCompatible(memType, MEM_CPU)) return CombineFailed();
  MatPlanes s;
  if (empty() || !MatPlanesOf(*this, false, &s)) return CombineFailed();

  const MatFormat fmt = format();
  const int64_t bytes = byteSize();
  const bool reuse = dst.format() == fmt && dst.batch() == batch() &&
                     dst.rows().count == rows().count && dst.cols().count == cols().count &&
                     dst.channels() == channels() && dst.isMemType(memType) &&
                     dst.byteSize() >= bytes;
  Mat fresh;
  if (!reuse) {
    const MemType kind = static_cast<MemType>(memType);
    // An any-channel copy keeps the source's allocated channels, so its bytes fit.
    fresh = IsAnyChannelFormat(fmt)
                ? Mat(batch(), rows().count, cols().count, channels(), channelDim().allocated,
                      ElemTypeOf(fmt), kind)
                : Mat(batch(), rows().count, cols().count, fmt, kind);
    if (fresh.empty()) return CombineFailed();
  }
  const Mat& target = reuse ? dst : fresh;
  MatPlanes d;
  if (!MatPlanesOf(target, false, &d) || target.byteSize() < bytes) return CombineFailed();
  const int64_t chromaBytes =
      s.chroma != nullptr ? static_cast<int64_t>(s.batch) * s.chromaRows * s.chromaStride() : 0;
  if (chromaBytes > 0 && (d.chroma == nullptr || d.chromaRows != s.chromaRows ||
                          d.chromaCols != s.chromaCols)) {
    return CombineFailed();
  }

  if (d.data != s.data) std::memcpy(d.data, s.data, static_cast<size_t>(bytes));
  if (chromaBytes > 0 && d.chroma != s.chroma) {
    std::memcpy(d.chroma, s.chroma, static_cast<size_t>(chromaBytes));
  }
  if (!reuse) dst = std::move(fresh);
  return 0;
}

}  // namespace LVNet
