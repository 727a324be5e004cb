// QNN fixed-point conversions against a scalar reference written from their formulas, value for
// value: every byte in every channel, lengths off the vector width, offsets of both signs,
// uniform and per-channel normalisations, halves and both clamps.

#include "lvnet/backends/qnn/QnnConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace LVNet;

// ---- Reference ------------------------------------------------------------------------------

int32_t RefClampRound(double v, int32_t max) {
  // NaN has to leave first: it fails both comparisons below and would reach the integer cast,
  // which is undefined for it. The two clamps likewise catch infinities and huge values before the
  // cast.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  if (r <= 0.0) return 0;
  if (r >= max) return max;
  return static_cast<int32_t>(r);
}

// The pixel value whose code is 0: (b - m0) * s0 equals oq * sq there. With sq = s0 = 2/255, oq =
// -128 and m0 = 127.5 that is -128 + 127.5 = -0.5. Everything runs in double, and the tests
// compare the result exactly.
double RefZero(float sq, int32_t oq, float m0, float s0) {
  return static_cast<double>(oq) * static_cast<double>(sq) / static_cast<double>(s0) +
         static_cast<double>(m0);
}

// Normalisation scale over the width of the model's range. In exact arithmetic the width is levels
// * s, but it is kept as a difference of two products because its rounding can change the last
// bits and the 16-bit map is compared for equality. Multiplied by levels, the ratio becomes the
// slope s0 / sq in codes per pixel step.
double RefRatio(float sq, int32_t oq, float s0, double levels) {
  const double o = oq;
  const double s = sq;
  return static_cast<double>(s0) / ((o + levels) * s - o * s);
}

// The bytes are the codes when the 8-bit requantisation maps each one to itself.
bool RefExactMatch(double z, double r) {
  // Tries all 256 bytes with the same expression as RefRequant at 255 levels, so the answer needs
  // no tolerance argument. A NaN zero or ratio turns every code into 0 and fails at byte 1.
  for (int b = 0; b < 256; ++b) {
    if (RefClampRound((b - z) * 255 * r, 255) != b) return false;
  }
  return true;
}

// Normalises interleaved pixels in single precision, subtracting before multiplying, so that the
// results can be compared bit for bit. srcCh is the stride through the source and k the number of
// values written per pixel; src must hold whole pixels.
std::vector<float> RefFloats(const std::vector<uint8_t>& src, int srcCh, int k, const float* m,
                             const float* s) {
  std::vector<float> out;
  for (size_t p = 0; p * srcCh < src.size(); ++p) {
    const uint8_t* px = &src[p * srcCh];
    // One output channel takes only the first source channel, even from a three-channel source.
    // Four outputs still read three, so a fourth source byte has no influence.
    const int read = k == 1 ? 1 : 3;
    for (int c = 0; c < read; ++c) out.push_back((static_cast<float>(px[c]) - m[c]) * s[c]);
    if (k == 4) out.push_back(0.0f);
  }
  return out;
}

// Straight from byte to code: z is in pixel units and r comes from RefRatio with the same levels.
// The product is evaluated left to right in double and rounded once, at the end.
template <typename Q>
std::vector<Q> RefRequant(const std::vector<uint8_t>& src, int srcCh, int k, double z, double r,
                          int32_t levels) {
  std::vector<Q> out;
  for (size_t p = 0; p * srcCh < src.size(); ++p) {
    const int read = k == 1 ? 1 : 3;
    for (int c = 0; c < read; ++c) {
      out.push_back(static_cast<Q>(
          RefClampRound((static_cast<double>(src[p * srcCh + c]) - z) * levels * r, levels)));
    }
    // The fourth channel gets the code that a source byte of 0 would get, not a fixed 0: with z =
    // -128 and a slope of 1 it is 128.
    if (k == 4) out.push_back(static_cast<Q>(RefClampRound(-z * levels * r, levels)));
  }
  return out;
}

// The inverse of value = (code + oq) * sq: the distance from the bottom of the range, times the
// levels, over the range's width. With a negative sq both the distance and the width change sign,
// so the quotient still counts codes upwards from 0.
template <typename Q>
std::vector<Q> RefFloatToFixed(const std::vector<float>& v, float sq, int32_t oq,
                               int32_t levels) {
  const double o = oq;
  const double s = sq;
  std::vector<Q> out;
  for (float x : v) {
    out.push_back(static_cast<Q>(
        RefClampRound((static_cast<double>(x) - o * s) * levels / ((o + levels) * s - o * s),
                      levels)));
  }
  return out;
}

