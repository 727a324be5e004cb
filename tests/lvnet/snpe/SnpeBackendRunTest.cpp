#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "SnpeBackendTestSupport.h"
#include "lvnet/backends/snpe/SnpeBackend.h"
#include "lvnet/backends/snpe/SnpeInputPrep.h"
#include "lvnet/core/Mat.h"
#include "platform/runtimes/snpe/SnpeStandIn.h"
#include "support/LogCapture.h"

namespace {

using LVNet::SnpeEncodeRange;
using LVNet::SnpePrepLayout;
using LVNet::SnpePrepPath;
using LVNet::SnpePrepResult;

// Deterministic pixels covering the whole byte range.
std::vector<uint8_t> Pixels(size_t count, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = seed;
  for (size_t i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is well defined and the same on every
    // platform. The top byte is taken because the low bits of such a generator repeat after very
    // short periods.
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(state >> 24);
  }
  // Forces both extremes into the data whatever the seed. In an RGB image these two bytes are
  // channels 0 and 1 of the first pixel, not two values of one channel.
  if (count >= 2) {
    bytes[0] = 0;
    bytes[1] = 255;
  }
  return bytes;
}

// Describes images without row padding, so the strides follow from the size: a 7 x 9 RGB source
// has rows of 27 bytes and 189 bytes in all. Tests with padded rows must overwrite both
// srcRowBytes and srcImageBytes afterwards. With perItem false, one source image serves the whole
// batch.
SnpePrepLayout Dense(const uint8_t* src, uint8_t* dst, int32_t height, int32_t width,
                     int32_t srcChannels, int32_t dstChannels, int32_t batch = 1,
                     bool perItem = true) {
  SnpePrepLayout layout;
  layout.src = src;
  layout.srcPixelBytes = srcChannels;
  layout.srcRowBytes = static_cast<int64_t>(width) * srcChannels;
  layout.srcImageBytes = layout.srcRowBytes * height;
  layout.srcPerItem = perItem;
  layout.dst = dst;
  layout.dstPixelBytes = dstChannels;
  layout.batch = batch;
  layout.height = height;
  layout.width = width;
  // Limits the work to channels that both images have and that have a mean and scale: gray into
  // RGB gives 1, RGBA into RGBA gives 3.
  layout.channels = std::min({srcChannels, dstChannels, 3});
  return layout;
}

// The written formulas, one value at a time in the plainest form.
uint8_t ReferenceByte(double value) {
  // std::round takes halves away from zero, so 2.5 becomes 3. Clamping comes before the cast
  // because converting a double outside the byte range to uint8_t is undefined; -0.5 rounds to -1
  // and ends as 0.
  const double rounded = std::round(value);
  return static_cast<uint8_t>(std::min(255.0, std::max(0.0, rounded)));
}

// The uniform path's form of the formula, with e = -mean - lo / scale and u = scale * 255 / range
// worked out once per image. On paper it equals ReferenceQuantise, but float rounding differs
// between the two, so each path is compared with its own order of operations. The outer cast drops
// any extra precision before rounding.
uint8_t ReferenceRescale(uint8_t byte, float e, float u) {
  return ReferenceByte(static_cast<float>((static_cast<float>(byte) + e) * u));
}

// The per-channel form: normalise first, then place the value in the encoded range. With mean 10,
// scale 1, lo -10 and range 265, byte 0 gives value -10 and is written as 0. The order of
// multiplication and division matters, because the tests demand equal bytes and not merely close
// ones.
uint8_t ReferenceQuantise(uint8_t byte, float mean, float scale, float lo, float range) {
  const float value = (static_cast<float>(byte) - mean) * scale;
  return ReferenceByte(static_cast<float>((value - lo) * 255.0f / range));
}

// The value 0.49999997f is the largest float below one half. Adding 0.5f to it in float arithmetic
// gives exactly 1.0f, so rounding by "add a half and truncate" would return 1 here instead of 0.
// The NaN and infinity rows matter because casting such values straight to an integer is
// undefined.
TEST(SnpeInputPrep, RoundingIsHalfAwayFromZeroAndClamped) {
  struct Case {
    float value;
    int expected;
  };
  const std::vector<Case> cases = {
      {0.0f, 0},      {0.49999997f, 0}, {0.5f, 1},     {1.5f, 2},     {2.5f, 3},
      {254.5f, 255},  {254.49998f, 254}, {255.0f, 255}, {300.0f, 255}, {-0.5f, 0},
      {-7.0f, 0},     {NAN, 0},          {INFINITY, 255}, {-INFINITY, 0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    EXPECT_EQ(LVNet::SnpeRoundToByte(c.value), c.expected) << c.value;
  }
}

// Zero must fall on a whole byte, so a range may be shifted or stretched. For -1 to 1 the step is
// 2/255 and zero would sit at 127.5; it is rounded to 128, which moves the ends to -256/255 and
// 254/255 and keeps the width of 2. A range wholly on one side of zero is extended to reach it, as
// 2 to 10 becomes 0 to 10.
TEST(SnpeInputPrep, RangeEncodingPutsZeroOnAWholeStep) {
  struct Case {
    const char* what;
    float mn, mx;
    uint64_t offset;
    double lo, hi;
  };
  const std::vector<Case> cases = {
      {"bytes as they are", 0.0f, 255.0f, 0, 0.0, 255.0},
      {"symmetric, zero between two steps", -1.0f, 1.0f, 128, -256.0 / 255.0, 254.0 / 255.0},
      {"above zero is stretched down to it", 2.0f, 10.0f, 0, 0.0, 10.0},
      {"below zero is stretched up to it", -10.0f, -2.0f, 255, -10.0, 0.0},
      {"zero on a whole step stays", -51.0f, 204.0f, 51, -51.0, 204.0},
      {"zero at the top", -3.0f, 0.0f, 255, -3.0, 0.0},
      {"degenerate at zero", 0.0f, 0.0f, 0, 0.0, 0.0},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const LVNet::SnpeRangeEncoding e = SnpeEncodeRange(c.mn, c.mx);
    EXPECT_EQ(e.offset, c.offset) << c.what;
    EXPECT_NEAR(e.lo, c.lo, 1e-12) << c.what;
    EXPECT_NEAR(e.hi, c.hi, 1e-12) << c.what;
    EXPECT_DOUBLE_EQ(e.range, e.hi - e.lo) << c.what;
    EXPECT_FLOAT_EQ(e.step, static_cast<float>((c.hi - c.lo) / 255.0)) << c.what;
    // 0.0 is represented exactly: the offset byte stands for it.
    if (e.range > 0.0) {
      EXPECT_NEAR(e.lo + e.offset * (e.range / 255.0), 0.0, 1e-9) << c.what;
    }
  }
  // The class's own entry gives the same figures.
  const LVNet::SnpeBackend::RangeEncoding viaClass = LVNet::SnpeBackend::EncodeRange(-1.0f, 1.0f);
  EXPECT_EQ(viaClass.offset, 128u);
  EXPECT_FLOAT_EQ(viaClass.step, 2.0f / 255.0f);
  // Not-a-number ends give a zero range, never an undefined offset.
  const LVNet::SnpeRangeEncoding nan = SnpeEncodeRange(NAN, NAN);
  EXPECT_EQ(nan.offset, 0u);
  EXPECT_EQ(nan.range, 0.0);
}

// One mean and scale for all channels, with the path and the encoding they must lead to. The
// offset is the byte that stands for 0.0.
struct UniformCase {
  const char* what;
  float mean, scale;
  SnpePrepPath path;
  uint64_t offset;
  float step;
};

// The uniform path over a 3-channel image: which road it takes, its encoding, and every byte
// against the formulas; a copy must give the bytes unchanged.
TEST(SnpeInputPrep, UniformPathCopiesOrRescalesByTheFormula) {
  // Bytes 0 to 255 can be copied when they already match the encoding to within half a step: with
  // mean 127.5, byte 0 should be -1 and decodes as -128 * 2/255 = -1.0039. With mean -32 the
  // values run from 32/128 to 287/128, and the range is stretched down to 0, so bytes must be
  // rescaled. A negative scale reverses the order of the bytes, which a copy cannot do, although
  // the range is the same as for the positive one.
  const std::vector<UniformCase> cases = {
      {"mean 0, scale 1", 0.0f, 1.0f, SnpePrepPath::kCopied, 0, 1.0f},
      {"mean 127.5, scale 1/127.5", 127.5f, 1.0f / 127.5f, SnpePrepPath::kCopied, 128,
       2.0f / 255.0f},
      // The range follows the scale, so halving it still leaves bytes as they are.
      {"mean 0, scale 0.5", 0.0f, 0.5f, SnpePrepPath::kCopied, 0, 0.5f},
      {"mean -32 (all values above zero)", -32.0f, 1.0f / 128.0f, SnpePrepPath::kRescaled, 0,
       static_cast<float>((287.0 / 128.0) / 255.0)},
      {"mean 300 (all values below zero)", 300.0f, 1.0f, SnpePrepPath::kRescaled, 255,
       300.0f / 255.0f},
      {"negative scale", 127.5f, -1.0f / 127.5f, SnpePrepPath::kRescaled, 128, 2.0f / 255.0f},
      {"scale 0 leaves the buffer", 10.0f, 0.0f, SnpePrepPath::kNothingWritten, 0, 0.0f},
  };
  ASSERT_FALSE(cases.empty());
  // A row holds 27 bytes and the image 189, neither a multiple of 8, so code working in blocks
  // also has a remainder to handle.
  const int32_t h = 7, w = 9;
  const std::vector<uint8_t> src = Pixels(h * w * 3);
  for (const UniformCase& c : cases) {
    // The fill value makes an untouched buffer recognisable: the scale 0 case must leave every
    // byte at 0xA5.
    std::vector<uint8_t> dst(src.size(), 0xA5);
    const SnpePrepResult r =
        LVNet::SnpePrepareUniform(Dense(src.data(), dst.data(), h, w, 3, 3), c.mean, c.scale);
    EXPECT_EQ(r.path, c.path) << c.what;
    EXPECT_EQ(r.encoding.offset, c.offset) << c.what;
    EXPECT_NEAR(r.encoding.step, c.step, 1e-6f) << c.what;
    if (c.path == SnpePrepPath::kCopied) {
      EXPECT_EQ(dst, src) << c.what;
    } else if (c.path == SnpePrepPath::kNothingWritten) {
      EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 0xA5)) << c.what;
    } else {
      // For mean -32 and scale 1/128, lo is 0 and range is 287/128, so e = 32 and u = 255/287.
      // Byte 0 then becomes 32 * 0.8885 = 28.4, written as 28, and byte 255 becomes 255.
      const float e = -c.mean - static_cast<float>(r.encoding.lo) / c.scale;
      const float u = c.scale * 255.0f / static_cast<float>(r.encoding.range);
      int mismatches = 0;
      for (size_t i = 0; i < src.size(); ++i) mismatches += dst[i] != ReferenceRescale(src[i], e, u);
      EXPECT_EQ(mismatches, 0) << c.what;
    }
    // Whatever the road, a written byte stands for its normalised value within one step.
    if (c.path != SnpePrepPath::kNothingWritten) {
      double worst = 0.0;
      for (size_t i = 0; i < src.size(); ++i) {
        const double value = (static_cast<double>(src[i]) - c.mean) * c.scale;
        const double decoded = (static_cast<double>(dst[i]) - r.encoding.offset) * r.encoding.step;
        worst = std::max(worst, std::fabs(decoded - value));
      }
      // Half a step is the rounding error of a perfect encoder. The copied case with mean 127.5
      // sits right on that limit, because its zero was moved by half a step, so the small extra
      // term is needed to absorb float error.
      EXPECT_LE(worst, 0.5 * r.encoding.step + 1e-5) << c.what;
    }
  }
}

