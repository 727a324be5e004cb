// Mat colour conversion: the values of each conversion kind, the dispatch and its
// refusals, batches, in-place calls and the once-per-process warnings.

#include <android/log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lvnet/core/Mat.h"
#include "support/LogCapture.h"

namespace {

using namespace LVNet;

// Builds small CPU Mats with known or seeded random bytes, converts them through Convert() and
// compares the result with literal values or with a per-pixel formula. Uniform, UniformSemiPlanar
// and FillRandom prepare sources; Pixel, Bytes and FromSemiPlanar give the values to compare.
// Failures are judged by the returned status, the captured log text and what the destination holds
// afterwards. Warnings depend on flags that last as long as the process, so their test runs in a
// separate process and the other tests avoid relying on them.
constexpr int32_t kFailed = -500000;

struct Layout {
  MatFormat format;
  int bytes, r, g, b;  // byte positions; a 4-byte pixel has its fourth byte last
};
const Layout kPacked[] = {
    {MAT_RGBA, 4, 0, 1, 2}, {MAT_BGRA, 4, 2, 1, 0}, {MAT_RGB, 3, 0, 1, 2}, {MAT_BGR, 3, 2, 1, 0}};

// A Mat of `n` images of rows x cols whose every pixel is `pixel`.
Mat Uniform(MatFormat format, int n, int rows, int cols, const std::vector<uint8_t>& pixel) {
  Mat mat(n, rows, cols, format, MEM_CPU);
  const size_t bytes = static_cast<size_t>(mat.byteSize());
  // `pixel` is repeated as a byte pattern, so it may hold several pixels: 16 bytes of BGRA
  // describe a whole 2 x 2 image, which then recurs in each image of the batch.
  for (size_t i = 0; i < bytes; ++i) mat.data()[i] = pixel[i % pixel.size()];
  return mat;
}

// A semi-planar Mat of luma `y` and chroma pair (first, second) everywhere.
Mat UniformSemiPlanar(MatFormat format, int rows, int cols, uint8_t y, uint8_t first,
                      uint8_t second) {
  Mat mat(1, rows, cols, format, MEM_CPU);
  // For a semi-planar Mat byteSize() counts the luma plane alone, which is why the chroma is
  // filled separately below.
  std::fill(mat.data(), mat.data() + mat.byteSize(), y);
  const ChromaPlane c = mat.chromaPlane();
  // Pairs are written as one run without gaps between chroma rows, and for one image, which is the
  // batch size created above.
  for (int i = 0; i < c.rows * c.cols; ++i) {
    c.data[2 * i] = first;
    c.data[2 * i + 1] = second;
  }
  return mat;
}

// `index` counts pixels from the start of the data, across rows and images. That works only where
// rows have no padding, so the tests use it on packed and grey results.
std::vector<int> Pixel(const Mat& mat, int index) {
  const int bytes = mat.channelDim().step;
  return std::vector<int>(mat.data() + index * bytes, mat.data() + (index + 1) * bytes);
}

// Luma or packed bytes plus the chroma of each image in the batch. A format without a chroma plane
// must contribute zero here, or FillRandom and Bytes would run past the buffer.
int64_t AllBytes(const Mat& mat) {
  const ChromaPlane c = mat.chromaPlane();
  return mat.byteSize() + static_cast<int64_t>(mat.batch()) * c.rows * c.cols * c.channels;
}

// Reads luma and chroma as one run from data(), so it relies on the chroma following the luma
// directly. Row padding is included in the copy.
std::vector<uint8_t> Bytes(const Mat& mat) {
  return std::vector<uint8_t>(mat.data(), mat.data() + AllBytes(mat));
}

// A fixed seed makes failures repeatable. The Mat is const, yet its bytes are written, because
// data() gives writable memory even then.
void FillRandom(const Mat& mat, uint32_t seed) {
  std::mt19937 rng(seed);
  const int64_t n = AllBytes(mat);
  for (int64_t i = 0; i < n; ++i) mat.data()[i] = static_cast<uint8_t>(rng());
}

// Quiet conversion: errors go to standard error, warnings to standard output.
int32_t Convert(const Mat& src, Mat& dst, int32_t format) {
  // GoogleTest allows one capture of each stream at a time, so a test that captures a stream
  // itself has to call cvtColor directly instead of going through this helper.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int32_t status = src.cvtColor(dst, format);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return status;
}

TEST(LVNetMatColorTest, PackedToSemiPlanarValues) {
  struct Case {
    const char* name;
    int r, g, b;
    int y, u, v;
  };
  // Worked for red: Y = (77 * 255 + 128) >> 8 = 77. U = ((-43 * 255 + 128) >> 8) + 128 = -43 + 128
  // = 85. V = ((127 * 255 + 128) >> 8) + 128 = 127 + 128 = 255.
  const std::vector<Case> cases = {{"white", 255, 255, 255, 255, 128, 128},
                                   {"red", 255, 0, 0, 77, 85, 255},
                                   {"green", 0, 255, 0, 149, 44, 22},
                                   {"blue", 0, 0, 255, 29, 255, 107},
                                   {"black", 0, 0, 0, 0, 128, 128}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    for (const Layout& l : kPacked) {
      // The fill survives only in the fourth byte of 4-byte pixels. Its value of 200 would shift
      // the results if a kernel took that byte for a colour.
      std::vector<uint8_t> pixel(l.bytes, 200);
      pixel[l.r] = static_cast<uint8_t>(c.r);
      pixel[l.g] = static_cast<uint8_t>(c.g);
      pixel[l.b] = static_cast<uint8_t>(c.b);
      const Mat src = Uniform(l.format, 1, 2, 4, pixel);
      for (MatFormat to : {MAT_NV12, MAT_NV21}) {
        SCOPED_TRACE(testing::Message() << c.name << " from " << l.format << " to " << to);
        Mat dst;
        ASSERT_EQ(Convert(src, dst, to), 0);
        ASSERT_EQ(dst.format(), to);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dst.data()[i], c.y);
        const ChromaPlane ch = dst.chromaPlane();
        ASSERT_EQ(ch.rows * ch.cols, 2);
        for (int i = 0; i < 2; ++i) {
          // NV12 stores U before V and NV21 stores V before U, so the expected pair is swapped
          // with the target.
          EXPECT_EQ(ch.data[2 * i], to == MAT_NV12 ? c.u : c.v);
          EXPECT_EQ(ch.data[2 * i + 1], to == MAT_NV12 ? c.v : c.u);
        }
      }
    }
  }
}

