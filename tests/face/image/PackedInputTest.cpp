/*
 * Checks the two writers that pack an image into four floats or eight half floats per pixel, with
 * B, G and R first and zeros behind them. PixelOf reduces a source pixel to B, G, R, going through
 * YuvToBgr for the NV formats, and the two reference builders lay those pixels out row by row,
 * scaled when factors are given. The writers fill buffers from Guarded, which end in one extra
 * sentinel group; the comparisons work bit for bit and then look at that group. Further tests pin
 * hand-worked pixels, the extent written, refused formats with their log lines, and inputs lacking
 * pixels or output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "face/image/ImageOpsTestUtil.h"
#include "face/image/PackedInput.h"
#include "support/LogCapture.h"

namespace {

using lvtest::At;

int Clamp8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Channels as int, in the order in which the writers emit them and the factors are indexed.
struct Bgr {
  int b, g, r;
};

// Full-range BT.601 with 6 fraction bits, chroma of the pixel's 2 x 2 block.
Bgr YuvToBgr(int Y, int U, int V) {
  // 4194240 is 64 x 65535, so the shift leaves 64 Y - 1 for Y above 0, and 0 for Y = 0. The
  // largest product, 255 x 4194240 = 1069531200, still fits a 32-bit int. With neutral chroma, Y =
  // 255 ends as (16319 + 32) >> 6 = 255.
  const int y1 = (Y * 4194240) >> 16;
  U -= 128;
  V -= 128;
  // The 32 rounds before the shift, and negative sums are clamped to 0. With Y = 0, U = 255 and V
  // = 128, blue is (113 * 127 + 32) >> 6 = 224 and green is (-2794 + 32) >> 6, below 0, hence 0.
  return {Clamp8((y1 + 113 * U + 32) >> 6), Clamp8((y1 - 22 * U - 46 * V + 32) >> 6),
          Clamp8((y1 + 90 * V + 32) >> 6)};
}

// Formats without a case of their own are read as a luma plane plus interleaved chroma pairs, so
// the three-plane formats I420 and I444 must not be passed in.
Bgr PixelOf(const LVAI::Image& s, int x, int y) {
  switch (s.format) {
    case LVAI::GRAY: {
      const int v = At(s.plane0, s.stride0, x, y);
      return {v, v, v};
    }
    case LVAI::BGR:
    case LVAI::BGRA: {
      const int n = lvtest::BytesOf(s.format);
      return {At(s.plane0, s.stride0, x, y, n, 0), At(s.plane0, s.stride0, x, y, n, 1),
              At(s.plane0, s.stride0, x, y, n, 2)};
    }
    case LVAI::RGB:
    case LVAI::RGBA: {
      const int n = lvtest::BytesOf(s.format);
      return {At(s.plane0, s.stride0, x, y, n, 2), At(s.plane0, s.stride0, x, y, n, 1),
              At(s.plane0, s.stride0, x, y, n, 0)};
    }
    default: {
      // Pixels (2, 4) to (3, 5) share the pair at column 1, row 2. NV12 stores U first and NV21
      // stores V first, so the two bytes trade places in the call below.
      const int first = At(s.plane1, s.stride1, x / 2, y / 2, 2, 0);
      const int second = At(s.plane1, s.stride1, x / 2, y / 2, 2, 1);
      const bool nv12 = s.format == LVAI::NV12;
      return YuvToBgr(At(s.plane0, s.stride0, x, y), nv12 ? first : second, nv12 ? second : first);
    }
  }
}

// Binary16 bits of a non-negative value below 65520, rounded to nearest with ties to even.
uint16_t HalfOf(double v) {
  // log2 of zero is minus infinity, which has no int value, so zero has to leave first.
  if (v == 0.0) return 0;
  int e = static_cast<int>(std::floor(std::log2(v)));
  // Below 2^-14 a half has no implicit leading bit and counts steps of 2^-24. A value that rounds
  // up to 1024 steps gives 0x0400, which already is the smallest normal half.
  if (e < -14) return static_cast<uint16_t>(std::nearbyint(std::ldexp(v, 24)));
  long m = std::lrint(std::ldexp(v, 10 - e));
  // Rounding can reach the next power of two. 255 times the half 0x1C04 is about 0.99998; with e =
  // -1 it scales to 2047.97 and rounds to 2048, so m becomes 1024 and e becomes 0. The result is
  // 0x3C00, which is 1.0.
  if (m == 2048) {
    m = 1024;
    ++e;
  }
  return static_cast<uint16_t>(((e + 15) << 10) | (m - 1024));
}

// Undoes HalfOf for finite, non-negative halves. For 0x1C04, e is 7 and m is 4, so the value is
// 1028 x 2^-18, about 0.0039215.
double ValueOfHalf(uint16_t h) {
  const int e = (h >> 10) & 31, m = h & 1023;
  return e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25);
}

constexpr float kInv255 = 1.0f / 255.0f;

// Rows follow each other without a gap, whatever the source stride. A null f means unscaled
// values; otherwise f holds the factors for B, G, R, and each product is a single-precision one
// that the writer has to match to the last bit.
std::vector<float> C4Reference(const LVAI::Image& s, const float* f) {
  std::vector<float> out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const Bgr p = PixelOf(s, x, y);
      out.push_back(f ? static_cast<float>(p.b) * f[0] : static_cast<float>(p.b));
      out.push_back(f ? static_cast<float>(p.g) * f[1] : static_cast<float>(p.g));
      out.push_back(f ? static_cast<float>(p.r) * f[2] : static_cast<float>(p.r));
      out.push_back(0.0f);
    }
  }
  return out;
}

// Halves are held as raw 16-bit patterns. An 8-bit value times an 11-bit significand is exact in
// double, so HalfOf does the only rounding; a writer that rounds twice can differ in the last bit.
std::vector<uint16_t> C8Reference(const LVAI::Image& s, const LVAI::half* f) {
  std::vector<uint16_t> out;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const Bgr p = PixelOf(s, x, y);
      for (const auto& [v, c] : {std::pair<int, int>{p.b, 0}, {p.g, 1}, {p.r, 2}})
        out.push_back(f ? HalfOf(v * ValueOfHalf(f[c])) : HalfOf(v));
      for (int k = 0; k < 5; ++k) out.push_back(0);
    }
  }
  return out;
}

// One output group past the image stays as the sentinel.
template <typename T>
std::vector<T> Guarded(const LVAI::Image& s, int group, T sentinel) {
  return std::vector<T>(static_cast<size_t>(s.width) * s.height * group + group, sentinel);
}

// Compares representations, so 0 and -0 differ.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The size check comes first because both loops index actual by the size of expected. A mismatch
// ends the comparison at the first wrong float, before the guard group is looked at.
void ExpectC4(const std::vector<float>& expected, const std::vector<float>& actual,
              const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size() + 4) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (!SameBits(expected[i], actual[i])) {
      ADD_FAILURE() << what << ": float " << i << " is " << actual[i] << ", expected " << expected[i];
      return;
    }
  }
  for (size_t i = expected.size(); i < actual.size(); ++i)
    EXPECT_TRUE(std::isnan(actual[i])) << what << ": wrote past the image at " << i;
}

// The guard pattern 0xABCD has the sign bit set, which no pixel value times the non-negative
// factors used here can produce, so a stray write shows.
void ExpectC8(const std::vector<uint16_t>& expected, const std::vector<uint16_t>& actual,
              const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size() + 8) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i]) {
      ADD_FAILURE() << what << ": half " << i << " is 0x" << std::hex << actual[i]
                    << ", expected 0x" << expected[i];
      return;
    }
  }
  for (size_t i = expected.size(); i < actual.size(); ++i)
    EXPECT_EQ(actual[i], 0xABCD) << what << ": wrote past the image at " << i;
}

// The two reference tests multiply their expected counts by the eight entries here, so a new size
// means changing those counts as well.
const std::vector<lvtest::Size2>& WriterSizes() {
  // 65 and 130 columns cross the writers' column chunks; odd sizes end on a lone column and row.
  static const std::vector<lvtest::Size2> sizes = {{1, 1}, {2, 2}, {5, 1}, {7, 5}, {10, 3}, {33, 17}, {130, 3}, {65, 4}};
  return sizes;
}

TEST(PackedInput, Nc4hw4MatchesTheReferenceForEveryFormatSizeAndStride) {
  const std::vector<int> formats = {LVAI::GRAY, LVAI::NV12, LVAI::NV21, LVAI::BGR,
                                    LVAI::RGB,  LVAI::RGBA, LVAI::BGRA};
  // Three different factors, so that swapped channels give wrong products.
  const float factors[3] = {kInv255, 0.5f, 3.25f};
  // Bytes times finite factors cannot yield NaN, so it marks floats that were not written.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  int checked = 0;
  for (const int format : formats) {
    for (const lvtest::Size2 size : WriterSizes()) {
      for (const int pad : {0, 5}) {
        // With pad 0 the luma or packed rows lie back to back, while the NV chroma stride is still
        // one byte longer than its rows.
        const LVAI::Image src = lvtest::RandomImage(format, size.width, size.height,
                                                    static_cast<uint32_t>(format + size.width), pad);
        const std::string what = std::to_string(format) + " " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " pad " + std::to_string(pad);
        std::vector<float> plain = Guarded(src, 4, nan), scaled = Guarded(src, 4, nan);
        LVAI::cvtToFpNc4hw4(src, plain.data(), nullptr);
        LVAI::cvtToFpNc4hw4(src, scaled.data(), factors);
        ExpectC4(C4Reference(src, nullptr), plain, what);
        ExpectC4(C4Reference(src, factors), scaled, what + " with factors");
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 7 * 8 * 2);
}

// Three equal factors would hide a channel swap, so the second set has three different ones, about
// 0.333, 0.100 and 12.008.
TEST(PackedInput, Fp16Nc8hw8MatchesTheReferenceForEverySizeAndStride) {
  // 1/255 as the detectors pass it, and factors whose products need rounding.
  const std::vector<std::vector<LVAI::half>> factorSets = {{0x1C04, 0x1C04, 0x1C04}, {0x3555, 0x2E66, 0x4A01}};
  int checked = 0;
  for (const int format : {LVAI::NV12, LVAI::NV21}) {
    for (const lvtest::Size2 size : WriterSizes()) {
      for (const int pad : {0, 3}) {
        const LVAI::Image src = lvtest::RandomImage(format, size.width, size.height,
                                                    static_cast<uint32_t>(7 * format + size.height), pad);
        const std::string what = std::to_string(format) + " " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " pad " + std::to_string(pad);
        std::vector<uint16_t> plain = Guarded<uint16_t>(src, 8, 0xABCD);
        LVAI::cvtToFp16Nc8hw8(src, plain.data(), nullptr);
        ExpectC8(C8Reference(src, nullptr), plain, what);
        for (const auto& f : factorSets) {
          std::vector<uint16_t> scaled = Guarded<uint16_t>(src, 8, 0xABCD);
          LVAI::cvtToFp16Nc8hw8(src, scaled.data(), f.data());
          ExpectC8(C8Reference(src, f.data()), scaled, what + " with factors");
        }
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 2 * 8 * 2);
}

// A 2 x 2 NV image of one luma value and one chroma pair.
LVAI::Image Flat(int format, uint8_t y, uint8_t c0, uint8_t c1) {
  // The chroma bytes are stored in argument order: NV12 takes them as U, V and NV21 as V, U. Luma
  // rows are set one at a time through stride0, since the constructor picks the stride.
  LVAI::Image image(2, 2, format, 1);
  EXPECT_FALSE(image.empty());
  std::memset(image.plane0, y, 2);
  std::memset(image.plane0 + image.stride0, y, 2);
  image.plane1[0] = c0;
  image.plane1[1] = c1;
  return image;
}

// The expected numbers are literals that do not pass through PixelOf or HalfOf, so a mistake
// shared by the references and the writers would still show.
TEST(PackedInput, SinglePixelValues) {
  struct Case {
    std::string what;
    LVAI::Image src;
    bool factors;
    std::vector<float> first;  // the first pixel's four floats
  };
  LVAI::Image red(1, 1, LVAI::RGB, 1);
  red.plane0[0] = 255;
  red.plane0[1] = red.plane0[2] = 0;
  LVAI::Image gray(1, 1, LVAI::GRAY, 1);
  gray.plane0[0] = 51;
  const std::vector<Case> cases = {
      {"RGB red with 1/255", red, true, {0.0f, 0.0f, 1.0f, 0.0f}},
      {"GRAY 51", gray, false, {51.0f, 51.0f, 51.0f, 0.0f}},
      {"NV12 white", Flat(LVAI::NV12, 255, 128, 128), false, {255.0f, 255.0f, 255.0f, 0.0f}},
      {"NV12 U 255", Flat(LVAI::NV12, 0, 255, 128), false, {224.0f, 0.0f, 0.0f, 0.0f}},
      {"NV21 V 255", Flat(LVAI::NV21, 0, 255, 128), false, {0.0f, 0.0f, 179.0f, 0.0f}},
  };
  ASSERT_FALSE(cases.empty());
  const float inv255[3] = {kInv255, kInv255, kInv255};
  for (const Case& c : cases) {
    std::vector<float> out(16, -1.0f);
    LVAI::cvtToFpNc4hw4(c.src, out.data(), c.factors ? inv255 : nullptr);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), c.first) << c.what;
  }

  struct HalfCase {
    std::string what;
    LVAI::Image src;
    bool factors;
    std::vector<uint16_t> first;  // the first pixel's eight halves
  };
  // As a half, 255 is 2040 / 8: exponent field 22 and fraction 2040 - 1024 = 1016, together
  // 0x5BF8.
  const std::vector<HalfCase> halfCases = {
      {"white", Flat(LVAI::NV12, 255, 128, 128), false, {0x5BF8, 0x5BF8, 0x5BF8, 0, 0, 0, 0, 0}},
      {"white with 1/255", Flat(LVAI::NV12, 255, 128, 128), true, {0x3C00, 0x3C00, 0x3C00, 0, 0, 0, 0, 0}},
      {"NV12 U 255", Flat(LVAI::NV12, 0, 255, 128), false, {0x5B00, 0, 0, 0, 0, 0, 0, 0}},
      {"NV21 V 255", Flat(LVAI::NV21, 0, 255, 128), false, {0, 0, 0x5998, 0, 0, 0, 0, 0}},
  };
  ASSERT_FALSE(halfCases.empty());
  const LVAI::half h255[3] = {0x1C04, 0x1C04, 0x1C04};
  for (const HalfCase& c : halfCases) {
    std::vector<uint16_t> out(32, 0xFFFF);
    LVAI::cvtToFp16Nc8hw8(c.src, out.data(), c.factors ? h255 : nullptr);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + 8), c.first) << c.what;
    // The pixels of a flat image are alike, so the second group has to repeat the first, eight
    // halves further on.
    EXPECT_EQ(std::vector<uint16_t>(out.begin() + 8, out.begin() + 16), c.first) << c.what << ", second pixel";
  }
}

TEST(PackedInput, WritesExactlyWidthTimesHeightGroups) {
  // 5 x 1 gives 20 floats; 10 x 3 gives 240 halves.
  const LVAI::Image bgr = lvtest::RandomImage(LVAI::BGR, 5, 1, 3, 0);
  // A writer that rounded 5 columns up to 8 would touch 32 floats, still inside these 40, so the
  // excess is reported instead of running off the buffer.
  std::vector<float> floats(40, -7.0f);
  LVAI::cvtToFpNc4hw4(bgr, floats.data(), nullptr);
  // Float 19 is the fourth lane of the last pixel, so this also shows that the zero lane is
  // written.
  EXPECT_NE(floats[19], -7.0f);
  EXPECT_EQ(floats[20], -7.0f);
  for (size_t i = 20; i < floats.size(); ++i) EXPECT_EQ(floats[i], -7.0f) << i;

  const LVAI::Image nv = lvtest::RandomImage(LVAI::NV21, 10, 3, 4, 0);
  std::vector<uint16_t> halves(480, 0x7777);
  LVAI::cvtToFp16Nc8hw8(nv, halves.data(), nullptr);
  // Group 29 is the last of the 30. The filler 0x7777 reads as 30576, far above an unscaled pixel
  // value.
  EXPECT_NE(halves[8 * 29], 0x7777);
  for (size_t i = 240; i < halves.size(); ++i) EXPECT_EQ(halves[i], 0x7777) << i;
}

TEST(PackedInput, RefusedSourcesWriteNothingAndSaySo) {
  struct Case {
    int format;
    bool half;
    std::string message;
  };
  // Messages are compared letter for letter, spelling included, and carry the number of the
  // refused format.
  const std::vector<Case> cases = {
      {LVAI::I420, false, "Un impl warpToFP: 258"},
      {LVAI::I444, false, "Un impl warpToFP: 259"},
      {LVAI::I420, true, "unsupport convert pixelformat (258) to Fp16Nc8hw8"},
      {LVAI::BGR, true, "unsupport convert pixelformat (768) to Fp16Nc8hw8"},
      {LVAI::GRAY, true, "unsupport convert pixelformat (1) to Fp16Nc8hw8"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const LVAI::Image src = lvtest::RandomImage(c.format, 4, 2, 9);
    lvtest::LogCapture log;
    std::vector<float> floats(32, -3.0f);
    std::vector<uint16_t> halves(64, 0x1234);
    if (c.half) {
      LVAI::cvtToFp16Nc8hw8(src, halves.data(), nullptr);
    } else {
      LVAI::cvtToFpNc4hw4(src, floats.data(), nullptr);
    }
    // Both buffers are checked whichever writer ran, and each could hold the whole 4 x 2 result.
    EXPECT_EQ(floats, std::vector<float>(32, -3.0f)) << c.message;
    EXPECT_EQ(halves, std::vector<uint16_t>(64, 0x1234)) << c.message;
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u) << c.message;
    EXPECT_EQ(entries[0].text, c.message);
    EXPECT_EQ(entries[0].tag, "KelAI");
    EXPECT_EQ(entries[0].priority, 6);
  }
}

TEST(PackedInput, ImagesWithoutPixelsOrOutputWriteNothing) {
  lvtest::LogCapture log;
  std::vector<float> floats(8, -3.0f);
  std::vector<uint16_t> halves(16, 0x1234);
  LVAI::Image empty;
  LVAI::cvtToFpNc4hw4(empty, floats.data(), nullptr);
  LVAI::Image nv12 = lvtest::RandomImage(LVAI::NV12, 2, 2, 1);
  LVAI::cvtToFpNc4hw4(nv12, nullptr, nullptr);
  LVAI::cvtToFp16Nc8hw8(nv12, nullptr, nullptr);
  // The chroma plane missing.
  uint8_t luma[4] = {1, 2, 3, 4};
  LVAI::Image lumaOnly = LVAI::Image::Wrap(2, 2, LVAI::NV21, 1, luma, 2);
  // Wrapping luma alone may already give an empty image; the writers are tried only when it does
  // not.
  if (!lumaOnly.empty()) {
    LVAI::cvtToFpNc4hw4(lumaOnly, floats.data(), nullptr);
    LVAI::cvtToFp16Nc8hw8(lumaOnly, halves.data(), nullptr);
  }
  EXPECT_EQ(floats, std::vector<float>(8, -3.0f));
  EXPECT_EQ(halves, std::vector<uint16_t>(16, 0x1234));
}

}  // namespace