// ---- Fixtures -------------------------------------------------------------------------------

// Every byte in every channel (shifted per channel), then random pixels; 300 + 45 pixels, so
// neither 16 nor 32 divides the count.
std::vector<uint8_t> Pixels(int srcCh, int pixels = 345) {
  // The generator's seed depends only on the channel count, so each run sees the same pixels and a
  // failure can be repeated.
  std::vector<uint8_t> out(static_cast<size_t>(pixels) * srcCh);
  std::mt19937 rng(7 + srcCh);
  for (int p = 0; p < pixels; ++p) {
    for (int c = 0; c < srcCh; ++c) {
      // The cast wraps modulo 256, so each channel passes through every byte once in the first 256
      // pixels, from a different start: 0, 85, 170 and 255. Pixel 200 holds 200 in channel 0 and
      // 285 - 256 = 29 in channel 1, which exposes swapped channels.
      out[static_cast<size_t>(p) * srcCh + c] =
          p < 256 ? static_cast<uint8_t>(p + 85 * c) : static_cast<uint8_t>(rng());
    }
  }
  return out;
}

// A model quantisation (step sq, offset oq) with a caller's normalisation. A code stands for (code
// + oq) * sq, so eight bits cover oq * sq to (oq + 255) * sq.
struct Case {
  const char* name;
  float sq;
  int32_t oq;
  float mean[3];
  float scale[3];
};

// Model scales and offsets (0, negative, positive) under uniform and per-channel
// normalisations; ranges that clamp at both ends.
const std::vector<Case>& Cases() {
  // In "positive_offset" the zero is 20 * 0.01 / 0.02 + 10 = 20 and the slope 2: bytes below 20
  // clamp to 0 and bytes from 148 up clamp to 255. "negative_scale" has zero 113 and a falling
  // slope, so there the high bytes clamp to 0. Under "tiny_step" each byte but 0 lands far above
  // the top code.
  static const std::vector<Case> cases = {
      {"unit_0_offset", 1.0f / 255.0f, 0, {0, 0, 0}, {1.0f / 255, 1.0f / 255, 1.0f / 255}},
      {"half_range_neg", 1.5f / 255.0f, -43, {0, 0, 0}, {1.0f / 255, 1.0f / 255, 1.0f / 255}},
      {"signed_range", 2.0f / 255.0f, -128, {127.5f, 127.5f, 127.5f},
       {1 / 127.5f, 1 / 127.5f, 1 / 127.5f}},
      {"positive_offset", 0.01f, 20, {10, 10, 10}, {0.02f, 0.02f, 0.02f}},
      {"narrow_clamps", 0.5f / 255.0f, -100, {0, 0, 0}, {1.0f / 255, 1.0f / 255, 1.0f / 255}},
      {"wide_pixels", 1.0f, 0, {0, 0, 0}, {1, 1, 1}},
      {"per_channel", 0.02f, -60, {123.7f, 116.3f, 103.5f}, {0.0171f, 0.0175f, 0.0174f}},
      {"per_channel_mean", 1.0f / 255.0f, 0, {0, 0, 1}, {1.0f / 255, 1.0f / 255, 1.0f / 255}},
      {"negative_scale", 0.03f, 5, {128, 128, 128}, {-0.01f, -0.01f, -0.01f}},
      {"tiny_step", 1e-35f, 0, {0, 0, 0}, {1, 1, 1}},
  };
  return cases;
}

// k is the number of channels written per pixel, srcCh the number stored per pixel in the source.
struct Shape {
  int k;
  int srcCh;
};
// Pairs that the converters must accept. Pairs they must refuse are listed in
// ShapesItCannotConvertWriteNothing.
const Shape kShapes[] = {{1, 1}, {1, 3}, {3, 3}, {3, 4}, {4, 4}};

