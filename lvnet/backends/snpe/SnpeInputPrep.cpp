#include "lvnet/backends/snpe/SnpeInputPrep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace LVNet {

namespace {

// Pixels per block when the extremes are looked for: with one to three channels a block is a
// whole number of pixels and of 16-byte vector registers.
constexpr int32_t kBlockPixels = 16;

// What each of the 256 byte values becomes, per channel. Both normalisations depend on the
// byte alone, so the formula is evaluated once per value and the pixels are mapped through
// the table (faster than evaluating it per pixel, and the same bytes).
struct ByteTables {
  uint8_t channel[3][256];
};

bool IsFlat(const SnpePrepLayout& layout) {
  return layout.srcPixelBytes == layout.channels && layout.dstPixelBytes == layout.channels;
}

const uint8_t* SourceImage(const SnpePrepLayout& layout, int32_t item) {
  return layout.src + (layout.srcPerItem ? static_cast<int64_t>(item) * layout.srcImageBytes : 0);
}

uint8_t* TargetImage(const SnpePrepLayout& layout, int32_t item) {
  return layout.dst + static_cast<int64_t>(item) * layout.height * layout.width *
                          layout.dstPixelBytes;
}

// Batch items whose source is read: every one, or the first when one image fills them all.
int32_t SourceItems(const SnpePrepLayout& layout) {
  return layout.srcPerItem ? layout.batch : (layout.batch > 0 ? 1 : 0);
}

void CopyRow(const uint8_t* src, uint8_t* dst, int32_t width, int32_t srcPixel,
             int32_t dstPixel, int32_t channels) {
  if (srcPixel == channels && dstPixel == channels) {
    std::memcpy(dst, src, static_cast<size_t>(width) * channels);
    return;
  }
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t k = 0; k < channels; ++k) dst[k] = src[k];
    src += srcPixel;
    dst += dstPixel;
  }
}

// An exact integer form of a channel's table, when one exists: for every byte b,
// clamp((b * mul + add) >> kFitShift, 0, 255) is the table's entry. Pixels then go through a
// multiply-add the compiler vectorises instead of a table load each.
constexpr int32_t kFitShift = 16;

struct AffineFit {
  uint16_t mul = 0;
  int32_t add = 0;
};

inline uint8_t AffineByte(uint8_t byte, uint16_t mul, int32_t add) {
  // A 16 x 16-bit product, which the vector units widen directly.
  const uint32_t product = static_cast<uint32_t>(static_cast<uint16_t>(byte)) * mul;
  int32_t t = (static_cast<int32_t>(product) + add) >> kFitShift;
  t = t < 0 ? 0 : t;
  t = t > 255 ? 255 : t;
  return static_cast<uint8_t>(t);
}

// slope: the table's growth per byte, from which the multiplier is tried.
bool FitTable(const uint8_t* table, double slope, AffineFit* fit) {
  constexpr int64_t kOne = int64_t{1} << kFitShift;
  const double scaled = slope * static_cast<double>(kOne);
  if (!(scaled >= 0.0 && scaled < static_cast<double>(kOne))) return false;
  const int64_t centre = std::llround(scaled);
  for (int64_t mul : {centre, centre - 1, centre + 1, centre - 2, centre + 2}) {
    int64_t lo = std::numeric_limits<int64_t>::min();
    int64_t hi = std::numeric_limits<int64_t>::max();
    for (int64_t b = 0; b < 256; ++b) {
      const int64_t q = table[b];
      if (q > 0) lo = std::max(lo, q * kOne - b * mul);
      if (q < 255) hi = std::min(hi, (q + 1) * kOne - 1 - b * mul);
    }
    if (mul < 0 || mul > 65535 || lo > hi) continue;
    const int64_t add = lo != std::numeric_limits<int64_t>::min() ? lo : hi;
    // Both ends of the multiply-add must stay inside 32 bits.
    const int64_t limit = int64_t{1} << 31;
    if (add <= -limit || add >= limit || add + 255 * mul <= -limit || add + 255 * mul >= limit)
      continue;
    AffineFit candidate{static_cast<uint16_t>(mul), static_cast<int32_t>(add)};
    bool exact = true;
    for (int32_t b = 0; b < 256 && exact; ++b) {
      exact = AffineByte(static_cast<uint8_t>(b), candidate.mul, candidate.add) == table[b];
    }
    if (exact) {
      *fit = candidate;
      return true;
    }
  }
  return false;
}