TEST(SnpeInputPrep, PerChannelPathQuantisesTheImagesOwnRange) {
  const int32_t h = 11, w = 13;  // rows of 39 bytes: whole blocks and a tail
  const std::vector<uint8_t> src = Pixels(h * w * 3, 7);
  std::vector<uint8_t> dst(src.size(), 0);
  const float mean[3] = {0.0f, 10.0f, 10.0f};
  const float scale[3] = {1.0f, 1.0f, 1.0f};
  const SnpePrepResult r =
      LVNet::SnpePreparePerChannel(Dense(src.data(), dst.data(), h, w, 3, 3), mean, scale);
  ASSERT_EQ(r.path, SnpePrepPath::kQuantised);
  // Channel 0 reaches 0 and 255 (the first two bytes), the others fall by 10: [-10, 255].
  float mn = 1e30f, mx = -1e30f;
  // Recomputes the range from the pixels themselves, over all three channels together, since they
  // share one encoding. The arithmetic stays in float because the step is compared for exact
  // equality below; doubles could differ in the last bits.
  for (size_t i = 0; i < src.size(); ++i) {
    const float v = (static_cast<float>(src[i]) - mean[i % 3]) * scale[i % 3];
    mn = std::min(mn, v);
    mx = std::max(mx, v);
  }
  const LVNet::SnpeRangeEncoding expected = SnpeEncodeRange(mn, mx);
  EXPECT_EQ(r.encoding.offset, expected.offset);
  EXPECT_EQ(r.encoding.step, expected.step);
  int mismatches = 0;
  double worst = 0.0;
  // Two separate checks on each byte: equality with the reference formula, and closeness of its
  // decoded value to the normalised pixel. The second would also notice an encoding that does not
  // belong to the written bytes.
  for (size_t i = 0; i < src.size(); ++i) {
    const int k = static_cast<int>(i % 3);
    mismatches += dst[i] != ReferenceQuantise(src[i], mean[k], scale[k],
                                              static_cast<float>(r.encoding.lo),
                                              static_cast<float>(r.encoding.range));
    const double value = (static_cast<double>(src[i]) - mean[k]) * scale[k];
    worst = std::max(worst, std::fabs((dst[i] - static_cast<double>(r.encoding.offset)) *
                                          r.encoding.step - value));
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_LE(worst, 0.5 * r.encoding.step + 1e-4);
}

// Every byte value, on dense and on strided pixels (which take different kernels), for many
// means and scales: the written bytes are the formulas' exactly.
TEST(SnpeInputPrep, EveryByteValueFollowsTheFormulasOnEveryKernel) {
  std::vector<uint8_t> src(16 * 16 * 3);
  // Pixel p holds p, p + 85 and p + 170 modulo 256, so over the 256 pixels each channel meets
  // every byte value once. Pixel 200, for example, is 200, 29, 114.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i / 3 + 85 * (i % 3)) & 255);
  std::vector<uint8_t> wide(16 * 16 * 4);
  // Same pixels at a stride of four bytes. The fourth byte is left at 0 from the vector's
  // construction and takes no part in the comparison.
  for (size_t p = 0; p < 256; ++p) std::memcpy(&wide[p * 4], &src[p * 3], 3);
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // Keeps 24 bits, which a float holds exactly, so the result lies in [0, 1) and cannot round up
    // to 1.
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  int rescaled = 0, quantised = 0;
  for (int round = 0; round < 60; ++round) {
    // Means fall between -100 and 300, so some lie outside the byte range and push all values to
    // one side of zero, where the uniform path has to rescale. The added 0.01 keeps the scales
    // above zero, and so the division lo / scale[0] below is defined.
    const float mean[3] = {next() * 400.0f - 100.0f, next() * 400.0f - 100.0f,
                           next() * 400.0f - 100.0f};
    const float scale[3] = {(next() + 0.01f) / 64.0f, (next() + 0.01f) / 64.0f,
                            (next() + 0.01f) / 64.0f};
    for (int strided = 0; strided < 2; ++strided) {
      const int32_t pixel = strided ? 4 : 3;
      const uint8_t* in = strided ? wide.data() : src.data();
      std::vector<uint8_t> dst(16 * 16 * pixel, 0x77);
      const SnpePrepLayout layout = Dense(in, dst.data(), 16, 16, pixel, pixel);
      // Road 0 is the uniform path, which uses only the first mean and scale; road 1 is the
      // per-channel path. Both write to the same dst, so each result is compared before the next
      // road overwrites it.
      for (int road = 0; road < 2; ++road) {
        const SnpePrepResult r = road == 0 ? LVNet::SnpePrepareUniform(layout, mean[0], scale[0])
                                           : LVNet::SnpePreparePerChannel(layout, mean, scale);
        // Copied bytes do not go through the rescale formula, and an unwritten buffer has nothing
        // to compare.
        if (r.path == SnpePrepPath::kCopied || r.path == SnpePrepPath::kNothingWritten) continue;
        (road == 0 ? rescaled : quantised) += 1;
        const float lo = static_cast<float>(r.encoding.lo);
        const float range = static_cast<float>(r.encoding.range);
        const float e = -mean[0] - lo / scale[0];
        const float u = scale[0] * 255.0f / range;
        int mismatches = 0;
        for (int32_t p = 0; p < 256; ++p) {
          for (int32_t k = 0; k < 3; ++k) {
            const uint8_t byte = in[p * pixel + k];
            const uint8_t want = road == 0 ? ReferenceRescale(byte, e, u)
                                           : ReferenceQuantise(byte, mean[k], scale[k], lo, range);
            mismatches += dst[p * pixel + k] != want;
          }
        }
        EXPECT_EQ(mismatches, 0) << "round " << round << " road " << road << " strided "
                                 << strided;
      }
    }
  }
  // The skip above could otherwise let the test pass without comparing anything. Each road gets 60
  // rounds times 2 layouts, so 120 runs at most; over 100 must have quantised.
  EXPECT_GT(rescaled, 10);
  EXPECT_GT(quantised, 100);
}

TEST(SnpeInputPrep, PerChannelPathWritesNothingForAConstantImage) {
  // Every channel holds its mean: all values are 0.
  const float mean[3] = {0.0f, 10.0f, 10.0f};
  std::vector<uint8_t> src(4 * 4 * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(mean[i % 3]);
  std::vector<uint8_t> dst(src.size(), 0x33);
  const float scale[3] = {1.0f, 1.0f, 1.0f};
  const SnpePrepResult r =
      LVNet::SnpePreparePerChannel(Dense(src.data(), dst.data(), 4, 4, 3, 3), mean, scale);
  EXPECT_EQ(r.path, SnpePrepPath::kNothingWritten);
  // The encoding is filled in even when no byte is written. Here both ends are 0, so the range is
  // 0, below the smallest one accepted.
  EXPECT_LT(r.encoding.range, LVNet::kSnpeMinimumRange);
  EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 0x33));
}