TEST(QnnConvertTest, PixelsToFloatMatchesTheFormula) {
  // An empty table would let the loops pass without checking anything.
  ASSERT_FALSE(Cases().empty());
  for (const Case& c : Cases()) {
    for (const Shape& sh : kShapes) {
      SCOPED_TRACE(testing::Message() << c.name << " K=" << sh.k << " src=" << sh.srcCh);
      const auto src = Pixels(sh.srcCh);
      const int64_t pixels = static_cast<int64_t>(src.size()) / sh.srcCh;
      const auto ref = RefFloats(src, sh.srcCh, sh.k, c.mean, c.scale);
      std::vector<float> out(ref.size() + 1, -7.0f);
      ASSERT_TRUE(QnnPixelsToFloat(src.data(), sh.srcCh, pixels, sh.k, c.mean, c.scale,
                                   out.data()));
      // Comparing bytes is stricter than comparing floats: it tells -0.0f from 0.0f. The
      // "negative_scale" case produces -0.0f for byte 128, as 0.0f * -0.01f.
      EXPECT_EQ(0, std::memcmp(out.data(), ref.data(), ref.size() * sizeof(float)));
      EXPECT_EQ(-7.0f, out.back());  // nothing past the end
    }
  }
}

TEST(QnnConvertTest, UniformTestAndMapFollowTheFormulas) {
  struct U {
    float mean[3];
    float scale[3];
    bool uniform;
  };
  // The rows bracket the tolerance: a difference of 0.000009 between channels still counts as
  // uniform, 0.00002 does not. Means and scales are each tried on both sides.
  const U table[] = {
      {{0, 0, 0}, {1, 1, 1}, true},
      {{0, 0, 0.000009f}, {1, 1, 1}, true},
      {{0, 0, 0.00002f}, {1, 1, 1}, false},
      {{0, 0, 1}, {1, 1, 1}, false},
      {{5, 5, 5}, {1, 1.00002f, 1}, false},
      {{5, 5, 5}, {0.5f, 0.5f, 0.500009f}, true},
  };
  for (const U& u : table) EXPECT_EQ(u.uniform, QnnIsUniform(u.mean, u.scale));

  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The maps take a single mean and scale, so channel 0 stands in even for the per-channel
    // cases; only the formula is under test here.
    const QnnUniformMap m8 = QnnUniformMap8(c.sq, c.oq, c.mean[0], c.scale[0]);
    EXPECT_EQ(RefZero(c.sq, c.oq, c.mean[0], c.scale[0]), m8.zero);
    const double r8 = RefRatio(c.sq, c.oq, c.scale[0], 255.0);
    // Converting a double beyond float's range is undefined, so such a ratio is not compared. The
    // largest here, 1 / (255 * 1e-35) or about 3.9e32, still fits.
    if (std::fabs(r8) < 1e38) {
      // The 8-bit map carries its ratio rounded to single precision and widened again, while the
      // 16-bit map below keeps the full double. Expecting the plain double here would fail
      // wherever that rounding changes the value.
      EXPECT_EQ(static_cast<double>(static_cast<float>(r8)), m8.ratio);
    }
    const QnnUniformMap m16 = QnnUniformMap16(c.sq, c.oq, c.mean[0], c.scale[0]);
    EXPECT_EQ(RefZero(c.sq, c.oq, c.mean[0], c.scale[0]), m16.zero);
    EXPECT_EQ(RefRatio(c.sq, c.oq, c.scale[0], 65535.0), m16.ratio);
  }
}

TEST(QnnConvertTest, ExactMatchOnlyWhereTheRequantisationIsTheIdentity) {
  const double unit = static_cast<float>(1.0 / 255.0);  // the ratio of scale 1/255 on 1/255
  struct E {
    double zero;
    double ratio;
    bool match;
  };
  const E table[] = {
      {0.0, unit, true},
      {0.3, unit, true},          // every byte still rounds to itself
      {-0.4, unit, true},
      {0.6, unit, false},         // byte 1 would become 0
      {256.0, unit, false},       // everything would clamp to 0
      {-256.0, unit, false},
      {0.0, unit / 2, false},     // a model step twice the caller's
      {0.0, 1.0, false},          // a ratio of 1 is a slope of 255
      {0.0, unit * 1.0019, true},  // byte 254 lands 0.48 above itself
      {0.0, unit * 1.0021, false},
      {std::nan(""), unit, false},
      {0.0, std::nan(""), false},
      {std::numeric_limits<double>::infinity(), unit, false},
  };
  // The reference is held to the same hand-written answers as the implementation, so an error
  // shared by both would still show.
  for (const E& e : table) {
    SCOPED_TRACE(testing::Message() << e.zero << " " << e.ratio);
    EXPECT_EQ(e.match, QnnIsExactMatch({e.zero, e.ratio}));
    EXPECT_EQ(e.match, RefExactMatch(e.zero, e.ratio));
  }
  // The caller's normalisation is the model's: scale 1/255, offset 0 under mean 0, scale 1/255.
  EXPECT_TRUE(QnnIsExactMatch(QnnUniformMap8(1.0f / 255, 0, 0.0f, 1.0f / 255)));
  // The offset and the mean cancel: -128 * (2/255) / (2/255) + 128 = 0, and equal scales give a
  // slope of 1. Below, a mean of 1 moves byte 1 to code 0, and a doubled step sends byte 2 to code
  // 1.
  EXPECT_TRUE(QnnIsExactMatch(QnnUniformMap8(2.0f / 255, -128, 128.0f, 2.0f / 255)));
  EXPECT_FALSE(QnnIsExactMatch(QnnUniformMap8(1.0f / 255, 0, 1.0f, 1.0f / 255)));
  EXPECT_FALSE(QnnIsExactMatch(QnnUniformMap8(2.0f / 255, 0, 0.0f, 1.0f / 255)));
}

