// The packed input writers: rows of 8-bit blue, green, red (YUV rows through libyuv's
// full-range matrix, as cvtColor converts them) spread into channel groups of 4 floats or
// 8 half floats.

#include "face/image/PackedInput.h"

#include <libyuv.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstddef>

#include "core/LvaiError.h"
#include "face/image/ImageOpsInternal.h"

namespace LVAI {

namespace {

// Columns of YUV converted per libyuv call: even, so every chunk starts on a chroma pair.
constexpr int kChunk = 64;

template <int kBytes, int kB, int kG, int kR>
void ColourRowToC4(const uint8_t* row, int width, const float* s, float* out) {
  for (int x = 0; x < width; ++x, row += kBytes, out += 4) {
    out[0] = static_cast<float>(row[kB]) * s[0];
    out[1] = static_cast<float>(row[kG]) * s[1];
    out[2] = static_cast<float>(row[kR]) * s[2];
    out[3] = 0.0f;
  }
}

void GrayRowToC4(const uint8_t* row, int width, const float* s, float* out) {
  ColourRowToC4<1, 0, 0, 0>(row, width, s, out);
}

// Half values of every 8-bit sample of each channel, times its factor.
struct HalfTable {
  half value[3][256];
};

void BgrRowToC8(const uint8_t* row, int width, const HalfTable& table, half* out) {
  for (int x = 0; x < width; ++x, row += 3, out += 8) {
    out[0] = table.value[0][row[0]];
    out[1] = table.value[1][row[1]];
    out[2] = table.value[2][row[2]];
    std::fill(out + 3, out + 8, half{0});
  }
}

// Blue, green, red bytes of `rows` (1 or 2) luma rows from `y` that share one chroma row,
// columns x0 .. x0 + width; `bgr` holds rows of 3 x kChunk bytes.
void NVToBgr(const Image& s, int y, int rows, int x0, int width, uint8_t* bgr) {
  const uint8_t* luma = s.plane0 + static_cast<ptrdiff_t>(y) * s.stride0 + x0;
  const uint8_t* chroma = s.plane1 + static_cast<ptrdiff_t>(y / 2) * s.stride1 + x0;
  if (s.format == NV12) {
    libyuv::NV12ToRGB24Matrix(luma, s.stride0, chroma, s.stride1, bgr, 3 * kChunk,
                              &libyuv::kYuvJPEGConstants, width, rows);
  } else {
    libyuv::NV21ToRGB24Matrix(luma, s.stride0, chroma, s.stride1, bgr, 3 * kChunk,
                              &libyuv::kYuvJPEGConstants, width, rows);
  }
}

// Walks a 4:2:0 image by row pairs and column chunks; `write` gets a row of BGR bytes, its
// width and the index of its first pixel.
template <typename Write>
void WalkNV(const Image& s, Write write) {
  uint8_t bgr[2 * 3 * kChunk];
  for (int y = 0; y < s.height; y += 2) {
    const int rows = std::min(2, s.height - y);
    for (int x0 = 0; x0 < s.width; x0 += kChunk) {
      const int width = std::min(kChunk, s.width - x0);
      NVToBgr(s, y, rows, x0, width, bgr);
      for (int r = 0; r < rows; ++r) {
        write(bgr + r * 3 * kChunk, width, static_cast<ptrdiff_t>(y + r) * s.width + x0);
      }
    }
  }
}

}  // namespace

void cvtToFpNc4hw4(const Image& src, float* dst, const float* factors) {
  using RowFn = void (*)(const uint8_t*, int, const float*, float*);
  RowFn row = nullptr;
  switch (src.format) {
    case GRAY: row = GrayRowToC4; break;
    case BGR: row = ColourRowToC4<3, 0, 1, 2>; break;
    case RGB: row = ColourRowToC4<3, 2, 1, 0>; break;
    case RGBA: row = ColourRowToC4<4, 2, 1, 0>; break;
    case BGRA: row = ColourRowToC4<4, 0, 1, 2>; break;
    case NV12:
    case NV21: break;
    default: logError("Un impl warpToFP: %d", src.format); return;
  }
  if (dst == nullptr || !detail::HasPlanes(src)) return;
  const float ones[3] = {1.0f, 1.0f, 1.0f};
  const float* s = factors != nullptr ? factors : ones;
  if (row == nullptr) {
    WalkNV(src, [&](const uint8_t* bgr, int width, ptrdiff_t first) {
      ColourRowToC4<3, 0, 1, 2>(bgr, width, s, dst + 4 * first);
    });
    return;
  }
  // Rows at their stride: padded rows convert as well as the unpadded rows of a warp.
  for (int y = 0; y < src.height; ++y) {
    row(src.plane0 + static_cast<ptrdiff_t>(y) * src.stride0, src.width, s,
        dst + 4 * static_cast<ptrdiff_t>(y) * src.width);
  }
}

void cvtToFp16Nc8hw8(const Image& src, half* dst, const half* factors) {
  if (src.format != NV12 && src.format != NV21) {
    logError("unsupport convert pixelformat (%d) to Fp16Nc8hw8", src.format);
    return;
  }
  if (dst == nullptr || !detail::HasPlanes(src)) return;
  // A sample times a half factor is exact in single precision, so the table holds each
  // product rounded once.
  HalfTable table;
  for (int c = 0; c < 3; ++c) {
    const float factor =
        factors != nullptr ? static_cast<float>(cv::float16_t::fromBits(factors[c])) : 1.0f;
    for (int v = 0; v < 256; ++v) {
      table.value[c][v] = cv::float16_t(static_cast<float>(v) * factor).bits();
    }
  }
  WalkNV(src, [&](const uint8_t* bgr, int width, ptrdiff_t first) {
    BgrRowToC8(bgr, width, table, dst + 8 * first);
  });
}

}  // namespace LVAI