// Pixel sizes that differ from three: only the channels both images have are written, with
// each image's own stride; exactly sized buffers, so the sanitizer sees any overrun.
TEST(SnpeInputPrep, BothPathsWriteOnlyTheChannelsTheInputHas) {
  struct Case {
    const char* what;
    int32_t srcChannels, dstChannels;
  };
  const std::vector<Case> cases = {
      {"gray into gray", 1, 1},
      {"two channels", 2, 2},
      {"RGBA into RGBA keeps the fourth byte", 4, 4},
      {"RGB into a two-channel input", 3, 2},
      {"gray into an RGB input", 1, 3},
  };
  ASSERT_FALSE(cases.empty());
  const int32_t h = 5, w = 6;
  const float uniformMean[3] = {127.5f, 127.5f, 127.5f};
  const float uniformScale[3] = {1.0f / 64.0f, 1.0f / 64.0f, 1.0f / 64.0f};
  const float channelMean[3] = {0.0f, 10.0f, 20.0f};
  const float channelScale[3] = {1.0f, 0.5f, 0.25f};
  for (const Case& c : cases) {
    const std::vector<uint8_t> src = Pixels(h * w * c.srcChannels, 3);
    // The expected channel count is worked out per case: RGB into a two-channel input writes 2,
    // and RGBA into RGBA writes 3.
    const int32_t written = std::min({c.srcChannels, c.dstChannels, 3});
    for (int road = 0; road < 2; ++road) {
      std::vector<uint8_t> dst(h * w * c.dstChannels, 0x5A);
      const SnpePrepLayout layout = Dense(src.data(), dst.data(), h, w, c.srcChannels, c.dstChannels);
      const SnpePrepResult r =
          road == 0 ? LVNet::SnpePrepareUniform(layout, uniformMean[0], uniformScale[0])
                    : LVNet::SnpePreparePerChannel(layout, channelMean, channelScale);
      // Without a written image the decoding below would compare fill bytes, so stop here.
      ASSERT_NE(r.path, SnpePrepPath::kNothingWritten) << c.what;
      const float* mean = road == 0 ? uniformMean : channelMean;
      const float* scale = road == 0 ? uniformScale : channelScale;
      for (int32_t p = 0; p < h * w; ++p) {
        for (int32_t k = 0; k < c.dstChannels; ++k) {
          const uint8_t got = dst[p * c.dstChannels + k];
          // Channels beyond the written ones must still hold the fill value. For gray into RGB
          // that means bytes 1 and 2 of every pixel, which also shows that the destination stride
          // is 3 and not 1.
          if (k >= written) {
            EXPECT_EQ(got, 0x5A) << c.what << " pixel " << p << " channel " << k;
            continue;
          }
          const double value = (src[p * c.srcChannels + k] - static_cast<double>(mean[k])) * scale[k];
          const double decoded = (got - static_cast<double>(r.encoding.offset)) * r.encoding.step;
          EXPECT_LE(std::fabs(decoded - value), 0.5 * r.encoding.step + 1e-4)
              << c.what << " road " << road << " pixel " << p << " channel " << k;
        }
      }
    }
  }
}