TEST(QnnConvertTest, ExactMatchSeesTheRatioInSinglePrecision) {
  // Caller scales near the edge of the identity (byte 254 landing half a code off): one where
  // the ratio in double keeps every byte and the ratio rounded to single precision does not,
  // or the other way round. The map's single-precision ratio decides.
  bool found = false;
  // Whether the two precisions disagree depends on how a particular quotient rounds, so many model
  // scales are tried until one pair shows it.
  for (int j = 0; j < 200 && !found; ++j) {
    const float sq = static_cast<float>((1.0 + 0.0137 * j) / 255.0);
    // Byte 254 lands on 254.5 where 254 * 255 * r = 254.5 (byte 255 clamps to itself).
    float s0 = static_cast<float>(254.5 / (254.0 * 255.0) * 255.0 * sq);
    // Starts 40 floats below the computed edge; the next loop climbs through 80 neighbours, so the
    // window lies on both sides of it.
    for (int i = 0; i < 40; ++i) s0 = std::nextafter(s0, 0.0f);
    for (int i = 0; i < 80 && !found; ++i, s0 = std::nextafter(s0, 1.0f)) {
      const double rd = RefRatio(sq, 0, s0, 255.0);
      const double rf = static_cast<float>(rd);
      found = RefExactMatch(0.0, rd) != RefExactMatch(0.0, rf);
      if (found) {
        const QnnUniformMap map = QnnUniformMap8(sq, 0, 0.0f, s0);
        EXPECT_EQ(rf, map.ratio);
        EXPECT_EQ(RefExactMatch(0.0, rf), QnnIsExactMatch(map));
        // Follows from the two verdicts being different: an implementation that judged by the
        // double ratio would fail here.
        EXPECT_NE(RefExactMatch(0.0, rd), QnnIsExactMatch(map));
      }
    }
  }
  // Without this a search that found no disagreement would pass with none of the expectations run.
  ASSERT_TRUE(found);
}

TEST(QnnConvertTest, CopyKeepsTheBytesAndZeroesTheFourth) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(testing::Message() << "K=" << sh.k << " src=" << sh.srcCh);
    const auto src = Pixels(sh.srcCh);
    const int64_t pixels = static_cast<int64_t>(src.size()) / sh.srcCh;
    // The filler differs from 0, so a fourth channel that was skipped rather than zeroed is
    // noticed.
    std::vector<uint8_t> out(pixels * sh.k, 0xAB);
    ASSERT_TRUE(QnnCopyPixels(src.data(), sh.srcCh, pixels, sh.k, out.data()));
    for (int64_t p = 0; p < pixels; ++p) {
      for (int c = 0; c < sh.k; ++c) {
        // The source's own fourth byte must not come through: in pixel 0 it is 255, yet 0 is
        // expected.
        const uint8_t want = c == 3 ? 0 : src[p * sh.srcCh + c];
        ASSERT_EQ(want, out[p * sh.k + c]) << "pixel " << p << " channel " << c;
      }
    }
  }
}