TEST(LVNetMatColorTest, PackedToSemiPlanarTakesTheTopLeftPixelOfEachBlock) {
  // 3 x 3 RGB with distinct pixels: chroma from (0, 0), (0, 2), (2, 0), (2, 2), by formula.
  Mat src(1, 3, 3, MAT_RGB, MEM_CPU);
  FillRandom(src, 17);
  Mat dst;
  ASSERT_EQ(Convert(src, dst, MAT_NV12), 0);
  const ChromaPlane ch = dst.chromaPlane();
  ASSERT_EQ(ch.rows, 2);
  ASSERT_EQ(ch.cols, 2);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Source rows are tightly packed at 9 bytes, while the destination luma may be padded and is
      // therefore addressed through cols().step.
      const uint8_t* p = src.data() + (y * 3 + x) * 3;
      EXPECT_EQ(dst.data()[y * dst.cols().step + x],
                (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
    }
  }
  // Three columns and rows round up to two blocks each way. Column 2 and row 2 form blocks that
  // are one pixel wide or high, and their chroma comes from that remaining pixel.
  const int picks[4][2] = {{0, 0}, {0, 2}, {2, 0}, {2, 2}};
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = src.data() + (picks[i][0] * 3 + picks[i][1]) * 3;
    // The numerator can be negative, so floor is needed to match an arithmetic right shift. For
    // pure red it is -10837: floor gives -43, whereas integer division would truncate to -42 and
    // put U off by one.
    const int u =
        static_cast<int>(std::floor((-43 * p[0] - 84 * p[1] + 127 * p[2] + 128) / 256.0)) + 128;
    const int v =
        static_cast<int>(std::floor((127 * p[0] - 106 * p[1] - 21 * p[2] + 128) / 256.0)) + 128;
    EXPECT_EQ(ch.data[2 * i], u) << i;
    EXPECT_EQ(ch.data[2 * i + 1], v) << i;
  }
}