// A network batch of two: one source image fills both items, two source images one each, on
// every road.
TEST(SnpeInputPrep, EveryBatchItemIsWritten) {
  const int32_t h = 3, w = 4, n = 2;
  const std::vector<uint8_t> two = Pixels(n * h * w * 3, 5);
  const float perChannelMean[3] = {0.0f, 10.0f, 10.0f};
  const float perChannelScale[3] = {1.0f, 1.0f, 1.0f};
  for (bool perItem : {false, true}) {
    for (int road = 0; road < 3; ++road) {
      std::vector<uint8_t> dst(two.size(), 0);
      const SnpePrepLayout layout = Dense(two.data(), dst.data(), h, w, 3, 3, n, perItem);
      SnpePrepResult r;
      // The three roads reach three different paths. Mean 0 with scale 1 copies; mean -10 with
      // scale 0.01 puts all values between 0.1 and 2.65, above zero, and so rescales; differing
      // means quantise per channel.
      if (road == 0) r = LVNet::SnpePrepareUniform(layout, 0.0f, 1.0f);
      if (road == 1) r = LVNet::SnpePrepareUniform(layout, -10.0f, 0.01f);
      if (road == 2) r = LVNet::SnpePreparePerChannel(layout, perChannelMean, perChannelScale);
      ASSERT_NE(r.path, SnpePrepPath::kNothingWritten);
      const size_t image = static_cast<size_t>(h) * w * 3;
      std::vector<uint8_t> firstItem(dst.begin(), dst.begin() + image);
      std::vector<uint8_t> secondItem(dst.begin() + image, dst.end());
      // The source buffer holds two different images either way. With perItem the items must
      // differ; without it the second image must be ignored and the first written twice, which the
      // exact comparison below confirms for the copy road.
      if (perItem) {
        EXPECT_NE(firstItem, secondItem) << "road " << road;
      } else {
        EXPECT_EQ(firstItem, secondItem) << "road " << road;
      }
      if (road == 0) {
        const std::vector<uint8_t> expected =
            perItem ? two : [&] {
              std::vector<uint8_t> twice(two.begin(), two.begin() + image);
              twice.insert(twice.end(), two.begin(), two.begin() + image);
              return twice;
            }();
        EXPECT_EQ(dst, expected);
      }
    }
  }
}

// A source with padded rows is read row by row.
TEST(SnpeInputPrep, PaddedSourceRowsAreSkipped) {
  const int32_t h = 4, w = 5, pad = 3;
  // Rows take 18 bytes, 15 of pixels and 3 of 0xEE filler. Reading them as dense would carry
  // filler into the output and shift each later row.
  std::vector<uint8_t> padded(h * (w * 3 + pad), 0xEE);
  std::vector<uint8_t> dense(h * w * 3);
  const std::vector<uint8_t> pixels = Pixels(dense.size(), 9);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(&padded[y * (w * 3 + pad)], &pixels[y * w * 3], w * 3);
  }
  SnpePrepLayout layout = Dense(padded.data(), dense.data(), h, w, 3, 3);
  // Replaces the 15-byte row stride that Dense worked out. The image stride has to follow it, 72
  // bytes instead of 60.
  layout.srcRowBytes = w * 3 + pad;
  layout.srcImageBytes = layout.srcRowBytes * h;
  const float mean[3] = {0.0f, 10.0f, 10.0f};
  const float scale[3] = {1.0f, 1.0f, 1.0f};
  EXPECT_EQ(LVNet::SnpePrepareUniform(layout, 0.0f, 1.0f).path, SnpePrepPath::kCopied);
  EXPECT_EQ(dense, pixels);
  std::vector<uint8_t> fromDense(dense.size());
  // The same pixels without padding give the expected bytes, so padded and dense sources must
  // agree on the range as well as on the values. The second call reuses `dense` and overwrites the
  // copy compared above.
  LVNet::SnpePreparePerChannel(Dense(pixels.data(), fromDense.data(), h, w, 3, 3), mean, scale);
  LVNet::SnpePreparePerChannel(layout, mean, scale);
  EXPECT_EQ(dense, fromDense);
}

// ---- runs through the stand-in --------------------------------------------------------