TEST(QnnConvertTest, UniformRequantisationMatchesTheFormulaInEightAndSixteenBits) {
  for (const Case& c : Cases()) {
    // One zero and one ratio can't describe channels that differ, so "per_channel" and
    // "per_channel_mean" are left out.
    if (!QnnIsUniform(c.mean, c.scale)) continue;
    const QnnUniformMap m8 = QnnUniformMap8(c.sq, c.oq, c.mean[0], c.scale[0]);
    const QnnUniformMap m16 = QnnUniformMap16(c.sq, c.oq, c.mean[0], c.scale[0]);
    for (const Shape& sh : kShapes) {
      SCOPED_TRACE(testing::Message() << c.name << " K=" << sh.k << " src=" << sh.srcCh);
      const auto src = Pixels(sh.srcCh);
      const int64_t pixels = static_cast<int64_t>(src.size()) / sh.srcCh;
      // The reference takes the zero and ratio from the map under test, so a mismatch points at
      // the pixel loop. The map itself is checked in UniformTestAndMapFollowTheFormulas.
      const auto ref8 = RefRequant<uint8_t>(src, sh.srcCh, sh.k, m8.zero, m8.ratio, 255);
      std::vector<uint8_t> out8(ref8.size() + 1, 0x5A);
      ASSERT_TRUE(QnnRequantizePixels8(src.data(), sh.srcCh, pixels, sh.k, m8, out8.data()));
      EXPECT_EQ(0, std::memcmp(out8.data(), ref8.data(), ref8.size()));
      EXPECT_EQ(0x5A, out8.back());

      const auto ref16 = RefRequant<uint16_t>(src, sh.srcCh, sh.k, m16.zero, m16.ratio, 65535);
      std::vector<uint16_t> out16(ref16.size() + 1, 0x5A5A);
      ASSERT_TRUE(
          QnnRequantizePixels16(src.data(), sh.srcCh, pixels, sh.k, m16, out16.data()));
      EXPECT_EQ(0, std::memcmp(out16.data(), ref16.data(), ref16.size() * 2));
      EXPECT_EQ(0x5A5A, out16.back());
    }
  }
}

TEST(QnnConvertTest, RequantisationClampsAtBothEndsAndTakesTheFourthFromMinusZ) {
  // Model range [-0.5, 0.5] for pixels normalised to [0, 1]: the lower half of the bytes maps
  // inside, the upper half clamps to 255; a zero point above 0 clamps the fourth channel to 0.
  const QnnUniformMap map = QnnUniformMap8(1.0f / 255, -128, 0.0f, 1.0f / 255);
  std::vector<uint8_t> src(256 * 4);
  // Grey pixels, one per byte value; the fourth source byte stays 0 from the vector's
  // initialisation.
  for (int b = 0; b < 256; ++b) src[4 * b] = src[4 * b + 1] = src[4 * b + 2] = b;
  std::vector<uint8_t> out(256 * 4);
  ASSERT_TRUE(QnnRequantizePixels8(src.data(), 4, 256, 4, map, out.data()));
  EXPECT_EQ(128, out[0]);         // pixel 0 is 0.0, code 128
  EXPECT_EQ(255, out[4 * 200]);   // 0.78 lies above the range
  EXPECT_EQ(128, out[3]);         // the fourth: the image of 0

  // The zero is now 100 and the slope 1, so byte 50 would be -50, the fourth channel -100, and
  // byte 255 becomes 155.
  const QnnUniformMap above = QnnUniformMap8(1.0f / 255, 0, 100.0f, 1.0f / 255);
  ASSERT_TRUE(QnnRequantizePixels8(src.data(), 4, 256, 4, above, out.data()));
  EXPECT_EQ(0, out[4 * 50]);      // below the mean: clamped at 0
  EXPECT_EQ(0, out[3]);
  EXPECT_EQ(155, out[4 * 255]);
}

TEST(QnnConvertTest, FloatToFixedMatchesTheFormulaOnNormalisedPixelsAndEdges) {
  for (const Case& c : Cases()) {
    for (const Shape& sh : kShapes) {
      SCOPED_TRACE(testing::Message() << c.name << " K=" << sh.k << " src=" << sh.srcCh);
      const auto src = Pixels(sh.srcCh);
      // The normalisation is already applied to these floats, so the per-channel cases take part
      // here too.
      auto values = RefFloats(src, sh.srcCh, sh.k, c.mean, c.scale);
      // Edges: infinities, not-a-number, huge values, the codes' own halves.
      const float inf = std::numeric_limits<float>::infinity();
      for (float v : {inf, -inf, std::nanf(""), 3e38f, -3e38f, 0.0f, -0.0f}) values.push_back(v);
      const double o = c.oq;
      const double s = c.sq;
      // Halves from -1.5 to 259.5 in code units, reaching past both ends of eight bits. The cast
      // to float may push a value slightly off its half; the reference sees the same float, so the
      // expected code stays right. In sixteen bits the ones above 255 must not clamp.
      for (int q = -2; q < 260; q += 3) {
        values.push_back(static_cast<float>((q + 0.5 + o) * s));
      }
      const auto ref8 = RefFloatToFixed<uint8_t>(values, c.sq, c.oq, 255);
      std::vector<uint8_t> out8(values.size() + 1, 0x33);
      QnnFloatToFixed8(values.data(), static_cast<int64_t>(values.size()), c.sq, c.oq,
                       out8.data());
      EXPECT_EQ(0, std::memcmp(out8.data(), ref8.data(), ref8.size()));
      EXPECT_EQ(0x33, out8.back());

      const auto ref16 = RefFloatToFixed<uint16_t>(values, c.sq, c.oq, 65535);
      std::vector<uint16_t> out16(values.size() + 1, 0x3333);
      QnnFloatToFixed16(values.data(), static_cast<int64_t>(values.size()), c.sq, c.oq,
                        out16.data());
      EXPECT_EQ(0, std::memcmp(out16.data(), ref16.data(), ref16.size() * 2));
      EXPECT_EQ(0x3333, out16.back());
    }
  }
}

