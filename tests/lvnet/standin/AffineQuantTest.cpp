// Per-tensor affine quantisation of the stand-in runtimes, 8 and 16 bits.

#include "AffineQuant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using lv_standin::AffineEncoding;

TEST(LVNetStandInQuantTest, CodesRoundHalfAwayFromZeroAndClampToTheirWidth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    AffineEncoding encoding;
    std::vector<float> values;
    std::vector<uint32_t> codes;
  };
  const std::vector<Case> cases = {
      {"8 bits, offset 128, step 1/4",
       {128, 0.25f, 8},
       {0.0f, 0.125f, -0.125f, 0.124f, 1.0f, -32.0f, -40.0f, 31.75f, 40.0f, nan, inf, -inf},
       {128, 129, 127, 128, 132, 0, 0, 255, 255, 128, 255, 0}},
      {"8 bits, offset 0, step 1", {0, 1.0f, 8}, {2.5f, 3.5f, -0.5f, 254.5f}, {3, 4, 0, 255}},
      {"16 bits, offset 32768, step 1/256",
       {32768, 1.0f / 256.0f, 16},
       {0.0f, 1.0f, -1.0f, 127.99609375f, 200.0f, -200.0f, 0.001953125f},
       {32768, 33024, 32512, 65535, 65535, 0, 32769}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    const size_t width = static_cast<size_t>(c.encoding.bits / 8);
    ASSERT_EQ(lv_standin::CodeSize(c.encoding), width) << c.what;
    // The spare last byte keeps its 0xEE unless Quantize writes more than count * width bytes.
    std::vector<uint8_t> bytes(c.values.size() * width + 1, 0xEE);
    ASSERT_TRUE(lv_standin::Quantize(c.values.data(), c.values.size(), c.encoding, bytes.data()))
        << c.what;
    EXPECT_EQ(bytes.back(), 0xEE) << c.what << ": written past the codes";
    for (size_t i = 0; i < c.codes.size(); ++i) {
      // Codes of 16 bits are stored low byte first; << binds tighter than |, so bytes 0x00 0x81
      // read as 0x8100 = 33024, the code of 1.0 at step 1/256.
      const uint32_t code = width == 1 ? bytes[i] : bytes[2 * i] | bytes[2 * i + 1] << 8;
      EXPECT_EQ(code, c.codes[i]) << c.what << " value " << c.values[i];
    }
    std::vector<float> back(c.codes.size(), -1.0f);
    ASSERT_TRUE(lv_standin::Dequantize(bytes.data(), back.size(), c.encoding, back.data()));
    for (size_t i = 0; i < back.size(); ++i) {
      // The way back is checked against the code, not the input, since clamping loses the value:
      // 40.0 went to 255 and returns as (255 - 128) * 0.25 = 31.75.
      const double expected =
          (static_cast<double>(c.codes[i]) - static_cast<double>(c.encoding.offset)) *
          c.encoding.step;
      EXPECT_FLOAT_EQ(back[i], static_cast<float>(expected)) << c.what << " code " << c.codes[i];
    }
  }
}

TEST(LVNetStandInQuantTest, ValuesInsideTheRangeComeBackWithinHalfAStep) {
  for (int bits : {8, 16}) {
    const int64_t top = bits == 8 ? 255 : 65535;
    // A third of the top code (85 or 21845) puts zero off centre. At 8 bits the range runs from
    // -85 * 0.0137 = -1.1645 to 170 * 0.0137 = 2.329.
    const AffineEncoding encoding{top / 3, 0.0137f, bits};
    std::vector<float> values;
    const double lo = -static_cast<double>(encoding.offset) * encoding.step;
    const double hi = static_cast<double>(top - encoding.offset) * encoding.step;
    // Samples include both ends but nothing beyond them, where clamping could cost more than half
    // a step.
    for (int i = 0; i <= 1000; ++i) values.push_back(static_cast<float>(lo + (hi - lo) * i / 1000));
    std::vector<uint8_t> codes(values.size() * static_cast<size_t>(bits / 8));
    ASSERT_TRUE(lv_standin::Quantize(values.data(), values.size(), encoding, codes.data()));
    std::vector<float> back(values.size());
    ASSERT_TRUE(lv_standin::Dequantize(codes.data(), back.size(), encoding, back.data()));
    for (size_t i = 0; i < values.size(); ++i) {
      // Half a step, plus the float rounding of values up to about 600 at 16 bits.
      EXPECT_LE(std::fabs(back[i] - values[i]),
                encoding.step * 0.5f + std::fabs(values[i]) * 1e-6f + 1e-6f)
          << bits << " bits, value " << values[i];
    }
  }
}

// A usable encoding has 8 or 16 bits and a finite step above zero; each entry breaks one of these.
// CodeSize answers 0 for them, and the fill values show that neither direction touched its output.
TEST(LVNetStandInQuantTest, UnusableEncodingsAreRefusedWithoutWriting) {
  const std::vector<AffineEncoding> unusable = {
      {0, 1.0f, 4}, {0, 1.0f, 32}, {0, 0.0f, 8}, {0, -1.0f, 8},
      {0, std::numeric_limits<float>::quiet_NaN(), 16},
      {0, std::numeric_limits<float>::infinity(), 8}};
  ASSERT_FALSE(unusable.empty());
  for (const AffineEncoding& e : unusable) {
    EXPECT_EQ(lv_standin::CodeSize(e), 0u);
    const float values[2] = {1.0f, 2.0f};
    uint8_t codes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(lv_standin::Quantize(values, 2, e, codes));
    float back[2] = {-7.0f, -7.0f};
    EXPECT_FALSE(lv_standin::Dequantize(codes, 2, e, back));
    for (uint8_t c : codes) EXPECT_EQ(c, 0xEE);
    EXPECT_EQ(back[0], -7.0f);
    EXPECT_EQ(back[1], -7.0f);
  }
}

}  // namespace