using LVNet::Mat;
using LVNet::SnpeBackend;
using SnpeTest::Fixture;
using SnpeTest::InFreshProcess;

// Texts of the captured lines equal to `text`.
size_t CountTexts(const lvtest::LogCapture& log, const std::string& text) {
  size_t count = 0;
  // Compares the whole text, so a trailing line break counts: the range messages are looked up
  // with one, the warning codes without.
  for (const lvtest::LogEntry& entry : log.Entries()) count += entry.text == text ? 1 : 0;
  return count;
}

// Tests of this fixture put their bodies in InFreshProcess because they depend on process-wide
// state. The execution count of exactly 2 for the constant image and the once-per-process warnings
// would both be upset by earlier runs.
class SnpeBackendRun : public ::testing::Test {
 protected:
  void SetUp() override { SnpeTest::UseFreshProcesses(); }
};

// An 8-bit image of the format holding the bytes, rows dense.
Mat ImageOf(int32_t rows, int32_t cols, LVNet::MatFormat format, const std::vector<uint8_t>& bytes,
            int32_t batch = 1) {
  Mat mat(batch, rows, cols, format, LVNet::MEM_CPU);
  const int32_t pixel = LVNet::MatChannelCount(format);
  const size_t rowBytes = static_cast<size_t>(cols) * pixel;
  // Reports the problem and returns the Mat unfilled. ADD_FAILURE does not end the test, so the
  // caller carries on, but the test fails.
  if (mat.empty() || bytes.size() != rowBytes * rows * batch) {
    ADD_FAILURE() << "image of " << bytes.size() << " bytes";
    return mat;
  }
  for (int32_t n = 0; n < batch; ++n) {
    for (int32_t y = 0; y < rows; ++y) {
      // Copies row by row because the Mat has its own strides, which need not equal the dense row
      // size. Here rows().step is the distance between batch images and cols().step the distance
      // between rows. In an 8 x 8 RGB image, row 2 of the first item comes from byte 48.
      std::memcpy(mat.data() + n * mat.rows().step + y * mat.cols().step,
                  &bytes[(static_cast<size_t>(n) * rows + y) * rowBytes], rowBytes);
    }
  }
  return mat;
}

// What the stand-in's last execution read from an input: the bytes of its user buffer and
// their dequantised values with the encoding the buffer had then.
struct FedInput {
  std::vector<uint8_t> bytes;
  std::vector<float> values;
  uint64_t offset = 0;
  float step = 0.0f;
};

FedInput LastFed(const char* name) {
  FedInput fed;
  // RTLD_NOLOAD yields a handle only if the library is already in the process. The questions
  // therefore go to the very instance the backend ran on, with its recorded state, and not to a
  // newly loaded one.
  void* library = dlopen("./libSNPE.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) {
    ADD_FAILURE() << "the stand-in is not loaded";
    return fed;
  }
  const auto lastInput = reinterpret_cast<LvSnpeStandInLastInputFn>(
      dlsym(library, LV_SNPE_STANDIN_LAST_INPUT_ENTRY));
  // Gives back only the reference taken by the dlopen above. The earlier load keeps the library
  // mapped, so lastInput can still be called.
  dlclose(library);
  const LvStandInControl* control = SnpeTest::Control();
  if (lastInput == nullptr || control == nullptr) {
    ADD_FAILURE() << "the stand-in has no echo entries";
    return fed;
  }
  const float* values = nullptr;
  size_t count = 0;
  EXPECT_EQ(lastInput(name, &values, &count, &fed.offset, &fed.step), 0) << name;
  if (values != nullptr) fed.values.assign(values, values + count);
  for (size_t i = 0; i < control->boundCount(); ++i) {
    LvStandInBoundBuffer buffer{};
    // Outputs are skipped even if their name matches. If no input has the name, bytes stays empty.
    if (control->bound(i, &buffer) == 0 && buffer.isOutput == 0 && buffer.name != nullptr &&
        std::string(buffer.name) == name) {
      const uint8_t* data = static_cast<const uint8_t*>(buffer.data);
      fed.bytes.assign(data, data + buffer.size);
    }
  }
  return fed;
}

std::unique_ptr<SnpeBackend> LoadedBackend(const std::string& fixture) {
  auto backend = std::make_unique<SnpeBackend>(SnpeTest::SnpeConfig(0));
  // EXPECT is used because googletest's ASSERT macros cannot return from a function with a result.
  // After a failed load or initialisation the backend is still handed back, and the test is
  // already marked as failed.
  EXPECT_EQ(backend->LoadModel(Fixture(fixture).c_str()), 0) << fixture;
  EXPECT_EQ(backend->InitWithSize(0, 0), 0) << fixture;
  return backend;
}

// What one run must produce. When step is 0 the offset given here is ignored and both are computed
// from the image in the test; copied tells whether the network must see the pixel bytes unchanged.
struct RunCase {
  const char* what;
  float mean[3];
  float scale[3];
  uint64_t offset;
  float step;  // 0: the encoding of the image's own range
  bool copied;
};