TEST(QnnConvertTest, FloatToFixedRoundsHalvesAwayFromZero) {
  // Step 1, offset 0: the code is the value itself, rounded.
  const float v[] = {0.5f, 1.5f, 2.5f, 2.4999998f, 254.5f, 255.5f, -0.5f, -0.4f, 0.49999997f};
  const uint8_t want[] = {1, 2, 3, 2, 255, 255, 0, 0, 0};
  // 17 copies so that the vector blocks see them too.
  std::vector<float> values;
  std::vector<uint8_t> expected;
  // Nine values per copy is an odd number, so over the copies each value visits every position of
  // a block of 16. The total of 153 also leaves a remainder after blocks of 16 or 32.
  for (int rep = 0; rep < 17; ++rep) {
    for (size_t i = 0; i < sizeof(v) / sizeof(v[0]); ++i) {
      values.push_back(v[i]);
      expected.push_back(want[i]);
    }
  }
  std::vector<uint8_t> out(values.size());
  QnnFloatToFixed8(values.data(), static_cast<int64_t>(values.size()), 1.0f, 0, out.data());
  EXPECT_EQ(expected, out);

  std::vector<uint16_t> out16(values.size());
  QnnFloatToFixed16(values.data(), static_cast<int64_t>(values.size()), 1.0f, 0, out16.data());
  for (size_t i = 0; i < values.size(); ++i) {
    // Only 255.5 tells the widths apart: it rounds to 256, which sixteen bits hold and eight bits
    // clamp to 255.
    const uint16_t w = values[i] == 255.5f ? 256 : expected[i];
    EXPECT_EQ(w, out16[i]) << values[i];
  }
}

TEST(QnnConvertTest, FloatToFixed8BlockWithOneValueOnAHalfOrOutOfReach) {
  // Blocks of 32 values that are all plainly between two halves, but for one value at each
  // position in turn: a half of the model's units (and its float neighbours), a value past
  // the top that still converts, one too large to convert, the infinities and not-a-number.
  struct Model {
    float sq;
    int32_t oq;
  };
  // The negative step reverses the order of values, so there +infinity must give 0 and -infinity
  // 255. The last model's range, -750 to -686.25, lies far from zero.
  const Model models[] = {{1.0f / 255.0f, 0}, {1.5f / 255.0f, -43}, {2.0f / 255.0f, -128},
                          {0.01f, 20}, {-0.03f, 5}, {0.25f, -3000}};
  ASSERT_GT(std::size(models), 0u);
  for (const Model& m : models) {
    SCOPED_TRACE(testing::Message() << "scale " << m.sq << " offset " << m.oq);
    const double o = m.oq;
    const double s = m.sq;
    std::vector<float> plain;
    // Codes 0, 8, up to 248, each a quarter of a step above its integer and so clear of any
    // rounding boundary.
    for (int q = 0; q < 32; ++q) plain.push_back(static_cast<float>((8 * q + 0.25 + o) * s));
    const float half = static_cast<float>((100.5 + o) * s);
    // The neighbours are taken towards 0 and towards 1e30, which gives one float on each side of
    // the half whichever sign it has.
    const float odd[] = {half,
                         std::nextafter(half, 0.0f),
                         std::nextafter(half, 1e30f),
                         static_cast<float>((300.5 + o) * s),
                         static_cast<float>((1e6 + o) * s),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::nanf("")};
    for (float value : odd) {
      for (int lane = 0; lane < 32; ++lane) {
        std::vector<float> values = plain;
        // Just one lane differs from the plain block, so a result that spoils its neighbours or
        // handles only some positions is caught at the lane reported.
        values[static_cast<size_t>(lane)] = value;
        const auto ref = RefFloatToFixed<uint8_t>(values, m.sq, m.oq, 255);
        std::vector<uint8_t> out(values.size());
        QnnFloatToFixed8(values.data(), static_cast<int64_t>(values.size()), m.sq, m.oq,
                         out.data());
        ASSERT_EQ(ref, out) << "value " << value << " at " << lane;
      }
    }
  }
}