TEST(LVNetMatColorTest, PackedToGreyValues) {
  struct Case {
    int r, g, b, grey;
  };
  // Grey uses other weights than the luma of the semi-planar formats: pure red gives 75 here and
  // 77 there. White and (1, 1, 1) check that neutral pixels keep their value at both ends of the
  // range.
  const std::vector<Case> cases = {
      {255, 0, 0, 75}, {0, 255, 0, 151}, {0, 0, 255, 27}, {255, 255, 255, 255}, {1, 1, 1, 1}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    for (const Layout& l : kPacked) {
      SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b << " from " << l.format);
      // Here the fourth byte is 255, so any share of it in the sum would raise the grey value,
      // most visibly for the dark pixels.
      std::vector<uint8_t> pixel(l.bytes, 255);
      pixel[l.r] = static_cast<uint8_t>(c.r);
      pixel[l.g] = static_cast<uint8_t>(c.g);
      pixel[l.b] = static_cast<uint8_t>(c.b);
      Mat dst;
      ASSERT_EQ(Convert(Uniform(l.format, 1, 3, 5, pixel), dst, MAT_GRAY), 0);
      ASSERT_EQ(dst.format(), MAT_GRAY);
      for (int i = 0; i < 15; ++i) EXPECT_EQ(dst.data()[i], c.grey);
    }
  }
}