// Every case runs on one backend in turn, so each run must set its own encoding; what the
// network read, dequantised, is the float-normalised image within half an input step.
TEST_F(SnpeBackendRun, EachRunEncodesItsInputAndTheNetworkReadsTheNormalisedImage) {
  InFreshProcess(SnpeTest::kMajor2, [] {
    const std::vector<RunCase> cases = {
        {"mean 0, scale 1", {0, 0, 0}, {1, 1, 1}, 0, 1.0f, true},
        {"mean 127.5, scale 1/127.5", {127.5f, 127.5f, 127.5f},
         {1 / 127.5f, 1 / 127.5f, 1 / 127.5f}, 128, 2.0f / 255.0f, true},
        {"scale 0.5", {0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, 0.5f, true},
        {"mean -32 (rescaled)", {-32, -32, -32}, {1 / 128.0f, 1 / 128.0f, 1 / 128.0f}, 0,
         static_cast<float>(287.0 / 128.0 / 255.0), false},
        {"mean (0, 10, 10) (per channel)", {0, 10, 10}, {1, 1, 1}, 0, 0.0f, false},
        {"mean 0, scale 1 again", {0, 0, 0}, {1, 1, 1}, 0, 1.0f, true},
    };
    ASSERT_FALSE(cases.empty());
    std::unique_ptr<SnpeBackend> backend = LoadedBackend("snpe/echo_rgb8.dlc");
    ASSERT_EQ(backend->GetInputHeight(), 8);
    const std::vector<uint8_t> pixels = Pixels(8 * 8 * 3, 11);
    const Mat image = ImageOf(8, 8, LVNet::MAT_RGB, pixels);
    for (const RunCase& c : cases) {
      ASSERT_EQ(backend->RunMat(image, c.mean, c.scale), 0) << c.what;
      const FedInput fed = LastFed("input");
      ASSERT_EQ(fed.values.size(), pixels.size()) << c.what;
      LVNet::SnpeRangeEncoding expected;
      expected.offset = c.offset;
      expected.step = c.step;
      // The per-channel case has no fixed encoding, so it is derived from the pixels as the
      // backend should see them. The check that mn is below zero makes sure this case needs a
      // non-zero offset and so differs from the first one.
      if (c.step == 0.0f) {
        float mn = 1e30f, mx = -1e30f;
        for (size_t i = 0; i < pixels.size(); ++i) {
          const float v = (pixels[i] - c.mean[i % 3]) * c.scale[i % 3];
          mn = std::min(mn, v);
          mx = std::max(mx, v);
        }
        expected = SnpeEncodeRange(mn, mx);
        EXPECT_LT(mn, 0.0f) << c.what;
      }
      EXPECT_EQ(fed.offset, expected.offset) << c.what;
      EXPECT_NEAR(fed.step, expected.step, 1e-6f) << c.what;
      if (c.copied) {
        EXPECT_EQ(fed.bytes, pixels) << c.what;
      } else {
        EXPECT_NE(fed.bytes, pixels) << c.what;
      }
      // Compares against the values the runtime decoded, so a right buffer with an encoding left
      // over from the previous case would fail here.
      double worst = 0.0;
      for (size_t i = 0; i < pixels.size(); ++i) {
        const double value = (pixels[i] - static_cast<double>(c.mean[i % 3])) * c.scale[i % 3];
        worst = std::max(worst, std::fabs(fed.values[i] - value));
      }
      EXPECT_LE(worst, 0.5 * fed.step + 1e-5) << c.what;
    }
    // The per-channel encoding follows the data: a darker image gets a narrower range.
    const float mean[3] = {0, 10, 10};
    const float scale[3] = {1, 1, 1};
    std::vector<uint8_t> dark(pixels.size());
    // Maps byte 0 to 20 and byte 255 to 63 + 20 = 83, so after subtracting the means the values
    // lie between 10 and 83. The range is stretched down to zero, which makes the step 83/255,
    // about 0.33, whatever the exact minimum is.
    for (size_t i = 0; i < dark.size(); ++i) dark[i] = pixels[i] / 4 + 20;
    ASSERT_EQ(backend->RunMat(ImageOf(8, 8, LVNet::MAT_RGB, dark), mean, scale), 0);
    const FedInput fed = LastFed("input");
    EXPECT_NEAR(fed.step, static_cast<float>(SnpeEncodeRange(10.0f, 83.0f).step), 1e-6f);
    // The counters belong to the backend and cover the loop plus the dark image, seven runs.
    EXPECT_EQ(backend->preprocessCount, static_cast<int64_t>(cases.size()) + 1);
    EXPECT_EQ(backend->inferCount, static_cast<int64_t>(cases.size()) + 1);
  });
}

TEST_F(SnpeBackendRun, OneChannelInputsGetOneChannel) {
  InFreshProcess(SnpeTest::kMajor2, [] {
    for (const char* fixture : {"snpe/echo_gray8.dlc", "snpe/echo_gray8_scrambled.dlc"}) {
      std::unique_ptr<SnpeBackend> backend = LoadedBackend(fixture);
      ASSERT_EQ(backend->GetInputChannels(), 1);
      const std::vector<uint8_t> pixels = Pixels(8 * 8, 4);
      const Mat image = ImageOf(8, 8, LVNet::MAT_GRAY, pixels);
      const float uniformMean[3] = {0, 0, 0};
      const float uniformScale[3] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
      ASSERT_EQ(backend->RunMat(image, uniformMean, uniformScale), 0) << fixture;
      EXPECT_EQ(LastFed("input").bytes, pixels) << fixture;
      // The three entries differ, so the mean and scale are no longer uniform, yet only entry 0
      // may affect a gray image: byte 84 must be read as (84 - 20) / 64 = 1.
      const float mean[3] = {20, 0, 0};
      const float scale[3] = {1 / 64.0f, 1, 1};
      ASSERT_EQ(backend->RunMat(image, mean, scale), 0) << fixture;
      const FedInput fed = LastFed("input");
      ASSERT_EQ(fed.values.size(), pixels.size()) << fixture;
      for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_NEAR(fed.values[i], (pixels[i] - 20.0f) / 64.0f, 0.5f * fed.step + 1e-5f) << i;
      }
    }
  });
}

TEST_F(SnpeBackendRun, AConstantImageKeepsThePreviousInputWithBothRangeMessages) {
  InFreshProcess(SnpeTest::kMajor2, [] {
    std::unique_ptr<SnpeBackend> backend = LoadedBackend("snpe/echo_rgb8.dlc");
    const float mean[3] = {0, 10, 10};
    const float scale[3] = {1, 1, 1};
    const std::vector<uint8_t> pixels = Pixels(8 * 8 * 3, 2);
    ASSERT_EQ(backend->RunMat(ImageOf(8, 8, LVNet::MAT_RGB, pixels), mean, scale), 0);
    const std::vector<uint8_t> before = LastFed("input").bytes;
    // Every channel holds its mean: all values 0.
    std::vector<uint8_t> flat(pixels.size());
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(mean[i % 3]);
    // The capture starts after the first run, so the messages counted below come from the constant
    // image alone.
    lvtest::LogCapture log;
    // The run reports success and still executes, which makes two executions in this process. The
    // input buffer is not rewritten, so the network reads the first image's bytes again.
    EXPECT_EQ(backend->RunMat(ImageOf(8, 8, LVNet::MAT_RGB, flat), mean, scale), 0);
    EXPECT_EQ(CountTexts(log, "Expect the encoding range to be larger than 0.010000\n"), 1u);
    EXPECT_EQ(CountTexts(log, "Got: 0.000000\n"), 1u);
    EXPECT_EQ(SnpeTest::CallCount("Snpe_SNPE_ExecuteUserBuffers"), 2u);
    EXPECT_EQ(LastFed("input").bytes, before);
  });
}

struct AdaptCase {
  const char* what;
  const char* fixture;
  int32_t rows, cols;
  LVNet::MatFormat format;
  int warning;
};