// Dense pixels of Channels channels through their channels' integer forms, which share one
// multiplier (a multiplier per lane would cost the vector loop its constant operand). Built
// twice, for the base instruction set and for AVX2, picked by the processor at load time.
template <int32_t Channels>
__attribute__((target_clones("avx2", "default"))) void AffineDense(const uint8_t* src, uint8_t* dst, int64_t count, uint16_t mul,
                 const AffineFit* fits) {
  constexpr int32_t kLanes = Channels * kBlockPixels;
  int32_t add[kLanes];
  for (int32_t j = 0; j < kLanes; ++j) add[j] = fits[j % Channels].add;
  int64_t i = 0;
  if (Channels == 1) {
    for (; i < count; ++i) dst[i] = AffineByte(src[i], mul, add[0]);
    return;
  }
  for (; i + kLanes <= count; i += kLanes) {
    const uint8_t* in = src + i;
    uint8_t* out = dst + i;
    for (int32_t j = 0; j < kLanes; ++j) out[j] = AffineByte(in[j], mul, add[j]);
  }
  for (; i < count; ++i) dst[i] = AffineByte(src[i], mul, fits[i % Channels].add);
}

void AffineFlat(const uint8_t* src, uint8_t* dst, int64_t count, int32_t channels,
                const AffineFit* fits) {
  const uint16_t mul = fits[0].mul;
  bool sameAdd = true;
  for (int32_t k = 1; k < channels; ++k) sameAdd = sameAdd && fits[k].add == fits[0].add;
  if (sameAdd) channels = 1;  // one form for every byte
  switch (channels) {
    case 1: AffineDense<1>(src, dst, count, mul, fits); break;
    case 2: AffineDense<2>(src, dst, count, mul, fits); break;
    default: AffineDense<3>(src, dst, count, mul, fits); break;
  }
}

void MapRow(const uint8_t* src, uint8_t* dst, int32_t width, int32_t srcPixel, int32_t dstPixel,
            int32_t channels, const ByteTables& tables) {
  const uint8_t* t0 = tables.channel[0];
  const uint8_t* t1 = tables.channel[1];
  const uint8_t* t2 = tables.channel[2];
  if (channels == 3 && srcPixel == 3 && dstPixel == 3) {
    for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
      dst[0] = t0[src[0]];
      dst[1] = t1[src[1]];
      dst[2] = t2[src[2]];
    }
    return;
  }
  if (channels == 1 && srcPixel == 1 && dstPixel == 1) {
    for (int32_t x = 0; x < width; ++x) dst[x] = t0[src[x]];
    return;
  }
  for (int32_t x = 0; x < width; ++x, src += srcPixel, dst += dstPixel) {
    for (int32_t k = 0; k < channels; ++k) dst[k] = tables.channel[k][src[k]];
  }
}

// Smallest and largest byte of each channel of dense pixels, over blocks of whole pixels that
// fill whole vector registers; built for the base instruction set and for AVX2.
template <int32_t Channels>
__attribute__((target_clones("avx2", "default"))) void ByteRangeDense(const uint8_t* src, int64_t count, uint8_t* lo, uint8_t* hi) {
  constexpr int32_t kLanes = Channels * kBlockPixels;
  uint8_t laneLo[kLanes];
  uint8_t laneHi[kLanes];
  for (int32_t j = 0; j < kLanes; ++j) {
    laneLo[j] = 255;
    laneHi[j] = 0;
  }
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const uint8_t* block = src + i;
    for (int32_t j = 0; j < kLanes; ++j) {
      laneLo[j] = block[j] < laneLo[j] ? block[j] : laneLo[j];
      laneHi[j] = block[j] > laneHi[j] ? block[j] : laneHi[j];
    }
  }
  for (int32_t j = 0; j < kLanes; ++j) {
    const int32_t k = j % Channels;
    if (laneLo[j] < lo[k]) lo[k] = laneLo[j];
    if (laneHi[j] > hi[k]) hi[k] = laneHi[j];
  }
  for (; i < count; ++i) {
    const int32_t k = static_cast<int32_t>(i % Channels);
    if (src[i] < lo[k]) lo[k] = src[i];
    if (src[i] > hi[k]) hi[k] = src[i];
  }
}