TEST(LVNetMatColorTest, SemiPlanarToPackedValues) {
  struct Case {
    MatFormat from;
    uint8_t y, first, second;  // chroma bytes in memory order
    MatFormat to;
    std::vector<int> pixel;
  };
  // First row traced: d = 85 - 128 = -43 and e = 255 - 128 = 127. R = 77 + (351 * 127 >> 8) = 77 +
  // 174 = 251. G = 77 - ((86 * -43 + 179 * 127) >> 8) = 77 - 74 = 3. B = 77 + (443 * -43 >> 8) =
  // 77 - 75 = 2. The fourth byte of a 4-byte result is 0, not 255.
  std::vector<Case> cases = {
      {MAT_NV12, 77, 85, 255, MAT_RGB, {251, 3, 2}},
      {MAT_NV12, 77, 85, 255, MAT_BGR, {2, 3, 251}},
      {MAT_NV12, 77, 85, 255, MAT_RGBA, {251, 3, 2, 0}},
      {MAT_NV12, 77, 85, 255, MAT_BGRA, {2, 3, 251, 0}},
      // The same U and V from NV21: the second coefficient set for RGBA only.
      {MAT_NV21, 77, 255, 85, MAT_RGBA, {255, 1, 0, 0}},
      {MAT_NV21, 77, 255, 85, MAT_RGB, {251, 3, 2}},
      {MAT_NV21, 77, 255, 85, MAT_BGR, {2, 3, 251}},
      {MAT_NV21, 77, 255, 85, MAT_BGRA, {2, 3, 251, 0}},
      // G limited at 0.
      {MAT_NV12, 0, 128, 255, MAT_RGB, {174, 0, 0}},
      {MAT_NV12, 255, 0, 0, MAT_RGB, {79, 255, 33}},
  };
  // With both chroma bytes at 128 the offsets d and e are 0, so the pixel equals the luma whatever
  // the pair order or coefficient set. The grey row uses off-centre chroma to show that it has no
  // influence.
  for (MatFormat from : {MAT_NV12, MAT_NV21}) {
    cases.push_back({from, 128, 128, 128, MAT_RGB, {128, 128, 128}});
    cases.push_back({from, 128, 128, 128, MAT_BGR, {128, 128, 128}});
    cases.push_back({from, 128, 128, 128, MAT_RGBA, {128, 128, 128, 0}});
    cases.push_back({from, 128, 128, 128, MAT_BGRA, {128, 128, 128, 0}});
    cases.push_back({from, 93, 1, 2, MAT_GRAY, {93}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << int(c.y) << "/" << int(c.first) << "/"
                                    << int(c.second) << " to " << c.to);
    const Mat src = UniformSemiPlanar(c.from, 4, 6, c.y, c.first, c.second);
    Mat dst;
    ASSERT_EQ(Convert(src, dst, c.to), 0);
    ASSERT_EQ(dst.format(), c.to);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(Pixel(dst, i), c.pixel) << "pixel " << i;
  }
}

// Per-pixel reference of the semi-planar to packed formulas.
std::vector<uint8_t> FromSemiPlanar(const Mat& src, bool uFirst, const int k[4], const Layout& l) {
  const int rows = src.rows().count, cols = src.cols().count, n = src.batch();
  const int rowBytes = src.cols().step;
  const ChromaPlane ch = src.chromaPlane();
  // The zero fill supplies the expected fourth byte of RGBA and BGRA, which the loop never writes.
  std::vector<uint8_t> out(static_cast<size_t>(n) * rows * cols * l.bytes, 0);
  for (int m = 0; m < n; ++m) {
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        const int Y = src.data()[(m * rows + y) * rowBytes + x];
        // One pair serves a 2 x 2 block of pixels. In a 37-column image x = 36 takes pair 18, the
        // last of 19, so ch.cols has to be the rounded-up count.
        const uint8_t* pair =
            ch.data + m * ch.rows * ch.cols * 2 + (y / 2) * ch.cols * 2 + (x / 2) * 2;
        const int d = pair[uFirst ? 0 : 1] - 128, e = pair[uFirst ? 1 : 0] - 128;
        // Floor reproduces an arithmetic shift for negative products, where integer division would
        // round towards zero.
        auto shift = [](int v) { return static_cast<int>(std::floor(v / 256.0)); };
        uint8_t* p = out.data() + ((static_cast<size_t>(m) * rows + y) * cols + x) * l.bytes;
        p[l.r] = static_cast<uint8_t>(std::clamp(Y + shift(k[0] * e), 0, 255));
        // The two products are added before the shift. Shifting each alone can lose one: for d =
        // -43 and e = 127 the terms give -15 + 88 = 73, while the sum 19035 gives 74.
        p[l.g] = static_cast<uint8_t>(std::clamp(Y - shift(k[1] * d + k[2] * e), 0, 255));
        p[l.b] = static_cast<uint8_t>(std::clamp(Y + shift(k[3] * d), 0, 255));
      }
    }
  }
  return out;
}

TEST(LVNetMatColorTest, SemiPlanarBatchesMatchTheFormulaAtEveryPixel) {
  // The order is R from e, G from d, G from e, B from d, as FromSemiPlanar indexes them. Here d is
  // U - 128 and e is V - 128.
  const int standard[4] = {351, 86, 179, 443};
  const int wide[4] = {359, 88, 183, 454};
  struct Size {
    int n, rows, cols;
  };
  // Widths across the 32-pixel vector blocks and odd sizes with padded chroma.
  const std::vector<Size> sizes = {{2, 4, 70}, {1, 5, 37}, {3, 3, 1}, {1, 2, 64}};
  ASSERT_FALSE(sizes.empty());
  for (const Size& s : sizes) {
    for (MatFormat from : {MAT_NV12, MAT_NV21}) {
      Mat src(s.n, s.rows, s.cols, from, MEM_CPU);
      FillRandom(src, static_cast<uint32_t>(s.cols * 10 + from));
      for (const Layout& l : kPacked) {
        SCOPED_TRACE(testing::Message()
                     << s.n << "x" << s.rows << "x" << s.cols << " " << from << " to " << l.format);
        Mat dst;
        ASSERT_EQ(Convert(src, dst, l.format), 0);
        ASSERT_EQ(dst.batch(), s.n);
        // The wide coefficients apply to a single pair, NV21 to RGBA. A change to that choice in
        // the conversion has to be mirrored here.
        const bool secondSet = from == MAT_NV21 && l.format == MAT_RGBA;
        EXPECT_EQ(std::vector<uint8_t>(dst.data(), dst.data() + dst.byteSize()),
                  FromSemiPlanar(src, from == MAT_NV12, secondSet ? wide : standard, l));
      }
    }
  }
}