TEST(QnnConvertTest, PaddingImagesRepeatThePreparedOnes) {
  constexpr int kBytes = 5;
  struct P {
    int prepared;
    int padded;
  };
  // For 3 of 8, images 3 to 7 repeat 1, 2, 3, 1, 2. With 2 of 2 and 4 of 3 there is no room to
  // pad, and with 0 prepared there is nothing to repeat, so those buffers must stay as they were.
  const P table[] = {{1, 4}, {3, 8}, {2, 2}, {4, 3}, {0, 4}};
  for (const P& p : table) {
    SCOPED_TRACE(testing::Message() << p.prepared << " of " << p.padded);
    std::vector<uint8_t> images(8 * kBytes, 0xEE);
    for (int i = 0; i < p.prepared && i < 8; ++i) std::memset(&images[i * kBytes], i + 1, kBytes);
    // The snapshot supplies the expected bytes for prepared images and for those at or beyond
    // padded, which must not change.
    const auto before = images;
    QnnFillPaddingImages(images.data(), kBytes, p.prepared, p.padded);
    for (int i = 0; i < 8; ++i) {
      uint8_t want = before[i * kBytes];
      // Image i was filled with i + 1, hence the final + 1: with 3 prepared, image 7 expects 4 % 3
      // + 1 = 2. Testing prepared > 0 first keeps the modulo from dividing by zero.
      if (p.prepared > 0 && i >= p.prepared && i < p.padded) want = (i - p.prepared) % p.prepared + 1;
      for (int b = 0; b < kBytes; ++b) ASSERT_EQ(want, images[i * kBytes + b]) << "image " << i;
    }
  }
}