// Each adaptation of the image is logged once per process, however often it happens.
TEST_F(SnpeBackendRun, SizeAndFormatAdaptationsWarnOncePerProcess) {
  InFreshProcess(SnpeTest::kMajor2, [] {
    // Each case has a warning code of its own. As a code is logged once per process and all cases
    // share this one, two cases with the same code could not both count 1.
    const std::vector<AdaptCase> cases = {
        {"resized", "snpe/echo_rgb8.dlc", 16, 12, LVNet::MAT_RGB, -1000000},
        {"to three channels", "snpe/echo_rgb8.dlc", 8, 8, LVNet::MAT_RGBA, -1000003},
        {"to one channel", "snpe/echo_gray8.dlc", 8, 8, LVNet::MAT_RGB, -1000001},
    };
    ASSERT_FALSE(cases.empty());
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1, 1, 1};
    for (const AdaptCase& c : cases) {
      std::unique_ptr<SnpeBackend> backend = LoadedBackend(c.fixture);
      const int32_t pixel = LVNet::MatChannelCount(c.format);
      const Mat image = ImageOf(c.rows, c.cols, c.format, Pixels(c.rows * c.cols * pixel, 6));
      lvtest::LogCapture log;
      for (int run = 0; run < 3; ++run) EXPECT_EQ(backend->RunMat(image, mean, scale), 0) << c.what;
      // A second backend on the same model must stay silent, because the warning is remembered for
      // the process and not for each backend.
      std::unique_ptr<SnpeBackend> second = LoadedBackend(c.fixture);
      EXPECT_EQ(second->RunMat(image, mean, scale), 0) << c.what;
      const std::string text = "Warning code: " + std::to_string(c.warning);
      EXPECT_EQ(CountTexts(log, text), 1u) << c.what;
      // The network is fed its own input size whatever the image was: the 16 x 12 RGB image has
      // 576 bytes, but an 8 x 8 RGB input takes 192.
      EXPECT_EQ(LastFed("input").bytes.size(), static_cast<size_t>(backend->GetInputHeight()) *
                                                   backend->GetInputWidth() *
                                                   backend->GetInputChannels())
          << c.what;
    }
  });
}

TEST_F(SnpeBackendRun, OutputNamesAndTheTensorOfASinglePixelOutput) {
  InFreshProcess(SnpeTest::kMajor2, [] {
    std::unique_ptr<SnpeBackend> backend = LoadedBackend("snpe/out10.dlc");
    ASSERT_EQ(backend->GetOutputCount(), 1);
    EXPECT_STREQ(backend->GetOutputName(0), "output");
    // An index outside the list gives an empty string, not a null pointer, so the result can be
    // compared or printed directly.
    EXPECT_STREQ(backend->GetOutputName(1), "");
    EXPECT_STREQ(backend->GetOutputName(-1), "");
    const std::vector<uint8_t> pixels = Pixels(8 * 8 * 3, 8);
    const float mean[3] = {127.5f, 127.5f, 127.5f};
    const float scale[3] = {1 / 127.5f, 1 / 127.5f, 1 / 127.5f};
    ASSERT_EQ(backend->RunMat(ImageOf(8, 8, LVNet::MAT_RGB, pixels), mean, scale), 0);
    // Starting at -1 shows up a read that leaves them unset, since the dequantised values below
    // would then be wrong.
    float offset = -1.0f, step = -1.0f;
    const Mat raw = backend->GetOutputMat(nullptr, &offset, &step);
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.channelDim().count, 10);
    // The lookup gets the same offset and step variables that the loop below relies on, so an
    // unknown name must leave them as the successful read set them.
    EXPECT_TRUE(backend->GetOutputMat("no such output", &offset, &step).empty());
    EXPECT_TRUE(backend->GetOutputTensor("no such output").empty());
    const LVNet::Tensor tensor = backend->GetOutputTensor("");
    ASSERT_FALSE(tensor.empty());
    // This output has one pixel of ten channels, and its tensor carries the ten values in the last
    // dimension. The convolution output further down is laid out as channels, rows, columns
    // instead.
    EXPECT_EQ((std::vector<int32_t>{tensor.dim(0), tensor.dim(1), tensor.dim(2), tensor.dim(3)}),
              (std::vector<int32_t>{1, 1, 1, 10}));
    for (int i = 0; i < 10; ++i) {
      EXPECT_FLOAT_EQ(tensor.data()[i], step * (raw.data()[i] - offset)) << i;
    }
    // The network's own output for what it read, within one output step.
    cv::dnn::Net net = cv::dnn::readNetFromONNX(Fixture("snpe/out10.onnx"));
    // The reference network is given what the runtime read, not the original pixels. Input
    // rounding is thereby left out, and the remaining difference belongs to the output.
    const FedInput fed = LastFed("input");
    ASSERT_EQ(fed.values.size(), pixels.size());
    const int dims[4] = {1, 8, 8, 3};
    // This cv::Mat only wraps the vector's memory and does not copy it, so `fed` has to stay alive
    // and unchanged while the blob is in use. The const_cast is there because the constructor
    // takes a plain void pointer.
    cv::Mat blob(4, dims, CV_32F, const_cast<float*>(fed.values.data()));
    net.setInput(blob);
    const cv::Mat reference = net.forward();
    ASSERT_EQ(reference.total(), 10u);
    for (int i = 0; i < 10; ++i) {
      EXPECT_NEAR(tensor.data()[i], reference.ptr<float>()[i], step * 1.0f + 1e-5f) << i;
    }
    // Four reads were made, but the two with an unknown name are not counted.
    EXPECT_EQ(backend->outputCount, 2);  // one Mat and one tensor read
  });
}