TEST(LVNetMatColorTest, ReordersMoveTheNamedBytes) {
  constexpr int z = -1;  // the constant 0
  struct Case {
    MatFormat from, to;
    std::vector<int> order;
  };
  // Output byte i comes from source byte order[i]. For BGR to RGBA, {2, 1, 0, z} turns (10, 20,
  // 30) into (30, 20, 10, 0). The fourth byte is carried over between 4-byte formats and is 0
  // where the source has none.
  const std::vector<Case> cases = {
      {MAT_RGBA, MAT_BGRA, {2, 1, 0, 3}}, {MAT_RGBA, MAT_BGR, {2, 1, 0}},
      {MAT_RGBA, MAT_RGB, {0, 1, 2}},     {MAT_BGRA, MAT_RGBA, {2, 1, 0, 3}},
      {MAT_BGRA, MAT_BGR, {0, 1, 2}},     {MAT_BGRA, MAT_RGB, {2, 1, 0}},
      {MAT_BGR, MAT_RGBA, {2, 1, 0, z}},  {MAT_BGR, MAT_BGRA, {0, 1, 2, z}},
      {MAT_BGR, MAT_RGB, {2, 1, 0}},      {MAT_RGB, MAT_RGBA, {0, 1, 2, z}},
      {MAT_RGB, MAT_BGRA, {2, 1, 0, z}},  {MAT_RGB, MAT_BGR, {2, 1, 0}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    Mat src(2, 3, 5, c.from, MEM_CPU);
    FillRandom(src, 31);
    Mat dst;
    ASSERT_EQ(Convert(src, dst, c.to), 0);
    // Two images of 3 x 5 pixels without padding; the length of `order` doubles as the pixel size
    // of the target.
    ASSERT_EQ(dst.byteSize(), 2 * 15 * static_cast<int64_t>(c.order.size()));
    for (int i = 0; i < 30; ++i) {
      std::vector<int> want;
      for (int k : c.order) want.push_back(k == z ? 0 : Pixel(src, i)[k]);
      ASSERT_EQ(Pixel(dst, i), want) << "pixel " << i;
    }
  }
}

TEST(LVNetMatColorTest, GreySpreadsWithOpaqueAlphaAndGivesNeutralChroma) {
  Mat grey(2, 3, 5, MAT_GRAY, MEM_CPU);
  FillRandom(grey, 5);
  for (MatFormat to : {MAT_RGBA, MAT_BGRA, MAT_RGB, MAT_BGR}) {
    SCOPED_TRACE(to);
    Mat dst;
    ASSERT_EQ(Convert(grey, dst, to), 0);
    for (int i = 0; i < 30; ++i) {
      const int g = grey.data()[i];
      std::vector<int> want = {g, g, g};
      // Alpha is 255 from a grey source, unlike the 0 that conversions from BGR, RGB and the
      // semi-planar formats write.
      if (to == MAT_RGBA || to == MAT_BGRA) want.push_back(255);
      ASSERT_EQ(Pixel(dst, i), want) << "pixel " << i;
    }
  }
  for (MatFormat to : {MAT_NV12, MAT_NV21}) {
    SCOPED_TRACE(to);
    Mat dst;
    ASSERT_EQ(Convert(grey, dst, to), 0);
    ASSERT_EQ(dst.batch(), 2);
    const int rowBytes = dst.cols().step;
    for (int m = 0; m < 2; ++m) {
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
          // The two sides use different row lengths: grey rows are 5 bytes, whereas semi-planar
          // rows of an odd width may be padded.
          ASSERT_EQ(dst.data()[(m * 3 + y) * rowBytes + x], grey.data()[(m * 3 + y) * 5 + x]);
        }
      }
    }
    const ChromaPlane ch = dst.chromaPlane();
    // The count covers both images, at two bytes for each pair. 128 is the neutral chroma value,
    // and the same for U and V, so pair order does not matter.
    for (int i = 0; i < 2 * ch.rows * ch.cols * 2; ++i) ASSERT_EQ(ch.data[i], 128) << i;
  }
}

