#pragma once
// Input preparation of the SNPE backend: the 8-bit affine encoding a float range gets, and
// the two normalisation kernels that write an 8-bit image, normalised by a mean and a scale,
// into the network's quantised input buffer under that encoding. Plain functions over
// pointers and counts; no allocation, no logging.

#include <cstdint>

namespace LVNet {

// A quantised byte q stands for (q - offset) * step.
struct SnpeRangeEncoding {
  double lo = 0.0;   // float value of byte 0
  double hi = 0.0;   // float value of byte 255
  double range = 0.0;  // hi - lo
  uint64_t offset = 0;  // byte that stands for 0.0
  float step = 0.0f;    // range / 255
};

// The encoding of [mn, mx], computed in double: a range wholly above or below zero is
// stretched to reach it, and one that straddles zero is moved so that 0.0 falls on a whole
// step. A degenerate range (both ends 0, or not numbers) gives offset 0 and range 0.
SnpeRangeEncoding SnpeEncodeRange(float mn, float mx);

// Where the pixels come from and go. Both images are height x width pixels, channel last;
// the source may have row padding. `channels` bytes of each pixel are written (at most
// three, and never more than either pixel holds).
struct SnpePrepLayout {
  const uint8_t* src = nullptr;
  int64_t srcImageBytes = 0;  // from one batch item of the source to the next
  int64_t srcRowBytes = 0;
  int32_t srcPixelBytes = 0;
  bool srcPerItem = false;  // the source has one image per batch item; else one for all
  uint8_t* dst = nullptr;   // batch dense images of height x width x dstPixelBytes
  int32_t dstPixelBytes = 0;
  int32_t batch = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t channels = 0;
};

enum class SnpePrepPath : int32_t {
  kNothingWritten = 0,  // the range was below the smallest usable one
  kCopied = 1,          // the normalisation is the identity on bytes
  kRescaled = 2,        // one mean and scale for all channels, requantised
  kQuantised = 3,       // a mean and scale per channel, quantised from the data's range
};

struct SnpePrepResult {
  SnpeRangeEncoding encoding;
  SnpePrepPath path = SnpePrepPath::kNothingWritten;
};

// Ranges below this are not written: the buffer keeps its previous content.
constexpr double kSnpeMinimumRange = 0.01;

// One mean and one scale for every channel: the encoding covers the values of the bytes 0
// and 255, so it depends on mean and scale alone.
SnpePrepResult SnpePrepareUniform(const SnpePrepLayout& layout, float mean, float scale);

// A mean and a scale per channel (three of each): the encoding covers the smallest and the
// largest normalised value of the image.
SnpePrepResult SnpePreparePerChannel(const SnpePrepLayout& layout, const float* mean,
                                     const float* scale);

// The byte nearest a value, halves away from zero, clamped to [0, 255]; not-a-number gives 0.
inline uint8_t SnpeRoundToByte(float value) {
  value = value >= 0.0f ? value : 0.0f;
  value = value <= 255.0f ? value : 255.0f;
  const int32_t whole = static_cast<int32_t>(value);
  return static_cast<uint8_t>(whole + (value - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

}  // namespace LVNet