// A seeded convolution fed an image whose encoding is exact (mean 128, scale 1/128: the bytes
// are copied and stand for their values exactly) against cv::dnn on the same floats.
TEST_F(SnpeBackendRun, ASeededConvolutionMatchesTheFloatNetworkWithinAnOutputStep) {
  InFreshProcess(SnpeTest::kMajor2, [] {
    for (const char* fixture : {"snpe/conv_rgb16.dlc", "snpe/conv_rgb16_scrambled.dlc"}) {
      std::unique_ptr<SnpeBackend> backend = LoadedBackend(fixture);
      const std::vector<uint8_t> pixels = Pixels(16 * 16 * 3, 21);
      // Bytes 0 to 255 become -1 to 127/128, so the step is 1/128 and zero falls exactly on byte
      // 128. No rounding is needed, and the floats computed below are exactly what the network
      // reads.
      const float mean[3] = {128, 128, 128};
      const float scale[3] = {1 / 128.0f, 1 / 128.0f, 1 / 128.0f};
      ASSERT_EQ(backend->RunMat(ImageOf(16, 16, LVNet::MAT_RGB, pixels), mean, scale), 0);
      EXPECT_EQ(LastFed("input").bytes, pixels);
      std::vector<float> input(pixels.size());
      for (size_t i = 0; i < input.size(); ++i) input[i] = (pixels[i] - 128.0f) / 128.0f;
      cv::dnn::Net net = cv::dnn::readNetFromONNX(Fixture("snpe/conv_rgb16.onnx"));
      const int dims[4] = {1, 16, 16, 3};
      net.setInput(cv::Mat(4, dims, CV_32F, input.data()));
      const cv::Mat reference = net.forward();  // NHWC, 1 x 16 x 16 x 4
      ASSERT_EQ(reference.total(), 16u * 16u * 4u);
      float offset = 0.0f, step = 0.0f;
      const Mat raw = backend->GetOutputMat("output", &offset, &step);
      ASSERT_FALSE(raw.empty());
      ASSERT_GT(step, 0.0f);
      const LVNet::Tensor tensor = backend->GetOutputTensor("output");
      ASSERT_EQ((std::vector<int32_t>{tensor.dim(0), tensor.dim(1), tensor.dim(2), tensor.dim(3)}),
                (std::vector<int32_t>{1, 4, 16, 16}));
      double worst = 0.0;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          for (int c = 0; c < 4; ++c) {
            // The reference stores channels together per pixel, while the tensor stores whole
            // planes. For y = 1, x = 2, c = 3 the first index is (16 + 2) * 4 + 3 = 75 and the
            // second is (48 + 1) * 16 + 2 = 786.
            const float expected = reference.ptr<float>()[(y * 16 + x) * 4 + c];
            const float planar = tensor.data()[(c * 16 + y) * 16 + x];
            worst = std::max(worst, static_cast<double>(std::fabs(planar - expected)));
          }
        }
      }
      EXPECT_LE(worst, step + 1e-5) << fixture;
    }
  });
}

TEST_F(SnpeBackendRun, AsynchronousRunsShowTheirOutcomeAtWait) {
  InFreshProcess(SnpeTest::kMajor2, [] {
    std::unique_ptr<SnpeBackend> backend = LoadedBackend("snpe/echo_rgb8.dlc");
    const LvStandInControl* control = SnpeTest::Control();
    ASSERT_NE(control, nullptr);
    const Mat image = ImageOf(8, 8, LVNet::MAT_RGB, Pixels(8 * 8 * 3, 1));
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1, 1, 1};
    const uint64_t before = SnpeTest::CallCount("Snpe_SNPE_ExecuteUserBuffers");
    // A slow execution: the call returns before it ends, Wait collects it.
    control->setExecutionDelayMs(100);
    EXPECT_EQ(backend->InferMatAsync(image, mean, scale, false), 0);
    // A second asynchronous run waits for the first rather than sharing its buffers.
    EXPECT_EQ(backend->InferMatAsync(image, mean, scale, false), 0);
    EXPECT_EQ(backend->Wait(), 0);
    // Two more executions than before show that the second request was queued behind the first,
    // not dropped or merged.
    EXPECT_EQ(SnpeTest::CallCount("Snpe_SNPE_ExecuteUserBuffers"), before + 2);
    control->setExecutionDelayMs(0);

    // The failure stays in force for both runs that follow, until reset. A synchronous run returns
    // the execution error itself; an asynchronous one starts successfully and reports a different
    // code from Wait.
    control->failEntry("Snpe_SNPE_ExecuteUserBuffers", 1, 0);
    EXPECT_EQ(backend->RunMat(image, mean, scale), SnpeBackend::kErrorExecute);
    EXPECT_EQ(backend->InferMatAsync(image, mean, scale, false), 0);
    EXPECT_EQ(backend->Wait(), SnpeBackend::kErrorRunFailed);
    // Wait does not use up the result: asking again without a new run gives the same answer.
    EXPECT_EQ(backend->Wait(), SnpeBackend::kErrorRunFailed);
    control->reset();
    // A new asynchronous run starts with a clean slate.
    EXPECT_EQ(backend->InferMatAsync(image, mean, scale, false), 0);
    EXPECT_EQ(backend->Wait(), 0);
    EXPECT_EQ(backend->Wait(), 0);
  });
}

TEST_F(SnpeBackendRun, RunsWithoutAFirstInputBufferFailCleanly) {
  InFreshProcess(SnpeTest::kMajor2, [] {
    const Mat image = ImageOf(8, 8, LVNet::MAT_RGB, Pixels(8 * 8 * 3, 1));
    const float mean[3] = {0, 0, 0};
    const float scale[3] = {1, 1, 1};
    // No model is loaded, so the run is refused and the getters return their empty results: a
    // count of 0, an empty name and an empty tensor.
    SnpeBackend fresh(SnpeTest::SnpeConfig(0));
    EXPECT_EQ(fresh.RunMat(image, mean, scale), SnpeBackend::kErrorBuffer);
    EXPECT_EQ(fresh.GetOutputCount(), 0);
    EXPECT_STREQ(fresh.GetOutputName(0), "");
    EXPECT_TRUE(fresh.GetOutputTensor(nullptr).empty());

    SnpeBackend bound(SnpeTest::SnpeConfig(0));
    ASSERT_EQ(bound.LoadModel(Fixture("snpe/echo_two_inputs.dlc").c_str()), 0);
    // Inputs are bound directly, without InitWithSize, and for this two-input model that does not
    // make a run possible.
    ASSERT_EQ(bound.BindInputs(), 0);
    const uint64_t executions = SnpeTest::CallCount("Snpe_SNPE_ExecuteUserBuffers");
    EXPECT_EQ(bound.RunMat(image, mean, scale), SnpeBackend::kErrorBuffer);
    // The asynchronous call refuses at once through its return value. No run was started, so Wait
    // has no failure to report and returns 0, and the execution count stays the same.
    EXPECT_EQ(bound.InferMatAsync(image, mean, scale, false), SnpeBackend::kErrorBuffer);
    EXPECT_EQ(bound.Wait(), 0);
    EXPECT_EQ(SnpeTest::CallCount("Snpe_SNPE_ExecuteUserBuffers"), executions);

    std::unique_ptr<SnpeBackend> backend = LoadedBackend("snpe/echo_rgb8.dlc");
    // This backend is fully set up, so the error comes from the empty image alone.
    EXPECT_EQ(backend->RunMat(Mat(), mean, scale), -1013);
  });
}

}  // namespace