TEST(LVNetMatColorTest, SemiPlanarBackToGreyCopiesLuma) {
  Mat src(2, 4, 5, MAT_NV21, MEM_CPU);
  FillRandom(src, 6);
  Mat dst;
  ASSERT_EQ(Convert(src, dst, MAT_GRAY), 0);
  const int rowBytes = src.cols().step;
  // The luma planes of the two 4-row images follow one another, so they can be walked as 8 rows.
  // The destination is tight at 5 bytes a row and the source uses its own step.
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 5; ++x) ASSERT_EQ(dst.data()[r * 5 + x], src.data()[r * rowBytes + x]);
  }
}

TEST(LVNetMatColorTest, PackedBatchToSemiPlanarFillsEachImagePlane) {
  const Mat src =
      Uniform(MAT_BGRA, 2, 2, 2, {0, 0, 255, 9, 255, 255, 255, 9, 0, 0, 255, 9, 255, 255, 255, 9});
  // Image 0 red / white rows, image 1 the same pattern: make image 1 all blue instead.
  for (int i = 0; i < 4; ++i) {
    // A 2 x 2 BGRA image takes 16 bytes, so image 1 begins at byte 16. Its fourth bytes keep the
    // value 9.
    uint8_t* p = src.data() + 16 + 4 * i;
    p[0] = 255, p[1] = 0, p[2] = 0;
  }
  Mat dst;
  ASSERT_EQ(Convert(src, dst, MAT_NV21), 0);
  const ChromaPlane ch = dst.chromaPlane();
  EXPECT_EQ(std::vector<int>(dst.data(), dst.data() + 8),
            (std::vector<int>{77, 255, 77, 255, 29, 29, 29, 29}));
  // Each image has one pair, taken from its top-left pixel, with V first for NV21: red gives (255,
  // 85) and blue gives (107, 255). The white pixels of image 0 leave no trace in the chroma.
  EXPECT_EQ(std::vector<int>(ch.data, ch.data + 4), (std::vector<int>{255, 85, 107, 255}));
}

TEST(LVNetMatColorTest, SameFormatIsADeepCopy) {
  for (MatFormat f : {MAT_GRAY, MAT_RGBA, MAT_NV12, MAT_NV21, MAT_BGRA, MAT_BGR, MAT_RGB}) {
    SCOPED_TRACE(f);
    Mat src(2, 4, 6, f, MEM_CPU);
    FillRandom(src, 12);
    Mat dst;
    ASSERT_EQ(Convert(src, dst, f), 0);
    // Plain assignment of a Mat may share storage, so equal bytes alone would not show that a copy
    // was made.
    EXPECT_NE(dst.data(), src.data());
    EXPECT_EQ(Bytes(dst), Bytes(src));
  }
}

TEST(LVNetMatColorTest, InPlaceGivesTheSameResult) {
  struct Case {
    MatFormat from, to;
  };
  const std::vector<Case> cases = {{MAT_NV12, MAT_RGB}, {MAT_RGBA, MAT_NV21}, {MAT_BGR, MAT_BGRA},
                                   {MAT_RGB, MAT_GRAY}, {MAT_GRAY, MAT_NV12}, {MAT_NV21, MAT_NV21}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    // 38 columns are one 32-pixel vector block plus a tail of 6, so both parts of a row are
    // exercised.
    Mat src(2, 4, 38, c.from, MEM_CPU);
    FillRandom(src, 40);
    Mat separate;
    ASSERT_EQ(Convert(src, separate, c.to), 0);
    // The separate result is made first, while the source is known to be intact. The in-place call
    // then has one object as source and destination, so the conversion must finish reading the old
    // bytes before it lets go of them.
    Mat inPlace = src;
    ASSERT_EQ(Convert(inPlace, inPlace, c.to), 0);
    EXPECT_EQ(inPlace.format(), c.to);
    EXPECT_EQ(Bytes(inPlace), Bytes(separate));
  }
}