void ByteRangeFlat(const uint8_t* src, int64_t count, int32_t channels, uint8_t* lo,
                   uint8_t* hi) {
  switch (channels) {
    case 1: ByteRangeDense<1>(src, count, lo, hi); break;
    case 2: ByteRangeDense<2>(src, count, lo, hi); break;
    default: ByteRangeDense<3>(src, count, lo, hi); break;
  }
}

void ByteRangeRow(const uint8_t* src, int32_t width, int32_t srcPixel, int32_t channels,
                  uint8_t* lo, uint8_t* hi) {
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t k = 0; k < channels; ++k) {
      if (src[k] < lo[k]) lo[k] = src[k];
      if (src[k] > hi[k]) hi[k] = src[k];
    }
    src += srcPixel;
  }
}

// Visits every row of every batch item that is written: fn(sourceRow, targetRow).
template <typename RowFn>
void ForEachRow(const SnpePrepLayout& layout, RowFn&& fn) {
  const int64_t dstRowBytes = static_cast<int64_t>(layout.width) * layout.dstPixelBytes;
  for (int32_t item = 0; item < layout.batch; ++item) {
    const uint8_t* src = SourceImage(layout, item);
    uint8_t* dst = TargetImage(layout, item);
    for (int32_t y = 0; y < layout.height; ++y) {
      fn(src + y * layout.srcRowBytes, dst + y * dstRowBytes);
    }
  }
}

// Writes every row through the tables, or through their integer forms when every channel has
// one and the pixels are dense.
void MapImage(const SnpePrepLayout& layout, const ByteTables& tables, const double* slopes) {
  const int32_t channels = layout.channels;
  AffineFit fits[3];
  bool fitted = IsFlat(layout);
  for (int32_t k = 0; k < channels && fitted; ++k) {
    if (k > 0 && slopes[k] == slopes[k - 1] &&
        std::memcmp(tables.channel[k], tables.channel[k - 1], 256) == 0) {
      fits[k] = fits[k - 1];
      continue;
    }
    fitted = FitTable(tables.channel[k], slopes[k], &fits[k]) && fits[k].mul == fits[0].mul;
  }
  const int64_t rowCount = static_cast<int64_t>(layout.width) * channels;
  if (fitted && layout.srcRowBytes == rowCount) {
    // Rows without padding: each image is one run of bytes.
    for (int32_t item = 0; item < layout.batch; ++item) {
      AffineFlat(SourceImage(layout, item), TargetImage(layout, item), rowCount * layout.height,
                 channels, fits);
    }
    return;
  }
  ForEachRow(layout, [&](const uint8_t* src, uint8_t* dst) {
    if (fitted) {
      AffineFlat(src, dst, rowCount, channels, fits);
    } else {
      MapRow(src, dst, layout.width, layout.srcPixelBytes, layout.dstPixelBytes, channels, tables);
    }
  });
}

bool Usable(const SnpePrepLayout& layout) {
  return layout.src != nullptr && layout.dst != nullptr && layout.batch > 0 &&
         layout.height > 0 && layout.width > 0 && layout.channels > 0 && layout.channels <= 3 &&
         layout.channels <= layout.srcPixelBytes && layout.channels <= layout.dstPixelBytes;
}

}  // namespace

SnpeRangeEncoding SnpeEncodeRange(float mnIn, float mxIn) {
  const double mn = mnIn;
  const double mx = mxIn;
  double lo = 0.0;
  double hi = 0.0;
  double offset = 0.0;
  if (mn > 0.0) {
    hi = mx;
  } else if (mx < 0.0) {
    lo = mn;
    offset = 255.0;
  } else {
    const double step = (mx - mn) / 255.0;
    if (step > 0.0) {
      const double z = -mn / step;
      const double r = std::round(z);
      if (z == r) {
        lo = mn;
        hi = mx;
        offset = z;
      } else {
        lo = step * (0.0 - r);
        hi = step * (255.0 - r);
        offset = r;
      }
    }
    // A zero-width (or not-a-number) range around 0 keeps lo = hi = 0 and offset 0.
  }
  SnpeRangeEncoding encoding;
  const double range = hi - lo;
  if (!std::isfinite(range)) return encoding;
  encoding.lo = lo;
  encoding.hi = hi;
  encoding.range = range;
  const double rounded = std::round(offset);
  encoding.offset = static_cast<uint64_t>(rounded < 0.0 ? 0.0 : rounded > 255.0 ? 255.0 : rounded);
  encoding.step = static_cast<float>(range / 255.0);
  return encoding;
}