TEST(QnnConvertTest, DequantisingReordersToPlanes) {
  // An 8-bit output (1, 2, 2, 3), scale 0.5, offset -10, values 10 to 21.
  std::vector<uint8_t> q(12);
  for (int i = 0; i < 12; ++i) q[i] = static_cast<uint8_t>(10 + i);
  std::vector<float> out(12, -1.0f);
  // Channels are interleaved on input, so plane 0 gathers q[0], q[3], q[6] and q[9]: 10, 13, 16,
  // 19, or 0 to 4.5 after the offset and scale. out[4] opens plane 1 with (11 - 10) * 0.5.
  QnnDequantizeToPlanar(q.data(), 1, 2, 2, 3, 0.5f, -10, out.data());
  const float plane0[] = {0.0f, 1.5f, 3.0f, 4.5f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(plane0[i], out[i]);
  EXPECT_EQ(0.5f, out[4]);
  EXPECT_EQ(5.5f, out[11]);

  struct D {
    int batch, height, width, channels;
    float scale;
    int32_t offset;
  };
  // Channel counts 1 to 9 with odd widths and batches of two. The last two rows put the offset at
  // the ends of int32.
  const D table[] = {
      {1, 3, 5, 1, 0.1f, 0},       {2, 4, 7, 2, 0.25f, -3},     {1, 5, 9, 3, 0.0039f, 17},
      {2, 3, 3, 4, 2.0f, -128},    {1, 6, 5, 5, 0.3f, 1000},    {1, 2, 11, 6, 0.7f, -7},
      {2, 7, 9, 7, 0.05f, -128},   {1, 3, 3, 8, 1.5f, 3},       {2, 3, 5, 9, 0.01f, -40000},
      {1, 2, 3, 3, 1.0f, std::numeric_limits<int32_t>::max() - 10},
      {1, 2, 3, 3, 1.0f, std::numeric_limits<int32_t>::min()},
  };
  std::mt19937 rng(11);
  for (const D& d : table) {
    SCOPED_TRACE(testing::Message() << d.batch << "x" << d.height << "x" << d.width << "x"
                                    << d.channels << " offset " << d.offset);
    const int64_t n = static_cast<int64_t>(d.batch) * d.height * d.width * d.channels;
    std::vector<uint8_t> q8(n);
    std::vector<uint16_t> q16(n);
    for (int64_t i = 0; i < n; ++i) {
      q8[i] = static_cast<uint8_t>(i < 256 ? i : rng());
      // The first code is forced to the maximum, so with an offset near int32's upper limit the
      // sum certainly exceeds 32 bits.
      q16[i] = static_cast<uint16_t>(i == 0 ? 65535 : rng());
    }
    std::vector<float> got8(n + 1, -9.0f), got16(n + 1, -9.0f);
    QnnDequantizeToPlanar(q8.data(), d.batch, d.height, d.width, d.channels, d.scale, d.offset,
                          got8.data());
    QnnDequantizeToPlanar(q16.data(), d.batch, d.height, d.width, d.channels, d.scale, d.offset,
                          got16.data());
    for (int i = 0; i < d.batch; ++i) {
      for (int k = 0; k < d.channels; ++k) {
        for (int y = 0; y < d.height; ++y) {
          for (int x = 0; x < d.width; ++x) {
            // Source index with channels innermost; the target index below puts the channel
            // outside height and width, within each batch item.
            const int64_t from = ((static_cast<int64_t>(i) * d.height + y) * d.width + x) *
                                     d.channels + k;
            const int64_t to = ((static_cast<int64_t>(i) * d.channels + k) * d.height + y) *
                                   d.width + x;
            // The sum is formed in 64 bits, converted to float once and multiplied once.
            // Converting code and offset separately would round differently for large offsets.
            ASSERT_EQ(d.scale * static_cast<float>(int64_t{q8[from]} + d.offset), got8[to]);
            ASSERT_EQ(d.scale * static_cast<float>(int64_t{q16[from]} + d.offset), got16[to]);
          }
        }
      }
    }
    EXPECT_EQ(-9.0f, got8[n]);
    EXPECT_EQ(-9.0f, got16[n]);
  }
}

TEST(QnnConvertTest, ShapesItCannotConvertWriteNothing) {
  const std::vector<uint8_t> src(64, 9);
  const float mean[3] = {0, 0, 0};
  const float scale[3] = {1, 1, 1};
  const QnnUniformMap map = QnnUniformMap8(1.0f / 255, 0, 0.0f, 1.0f / 255);
  struct S {
    int srcCh, k;
    int64_t pixels;
    bool nullSrc;
  };
  // Unsupported channel pairs, a negative pixel count, a null source and a source without
  // channels. The buffers of 32 hold more than the 20 values the largest request would need.
  const S table[] = {{2, 2, 4, false}, {2, 3, 4, false}, {3, 5, 4, false},
                     {3, 3, -1, false}, {3, 3, 4, true}, {0, 1, 4, false}};
  for (const S& s : table) {
    SCOPED_TRACE(testing::Message() << s.srcCh << " " << s.k << " " << s.pixels);
    const uint8_t* in = s.nullSrc ? nullptr : src.data();
    std::vector<float> f(32, -1.0f);
    std::vector<uint8_t> b(32, 0xCC);
    std::vector<uint16_t> w(32, 0xCCCC);
    EXPECT_FALSE(QnnPixelsToFloat(in, s.srcCh, s.pixels, s.k, mean, scale, f.data()));
    EXPECT_FALSE(QnnCopyPixels(in, s.srcCh, s.pixels, s.k, b.data()));
    EXPECT_FALSE(QnnRequantizePixels8(in, s.srcCh, s.pixels, s.k, map, b.data()));
    EXPECT_FALSE(QnnRequantizePixels16(in, s.srcCh, s.pixels, s.k, map, w.data()));
    EXPECT_EQ(std::vector<float>(32, -1.0f), f);
    // Copying and 8-bit requantisation share this buffer, so it must have survived both calls.
    EXPECT_EQ(std::vector<uint8_t>(32, 0xCC), b);
    EXPECT_EQ(std::vector<uint16_t>(32, 0xCCCC), w);
  }
  std::vector<float> f(8, -1.0f);
  // These calls report no status, so the untouched buffer is the only evidence: first an empty
  // batch, then a null source. The cast gives the null pointer an element type, which a bare
  // nullptr lacks.
  QnnDequantizeToPlanar(src.data(), 0, 2, 2, 2, 1.0f, 0, f.data());
  QnnDequantizeToPlanar(static_cast<const uint8_t*>(nullptr), 1, 2, 2, 2, 1.0f, 0, f.data());
  EXPECT_EQ(std::vector<float>(8, -1.0f), f);
}

}  // namespace