TEST(LVNetMatColorTest, UnlistedPairsFailWithTheSourceRowsMessage) {
  struct Case {
    std::function<Mat()> source;
    int32_t to;
    const char* message;
    bool emptyAfter;  // the requested format cannot be allocated
  };
  // The number in the message follows the source format, not the requested one: both NV formats
  // give 7, and formats that have no conversions of their own, such as MAT_8UC2, give 6.
  const std::vector<Case> cases = {
      {[] { return Mat(1, 2, 2, MAT_GRAY, MEM_CPU); }, 4, "Failed to cvtcolor Mat 1", true},
      {[] { return Mat(1, 2, 2, MAT_RGBA, MEM_CPU); }, 5, "Failed to cvtcolor Mat 2", true},
      {[] { return Mat(1, 2, 2, MAT_BGRA, MEM_CPU); }, MAT_NONE, "Failed to cvtcolor Mat 3", true},
      {[] { return Mat(1, 2, 2, MAT_BGR, MEM_CPU); }, -1, "Failed to cvtcolor Mat 4", true},
      {[] { return Mat(1, 2, 2, MAT_RGB, MEM_CPU); }, MAT_8UC2, "Failed to cvtcolor Mat 5", false},
      {[] { return Mat(1, 2, 2, MAT_NV12, MEM_CPU); }, MAT_NV21, "Failed to cvtcolor Mat 7", false},
      {[] { return Mat(1, 2, 2, MAT_NV21, MEM_CPU); }, MAT_NV12, "Failed to cvtcolor Mat 7", false},
      {[] { return Mat(1, 2, 2, MAT_NV12, MEM_CPU); }, 28, "Failed to cvtcolor Mat 7", true},
      {[] { return Mat(1, 2, 2, MAT_8UC2, MEM_CPU); }, MAT_RGB, "Failed to cvtcolor Mat 6", false},
      {[] { return Mat(1, 2, 2, MAT_16SC1, MEM_CPU); }, MAT_GRAY, "Failed to cvtcolor Mat 6",
       false},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Mat src = c.source();
    Mat dst(1, 1, 1, MAT_GRAY, MEM_CPU);
    // This second handle keeps the old destination alive for comparison after the call has
    // replaced it.
    const Mat before = dst;
    lvtest::LogCapture log;
    EXPECT_EQ(Convert(src, dst, c.to), kFailed);
    const std::vector<std::string> texts = log.Texts();
    // The text is counted instead of comparing the whole log, because an NV source may also write
    // a warning, depending on what the process converted earlier.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), c.message), 1);
    // The destination is replaced even though the call fails. It ends up empty if the requested
    // format cannot be allocated, and otherwise as a Mat of the requested format and the source's
    // size, whose pixels must not be used.
    EXPECT_TRUE(dst != before);
    EXPECT_EQ(dst.empty(), c.emptyAfter);
    if (!c.emptyAfter) {
      EXPECT_EQ(dst.format(), c.to);
      EXPECT_EQ(dst.rows().count, 2);
    }
  }
}

TEST(LVNetMatColorTest, UnusableSourcesLeaveTheDestination) {
  struct Case {
    const char* name;
    std::function<Mat()> source;
    int32_t to;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"any-channel", [] { return Mat(1, 2, 2, 3, 3, MEM_CPU); }, MAT_RGB,
       "Failed to cvtcolor Mat 0"},
      {"empty", [] { return Mat(); }, MAT_RGB, "Failed to cvtcolor Mat 0"},
      {"empty to itself", [] { return Mat(); }, MAT_NONE, "Failed to cvtcolor Mat 0"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mat src = c.source();
    Mat dst(1, 1, 1, MAT_GRAY, MEM_CPU);
    const Mat before = dst;
    lvtest::LogCapture log;
    EXPECT_EQ(Convert(src, dst, c.to), kFailed);
    // The whole log is compared, so a source refused at this stage must produce exactly one
    // message. Its destination stays as it was, unlike in the test above.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(dst == before);
  }
}