SnpePrepResult SnpePrepareUniform(const SnpePrepLayout& layout, float mean, float scale) {
  SnpePrepResult result;
  const float first = (0.0f - mean) * scale;
  const float last = (255.0f - mean) * scale;
  // A negative scale reverses the two ends; the encoding needs them in order.
  result.encoding = first <= last ? SnpeEncodeRange(first, last) : SnpeEncodeRange(last, first);
  if (!(result.encoding.range >= kSnpeMinimumRange) || !Usable(layout)) return result;

  const float e = -mean - static_cast<float>(result.encoding.lo) / scale;
  const float u = scale * 255.0f / static_cast<float>(result.encoding.range);
  const int32_t width = layout.width;
  const int32_t srcPixel = layout.srcPixelBytes;
  const int32_t dstPixel = layout.dstPixelBytes;
  const int32_t channels = layout.channels;
  if (std::trunc(e) == 0.0f && std::fabs(u - 1.0f) < 1e-5f) {
    ForEachRow(layout, [&](const uint8_t* src, uint8_t* dst) {
      CopyRow(src, dst, width, srcPixel, dstPixel, channels);
    });
    result.path = SnpePrepPath::kCopied;
    return result;
  }
  ByteTables tables;
  for (int32_t b = 0; b < 256; ++b) {
    tables.channel[0][b] = SnpeRoundToByte((static_cast<float>(b) + e) * u);
  }
  std::memcpy(tables.channel[1], tables.channel[0], 256);
  std::memcpy(tables.channel[2], tables.channel[0], 256);
  const double slopes[3] = {u, u, u};
  MapImage(layout, tables, slopes);
  result.path = SnpePrepPath::kRescaled;
  return result;
}

SnpePrepResult SnpePreparePerChannel(const SnpePrepLayout& layout, const float* mean,
                                     const float* scale) {
  SnpePrepResult result;
  if (!Usable(layout) || mean == nullptr || scale == nullptr) return result;
  const int32_t channels = layout.channels;
  const bool flat = IsFlat(layout);
  const int64_t rowCount = static_cast<int64_t>(layout.width) * channels;

  // The normalised value of a channel grows or falls with its byte, so the extreme values
  // of the image are those of each channel's extreme bytes.
  uint8_t byteLo[3] = {255, 255, 255};
  uint8_t byteHi[3] = {0, 0, 0};
  const int32_t items = SourceItems(layout);
  // Rows without padding are one run of bytes.
  const bool denseRows = flat && layout.srcRowBytes == rowCount;
  for (int32_t item = 0; item < items; ++item) {
    const uint8_t* image = SourceImage(layout, item);
    if (denseRows) {
      ByteRangeFlat(image, rowCount * layout.height, channels, byteLo, byteHi);
      continue;
    }
    for (int32_t y = 0; y < layout.height; ++y) {
      const uint8_t* row = image + y * layout.srcRowBytes;
      if (flat) {
        ByteRangeFlat(row, rowCount, channels, byteLo, byteHi);
      } else {
        ByteRangeRow(row, layout.width, layout.srcPixelBytes, channels, byteLo, byteHi);
      }
    }
  }
  float mn = std::numeric_limits<float>::max();
  float mx = std::numeric_limits<float>::lowest();
  for (int32_t k = 0; k < channels; ++k) {
    const float ends[2] = {(static_cast<float>(byteLo[k]) - mean[k]) * scale[k],
                           (static_cast<float>(byteHi[k]) - mean[k]) * scale[k]};
    for (float value : ends) {
      if (value < mn) mn = value;
      if (value > mx) mx = value;
    }
  }
  result.encoding = SnpeEncodeRange(mn, mx);
  if (!(result.encoding.range >= kSnpeMinimumRange)) return result;

  const float lo = static_cast<float>(result.encoding.lo);
  const float range = static_cast<float>(result.encoding.range);
  ByteTables tables;
  for (int32_t k = 0; k < channels; ++k) {
    for (int32_t b = 0; b < 256; ++b) {
      const float value = (static_cast<float>(b) - mean[k]) * scale[k];
      tables.channel[k][b] = SnpeRoundToByte((value - lo) * 255.0f / range);
    }
  }
  double slopes[3] = {0.0, 0.0, 0.0};
  for (int32_t k = 0; k < channels; ++k) slopes[k] = scale[k] * 255.0 / range;
  MapImage(layout, tables, slopes);
  result.path = SnpePrepPath::kQuantised;
  return result;
}

}  // namespace LVNet