TEST(LVNetMatColorTest, ErrorIsRedOnStandardError) {
  const Mat src(1, 2, 2, MAT_RGB, MEM_CPU);
  Mat dst;
  lvtest::LogCapture log;
  testing::internal::CaptureStderr();
  // cvtColor is called directly because Convert would start a second capture of standard error and
  // discard the text under test.
  EXPECT_EQ(src.cvtColor(dst, 4), kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\033[0;31m[LVNet]:E: \033[0m\033[0;31mFailed to cvtcolor Mat 5\033[0m\n");
}

// What the warnings of a sequence of conversions were, in a process where none was written.
std::string WarningReport() {
  std::ostringstream out;
  lvtest::LogCapture log;
  const Mat nv12(1, 2, 2, MAT_NV12, MEM_CPU), nv21(1, 2, 2, MAT_NV21, MEM_CPU);
  const Mat rgb(1, 2, 2, MAT_RGB, MEM_CPU), bgr(1, 2, 2, MAT_BGR, MEM_CPU);
  const Mat rgba(1, 2, 2, MAT_RGBA, MEM_CPU), grey(1, 2, 2, MAT_GRAY, MEM_CPU);
  Mat dst;
  // The first conversion from NV12 fails, after its warning.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  nv12.cvtColor(dst, MAT_NV21);
  testing::internal::GetCapturedStderr();
  // Writes 1 if standard output held exactly this one coloured line, else 0. It forms the first
  // character of the report.
  out << (testing::internal::GetCapturedStdout() ==
          "\033[0;32m[LVNet]:W: \033[0;0m\033[0;32mWarning code: -1000013\033[0;0m\n");
  for (const lvtest::LogEntry& e : log.Entries()) {
    out << " " << (e.priority == ANDROID_LOG_WARN ? "W" : "E") << ":" << e.text;
  }
  struct Step {
    const Mat* src;
    int32_t to;
  };
  // Expected counts are 0 0 1 0 1 0 1 1 1 0 1 0 0. Each NV source warns once whatever the target,
  // and NV12 has already done so in the failed call above. Packed sources warn once for each
  // source and target pair, so RGB warns for NV12 and again for NV21. Grey shares one warning
  // between both NV targets, and RGB to RGBA has none. The order of the steps matters, as each
  // depends on the flags set before it.
  const Step steps[] = {{&nv12, MAT_RGB},  {&nv12, MAT_GRAY}, {&nv21, MAT_RGB},  {&nv21, MAT_BGRA},
                        {&rgb, MAT_NV12},  {&rgb, MAT_NV12},  {&rgb, MAT_NV21},  {&bgr, MAT_NV12},
                        {&rgba, MAT_NV21}, {&rgba, MAT_NV21}, {&grey, MAT_NV12}, {&grey, MAT_NV21},
                        {&rgb, MAT_RGBA}};
  out << " |";
  for (const Step& s : steps) {
    // Clearing before each step makes the count belong to that step alone.
    log.Clear();
    Convert(*s.src, dst, s.to);
    int warnings = 0;
    for (const lvtest::LogEntry& e : log.Entries()) {
      warnings += e.priority == ANDROID_LOG_WARN && e.text == "Warning code: -1000013";
    }
    out << " " << warnings;
  }
  return out.str();
}

TEST(LVNetMatColorTest, SemiPlanarWarningsAreWrittenOncePerSourceAndPair) {
  // The flags live for the process: the check runs in a freshly started copy of this
  // binary, where no other test has converted anything.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child compares the report itself and passes the verdict through its exit code. The report
  // is printed first so that a mismatch appears in the failure output; the pattern merely requires
  // the prefix. _Exit ends the child without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        const std::string report = WarningReport();
        const std::string want =
            "1 W:Warning code: -1000013 E:Failed to cvtcolor Mat 7 | 0 0 1 0 1 0 1 1 1 0 1 0 0";
        std::fprintf(stderr, "report: %s\n", report.c_str());
        std::_Exit(report == want ? 0 : 1);
      },
      testing::ExitedWithCode(0), "report: ");
}

}  // namespace
