/*
 * Checks LVCore's pixel conversions by running each one beside a reference on the same input and
 * comparing the output buffers byte for byte. The references form a chain: hand-computed values
 * pin the portable _C rows, those rows judge the SIMD forms, and the planar calls are judged by
 * portable rows together with libyuv calls. Variant lists pair a function pointer with a label, so
 * one loop body covers the forms this CPU can run. Inputs come from generators with fixed seeds,
 * drawn in loop order. The looping tests count their comparisons and fail if the count stays at
 * zero.
 */
#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/ConvertRows.h"

namespace {

using LVCore::RgbLayout;

// Widths around the 16- and 32-pixel blocks of the SIMD rows, odd and even, with the
// 2-pixel read slack of 3-byte pixels.
const int kWidths[] = {1,  2,  3,  4,  5,  7,  8,  15, 16, 17, 18, 19, 30,  31,  32,  33,  34,
                       35, 47, 48, 49, 63, 64, 65, 66, 67, 95, 96, 97, 127, 129, 255, 1001};

// Draws from the caller's generator and advances it, so the bytes depend on the calls made before.
// Adding or reordering calls in a test changes the data of the later cases. The distribution is
// over int because the standard does not allow uint8_t as its result type.
std::vector<uint8_t> RandomBytes(size_t n, std::mt19937& rng) {
  std::vector<uint8_t> v(n);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : v) b = static_cast<uint8_t>(byte(rng));
  return v;
}

// The name is used in failure messages. The layout pointer refers to an object owned by LVCore and
// is not freed here.
struct LayoutCase {
  const char* name;
  const RgbLayout* layout;
};
const LayoutCase kLayouts[] = {{"RGBA", &LVCore::kRgbaLayout},
                               {"BGRA", &LVCore::kBgraLayout},
                               {"RGB", &LVCore::kRgbLayout},
                               {"BGR", &LVCore::kBgrLayout}};

using UVJRowFn = void (*)(const uint8_t*, const uint8_t*, const RgbLayout&, int, uint8_t*, uint8_t*,
                          int);
using SwapRowFn = void (*)(const uint8_t*, uint8_t*, int);

// Dispatching, SIMD and portable forms share one signature per row kind, so a plain function
// pointer is enough to swap them in a loop. The name labels failures.
template <class Fn>
struct Variant {
  const char* name;
  Fn fn;
};

// The SIMD forms this CPU runs, each compared with the portable row; the dispatching entry
// point is compared too, so the choice made at run time is covered whatever it is.
std::vector<Variant<UVJRowFn>> UVJVariants() {
  std::vector<Variant<UVJRowFn>> v = {{"dispatch", LVCore::RGBToUVJRow}};
  // A SIMD form enters the list only after its CPU check, because calling it on a processor
  // without those instructions would end the process instead of failing a test.
  if (LVCore::SSSE3Available()) v.push_back({"SSSE3", LVCore::RGBToUVJRow_SSSE3});
  if (LVCore::AVX2Available()) v.push_back({"AVX2", LVCore::RGBToUVJRow_AVX2});
  if (LVCore::AVX512Available()) v.push_back({"AVX512", LVCore::RGBToUVJRow_AVX512});
  return v;
}

std::vector<Variant<SwapRowFn>> Swap30Variants() {
  // The dispatch entry does not depend on the CPU, so this list has at least one element and the
  // loops over it run even where no SIMD form is available.
  std::vector<Variant<SwapRowFn>> v = {{"dispatch", LVCore::SwapRB30Row}};
  if (LVCore::SSSE3Available()) v.push_back({"SSSE3", LVCore::SwapRB30Row_SSSE3});
  if (LVCore::AVX2Available()) v.push_back({"AVX2", LVCore::SwapRB30Row_AVX2});
  return v;
}

using ShuffleRowFn = void (*)(const uint8_t*, uint8_t*, const uint8_t*, int);

std::vector<Variant<ShuffleRowFn>> ShuffleVariants() {
  std::vector<Variant<ShuffleRowFn>> v = {{"dispatch", LVCore::Shuffle4Row}};
  if (LVCore::SSSE3Available()) v.push_back({"SSSE3", LVCore::Shuffle4Row_SSSE3});
  if (LVCore::AVX2Available()) v.push_back({"AVX2", LVCore::Shuffle4Row_AVX2});
  return v;
}

// Where the chroma goes: planar, or interleaved in either order.
enum class Store { kPlanar, kUFirst, kVFirst, kStrided3 };

// Destination for one chroma row, with u and v pointing into a and b. A copy would keep pointing
// into the vectors of the source object, so the tests build each instance in place and compare a
// and b directly.
struct ChromaOut {
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  uint8_t* u;
  uint8_t* v;
  int step;

  ChromaOut(Store store, int width) {
    // Rounds up, because an odd last column still yields a chroma sample: width 5 gives 3 samples.
    const size_t half = static_cast<size_t>((width + 1) / 2);
    // Sized exactly, so the sanitizer sees any write past the row.
    switch (store) {
      case Store::kPlanar:
        // Expected and actual buffers start with the same 0xee fill, so a byte that only one of
        // the two rows writes shows up as a difference unless it happens to be written as 0xee.
        a.assign(half, 0xee);
        b.assign(half, 0xee);
        u = a.data();
        v = b.data();
        step = 1;
        break;
      case Store::kUFirst:
        // Both channels share a, and b stays empty, so the tests' comparison of b holds trivially
        // here. For width 5, a has 6 bytes: u uses 0, 2, 4 and v uses 1, 3, 5.
        a.assign(2 * half, 0xee);
        u = a.data();
        v = a.data() + 1;
        step = 2;
        break;
      case Store::kVFirst:
        a.assign(2 * half, 0xee);
        v = a.data();
        u = a.data() + 1;
        step = 2;
        break;
      case Store::kStrided3:
        // A step of 3 leaves gaps between samples. For width 5 each vector has 9 bytes with
        // samples at 0, 3 and 6; the six others must come out as the portable row leaves them,
        // which catches block stores that ignore the step.
        a.assign(3 * half, 0xee);
        b.assign(3 * half, 0xee);
        u = a.data();
        v = b.data();
        step = 3;
        break;
    }
  }
};

// Compares whole buffers, gaps included, rather than samples alone. The assertions are fatal, so
// the first mismatch ends the test and its message names the variant, layout, width and row pair.
TEST(ConvertRowsTest, SimdChromaRowsMatchThePortableRowOnEveryWidth) {
  const auto variants = UVJVariants();
  ASSERT_FALSE(variants.empty());
  ASSERT_GT(sizeof(kWidths) / sizeof(kWidths[0]), 0u);
  std::mt19937 rng(17);
  int compared = 0;
  for (const auto& variant : variants) {
    for (const LayoutCase& lc : kLayouts) {
      for (int width : kWidths) {
        // Source rows have no slack after the last pixel, so under a sanitizer a block load that
        // runs over the end is reported. At 3 bytes per pixel, width 17 gives just 51 bytes.
        const size_t rowBytes = static_cast<size_t>(width) * lc.layout->nBytes;
        // Random rows, and the extremes where the sums and the bias are largest.
        std::vector<std::vector<uint8_t>> rows = {
            RandomBytes(rowBytes, rng), RandomBytes(rowBytes, rng),
            std::vector<uint8_t>(rowBytes, 255), std::vector<uint8_t>(rowBytes, 0)};
        // Index pairs into rows: two different random rows, a random row with itself (as for the
        // last row of an odd height), white with white, black with black, and white over black,
        // where the vertical sums mix both extremes.
        const std::pair<int, int> pairs[] = {{0, 1}, {0, 0}, {2, 2}, {3, 3}, {2, 3}};
        for (auto [i0, i1] : pairs) {
          for (Store store : {Store::kPlanar, Store::kUFirst, Store::kVFirst, Store::kStrided3}) {
            ChromaOut expected(store, width);
            ChromaOut actual(store, width);
            // The portable row sets the reference afresh for each store, since the step changes
            // which bytes are written.
            LVCore::RGBToUVJRow_C(rows[i0].data(), rows[i1].data(), *lc.layout, width, expected.u,
                                  expected.v, expected.step);
            variant.fn(rows[i0].data(), rows[i1].data(), *lc.layout, width, actual.u, actual.v,
                       actual.step);
            ASSERT_EQ(expected.a, actual.a) << variant.name << " " << lc.name << " width " << width
                                            << " rows " << i0 << "," << i1;
            ASSERT_EQ(expected.b, actual.b) << variant.name << " " << lc.name << " width " << width
                                            << " rows " << i0 << "," << i1;
            ++compared;
          }
        }
      }
    }
  }
  // Guards against loops that silently do nothing. One variant makes 4 layouts x 33 widths x 5
  // pairs x 4 stores = 2640 comparisons.
  EXPECT_GT(compared, 0);
}

// The one-read luma and chroma row against the portable one, whose luma is libyuv's own row
// and whose chroma is RGBToUVJRow_C; the luma rows are sized exactly like the chroma.
using J420RowFn = void (*)(const uint8_t*, const uint8_t*, const RgbLayout&, int, uint8_t*,
                           uint8_t*, uint8_t*, uint8_t*, int);

// Runs each case twice: first with two luma destinations, then with both source pointers equal and
// both luma pointers equal. The second form makes the row write the same luma bytes through two
// aliased pointers, which it has to tolerate.
TEST(ConvertRowsTest, SimdLumaChromaRowMatchesThePortableRowOnEveryWidth) {
  std::vector<Variant<J420RowFn>> variants;
  if (LVCore::AVX2Available()) variants.push_back({"AVX2", LVCore::RGBToJ420Row_AVX2});
  if (LVCore::AVX512Available()) variants.push_back({"AVX512", LVCore::RGBToJ420Row_AVX512});
  // There is no dispatch entry in this list, so it can be empty. Skipping keeps such a machine
  // from failing the count check at the end.
  if (variants.empty()) GTEST_SKIP() << "no AVX2 on this CPU";
  std::mt19937 rng(29);
  int compared = 0;
  for (const auto& variant : variants) {
    for (const LayoutCase& lc : kLayouts) {
      for (int width : kWidths) {
        const size_t rowBytes = static_cast<size_t>(width) * lc.layout->nBytes;
        std::vector<std::vector<uint8_t>> rows = {
            RandomBytes(rowBytes, rng), RandomBytes(rowBytes, rng),
            std::vector<uint8_t>(rowBytes, 255), std::vector<uint8_t>(rowBytes, 0)};
        const std::pair<int, int> pairs[] = {{0, 1}, {0, 0}, {2, 2}, {3, 3}, {2, 3}};
        for (auto [i0, i1] : pairs) {
          for (Store store : {Store::kPlanar, Store::kUFirst, Store::kVFirst, Store::kStrided3}) {
            ChromaOut expected(store, width);
            ChromaOut actual(store, width);
            // Both luma rows live in one buffer, the second starting at width. Nothing follows the
            // second row, so writing past it leaves the allocation.
            std::vector<uint8_t> expectedY(2 * static_cast<size_t>(width), 0xee);
            std::vector<uint8_t> actualY(expectedY.size(), 0xee);
            LVCore::RGBToJ420Row_C(rows[i0].data(), rows[i1].data(), *lc.layout, width,
                                   expectedY.data(), expectedY.data() + width, expected.u,
                                   expected.v, expected.step);
            variant.fn(rows[i0].data(), rows[i1].data(), *lc.layout, width, actualY.data(),
                       actualY.data() + width, actual.u, actual.v, actual.step);
            const std::string where = std::string(variant.name) + " " + lc.name + " width " +
                                      std::to_string(width) + " rows " + std::to_string(i0) + "," +
                                      std::to_string(i1);
            ASSERT_EQ(expectedY, actualY) << where;
            ASSERT_EQ(expected.a, actual.a) << where;
            ASSERT_EQ(expected.b, actual.b) << where;
            // A row paired with itself into one luma row: the 4:2:2 use.
            ChromaOut expected422(store, width);
            // Fresh buffers, because the chroma of a row paired with itself generally differs from
            // that of the pair above, and leftover bytes could hide a missing write.
            ChromaOut actual422(store, width);
            std::vector<uint8_t> expectedY1(static_cast<size_t>(width), 0xee);
            std::vector<uint8_t> actualY1(expectedY1.size(), 0xee);
            LVCore::RGBToJ420Row_C(rows[i0].data(), rows[i0].data(), *lc.layout, width,
                                   expectedY1.data(), expectedY1.data(), expected422.u,
                                   expected422.v, expected422.step);
            variant.fn(rows[i0].data(), rows[i0].data(), *lc.layout, width, actualY1.data(),
                       actualY1.data(), actual422.u, actual422.v, actual422.step);
            ASSERT_EQ(expectedY1, actualY1) << where << " single row";
            ASSERT_EQ(expected422.a, actual422.a) << where << " single row";
            ASSERT_EQ(expected422.b, actual422.b) << where << " single row";
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// Packed rows of an even width run as one long row; padded rows, odd widths and bottom-up
// reads run row by row. All give the bytes of the row-by-row conversion.
TEST(ConvertRowsTest, Yuy2ToArgbGivesTheSameBytesForPackedAndPaddedRows) {
  // Four even widths, which can be joined into one long row when packed, and width 7, which
  // cannot: its last 4-byte group carries a pixel that is not part of the picture.
  const std::pair<int, int> sizes[] = {{2, 1}, {6, 5}, {64, 3}, {98, 7}, {7, 4}};
  std::mt19937 rng(61);
  int compared = 0;
  for (auto [w, h] : sizes) {
    // YUY2 stores two pixels in 4 bytes, and an odd width still takes a whole last group: width 7
    // gives 4 groups, or 16 bytes, and 28 with the padding.
    const int packed = 4 * ((w + 1) / 2);
    const int padded = packed + 12;
    // The padding is random as well, so a conversion that ran through it as if it were pixels
    // would give wrong bytes.
    const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(padded) * h, rng);
    std::vector<uint8_t> dense(static_cast<size_t>(packed) * h);
    for (int y = 0; y < h; ++y) {
      // Drops the padding, leaving the same pixels with a stride equal to the row length.
      std::copy_n(src.data() + static_cast<size_t>(y) * padded, packed,
                  dense.data() + static_cast<size_t>(y) * packed);
    }
    for (bool rFirst : {false, true}) {
      std::vector<uint8_t> expected(static_cast<size_t>(w) * 4 * h);
      for (int y = 0; y < h; ++y) {
        // The reference converts one row per call, with a height of 1, so it cannot depend on how
        // rows are joined or stepped.
        ASSERT_EQ(0, LVCore::YUY2ToARGBJ(src.data() + static_cast<size_t>(y) * padded, padded,
                                         expected.data() + static_cast<size_t>(y) * w * 4, w * 4,
                                         rFirst, w, 1));
      }
      std::vector<uint8_t> fromDense(expected.size(), 0);
      std::vector<uint8_t> fromPadded(expected.size(), 0);
      ASSERT_EQ(0,
                LVCore::YUY2ToARGBJ(dense.data(), packed, fromDense.data(), w * 4, rFirst, w, h));
      ASSERT_EQ(0, LVCore::YUY2ToARGBJ(src.data(), padded, fromPadded.data(), w * 4, rFirst, w, h));
      const std::string where =
          std::to_string(w) + "x" + std::to_string(h) + (rFirst ? " R first" : " B first");
      EXPECT_EQ(expected, fromDense) << where;
      EXPECT_EQ(expected, fromPadded) << where;
      // Bottom-up: the last source row lands first.
      std::vector<uint8_t> flipped(expected.size(), 0);
      // A negative height asks for a bottom-up read. The source pointer still names the first row
      // in memory, and finding the last row is the callee's job.
      ASSERT_EQ(0, LVCore::YUY2ToARGBJ(dense.data(), packed, flipped.data(), w * 4, rFirst, w, -h));
      // Output row y must equal reference row h - 1 - y. With h = 5, row 0 is compared with row 4
      // and row 4 with row 0.
      for (int y = 0; y < h; ++y) {
        EXPECT_TRUE(std::equal(flipped.begin() + static_cast<ptrdiff_t>(y) * w * 4,
                               flipped.begin() + static_cast<ptrdiff_t>(y + 1) * w * 4,
                               expected.begin() + static_cast<ptrdiff_t>(h - 1 - y) * w * 4))
            << where << " bottom-up row " << y;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// The portable luma is libyuv's full-range luma: every colour through libyuv's plane call.
TEST(ConvertRowsTest, PortableLumaChromaRowGivesLibyuvLumaForEveryColour) {
  std::vector<uint8_t> pixels(256 * 256 * 4);
  std::vector<uint8_t> expected(256 * 256);
  std::vector<uint8_t> actual(256 * 256);
  std::vector<uint8_t> u(128 * 256);
  std::vector<uint8_t> v(128 * 256);
  // The loop variable fills the B byte. It takes the 52 values 0, 5, ..., 255, and each is
  // combined with the 65536 pairs of R and G laid out in a single row.
  for (int r = 0; r < 256; r += 5) {
    for (int i = 0; i < 256 * 256; ++i) {
      pixels[4 * i] = static_cast<uint8_t>(i % 256);      // R
      pixels[4 * i + 1] = static_cast<uint8_t>(i / 256);  // G
      pixels[4 * i + 2] = static_cast<uint8_t>(r);        // B
      pixels[4 * i + 3] = 255;
    }
    // libyuv's ABGR is R, G, B, A in memory, which matches the bytes written above. The strides
    // can be 0 because a height of 1 never steps to another row.
    ASSERT_EQ(0, libyuv::ABGRToJ400(pixels.data(), 0, expected.data(), 0, 256 * 256, 1));
    // The same row is passed as both sources and the same buffer as both luma rows. The chroma is
    // not compared here, but the row still writes it, so u and v need 65536 / 2 = 32768 bytes
    // each.
    LVCore::RGBToJ420Row_C(pixels.data(), pixels.data(), LVCore::kRgbaLayout, 256 * 256,
                           actual.data(), actual.data(), u.data(), v.data(), 1);
    ASSERT_EQ(expected, actual) << "B " << r;
  }
}

// The planar call on 3-byte sources (the one-read row where AVX2 runs) against libyuv's
// luma plane and the portable chroma row, top-down and bottom-up, odd sizes included.
TEST(ConvertRowsTest, RgbToJ420EqualsLibyuvLumaAndThePortableChroma) {
  // 2401 and 4000 columns take the one-read row on AVX2 machines.
  const std::pair<int, int> sizes[] = {{1, 1},  {2, 3},   {33, 5},   {64, 2},
                                       {97, 7}, {130, 4}, {2401, 3}, {4000, 2}};
  std::mt19937 rng(53);
  int compared = 0;
  for (const LayoutCase& lc : kLayouts) {
    for (auto [w, h] : sizes) {
      const int n = lc.layout->nBytes;
      const int half = (w + 1) / 2;
      // An odd height rounds up too: 5 luma rows give 3 chroma rows, the last made from a single
      // source row.
      const int halfH = (h + 1) / 2;
      const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(w) * n * h, rng);
      std::vector<uint8_t> y(static_cast<size_t>(w) * h);
      std::vector<uint8_t> u(static_cast<size_t>(half) * halfH);
      std::vector<uint8_t> v(u.size());
      std::vector<uint8_t> nv(2 * u.size());
      // The layout carries its own luma plane function, which supplies the reference luma.
      ASSERT_EQ(0, lc.layout->pLumaPlane(src.data(), w * n, y.data(), w, w, h));
      for (int row = 0; row < h; row += 2) {
        const uint8_t* line = src.data() + static_cast<size_t>(row) * w * n;
        // The last row of an odd height has none below it, so it is paired with itself. Stepping
        // on would read past the end of src.
        const uint8_t* below = row + 1 < h ? line + w * n : line;
        // Offset of the chroma row in samples. For width 33, half is 17, so source row 4 writes
        // chroma row 2 from sample 34.
        const size_t at = static_cast<size_t>(row / 2) * half;
        LVCore::RGBToUVJRow_C(line, below, *lc.layout, w, u.data() + at, v.data() + at, 1);
        // The same chroma again in V, U order. Interleaving doubles the offset, so the row starts
        // at 2 * at, with V on that byte and U one after it.
        LVCore::RGBToUVJRow_C(line, below, *lc.layout, w, nv.data() + 2 * at + 1,
                              nv.data() + 2 * at, 2);
      }
      std::vector<uint8_t> actualY(y.size(), 0);
      std::vector<uint8_t> actualU(u.size(), 0);
      std::vector<uint8_t> actualV(v.size(), 0);
      const std::string where =
          std::string(lc.name) + " " + std::to_string(w) + "x" + std::to_string(h);
      ASSERT_EQ(0, LVCore::RGBToJ420(src.data(), w * n, *lc.layout, actualY.data(), w,
                                     actualU.data(), half, actualV.data(), half, 1, w, h));
      EXPECT_EQ(y, actualY) << where;
      EXPECT_EQ(u, actualU) << where;
      EXPECT_EQ(v, actualV) << where;
      // NV21: V first, interleaved.
      std::vector<uint8_t> actualVU(nv.size(), 0);
      // The interleaved form needs no separate entry point: u and v point one byte apart into one
      // buffer, with a step of 2 and a stride of 2 * half bytes.
      ASSERT_EQ(
          0, LVCore::RGBToJ420(src.data(), w * n, *lc.layout, actualY.data(), w,
                               actualVU.data() + 1, 2 * half, actualVU.data(), 2 * half, 2, w, h));
      EXPECT_EQ(y, actualY) << where << " NV21";
      EXPECT_EQ(nv, actualVU) << where << " NV21";
      // Bottom-up reads the last row first: the same result as the source turned over.
      if (h % 2 == 0) {
        // Turns the source over by hand and converts it top-down, so the reference for the
        // bottom-up read does not itself use a negative height.
        std::vector<uint8_t> flipped(src.size());
        for (int row = 0; row < h; ++row) {
          std::copy_n(src.data() + static_cast<size_t>(h - 1 - row) * w * n, w * n,
                      flipped.data() + static_cast<size_t>(row) * w * n);
        }
        std::vector<uint8_t> flippedY(y.size());
        std::vector<uint8_t> flippedU(u.size());
        std::vector<uint8_t> flippedV(v.size());
        ASSERT_EQ(0, LVCore::RGBToJ420(flipped.data(), w * n, *lc.layout, flippedY.data(), w,
                                       flippedU.data(), half, flippedV.data(), half, 1, w, h));
        // Source, strides and destinations are those of an upright call, and only the sign of the
        // height changes. Offsetting the pointer to the last row as well would move the reads
        // outside src.
        ASSERT_EQ(0, LVCore::RGBToJ420(src.data(), w * n, *lc.layout, actualY.data(), w,
                                       actualU.data(), half, actualV.data(), half, 1, w, -h));
        EXPECT_EQ(flippedY, actualY) << where << " bottom-up";
        EXPECT_EQ(flippedU, actualU) << where << " bottom-up";
        EXPECT_EQ(flippedV, actualV) << where << " bottom-up";
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// The 4:2:2 planar calls (one-read rows where AVX-512 runs) against libyuv's luma plane, the
// portable chroma row of each row paired with itself and libyuv's YUY2 packing.
TEST(ConvertRowsTest, RgbToJ422AndYuy2EqualLibyuvLumaAndThePortableChroma) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {33, 5}, {64, 2}, {97, 3}, {1001, 2}};
  std::mt19937 rng(67);
  int compared = 0;
  for (const LayoutCase& lc : kLayouts) {
    for (auto [w, h] : sizes) {
      const int n = lc.layout->nBytes;
      const int half = (w + 1) / 2;
      const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(w) * n * h, rng);
      std::vector<uint8_t> y(static_cast<size_t>(w) * h);
      // 4:2:2 halves the chroma across but not down, so there are h chroma rows instead of (h + 1)
      // / 2.
      std::vector<uint8_t> u(static_cast<size_t>(half) * h);
      std::vector<uint8_t> v(u.size());
      ASSERT_EQ(0, lc.layout->pLumaPlane(src.data(), w * n, y.data(), w, w, h));
      for (int row = 0; row < h; ++row) {
        const uint8_t* line = src.data() + static_cast<size_t>(row) * w * n;
        const size_t at = static_cast<size_t>(row) * half;
        // Passing one line twice makes the vertical averaging drop out, so the 4:2:0 row yields
        // 4:2:2 chroma.
        LVCore::RGBToUVJRow_C(line, line, *lc.layout, w, u.data() + at, v.data() + at, 1);
      }
      // Rows are whole 4-byte groups: width 33 takes 17 groups, or 68 bytes. The comparison below
      // covers the full buffer, so on odd widths it includes the spare second luma byte of the
      // last group, which has to match what libyuv writes.
      std::vector<uint8_t> yuy2(static_cast<size_t>(4 * half) * h);
      ASSERT_EQ(0, libyuv::I422ToYUY2(y.data(), w, u.data(), half, v.data(), half, yuy2.data(),
                                      4 * half, w, h));
      std::vector<uint8_t> actualY(y.size(), 0);
      std::vector<uint8_t> actualU(u.size(), 0);
      std::vector<uint8_t> actualV(v.size(), 0);
      std::vector<uint8_t> actualYuy2(yuy2.size(), 0);
      const std::string where =
          std::string(lc.name) + " " + std::to_string(w) + "x" + std::to_string(h);
      ASSERT_EQ(0, LVCore::RGBToJ422(src.data(), w * n, *lc.layout, actualY.data(), w,
                                     actualU.data(), half, actualV.data(), half, w, h));
      ASSERT_EQ(
          0, LVCore::RGBToYUY2J(src.data(), w * n, *lc.layout, actualYuy2.data(), 4 * half, w, h));
      EXPECT_EQ(y, actualY) << where;
      EXPECT_EQ(u, actualU) << where;
      EXPECT_EQ(v, actualV) << where;
      EXPECT_EQ(yuy2, actualYuy2) << where;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// The portable row itself against the formula written out per block.
TEST(ConvertRowsTest, PortableChromaRowFollowsTheFullRangeFormula) {
  // Two RGBA row pairs: one even block, then the odd last column.
  const uint8_t row0[] = {200, 10, 30, 255, 100, 20, 40, 255, 7, 250, 128, 0};
  // The alpha bytes differ between pixels but appear nowhere in the formulas, so a row that mixed
  // alpha into the sums would fail.
  const uint8_t row1[] = {50, 60, 70, 255, 0, 255, 90, 255, 9, 240, 130, 0};
  uint8_t u[2] = {};
  uint8_t v[2] = {};
  LVCore::RGBToUVJRow_C(row0, row1, LVCore::kRgbaLayout, 3, u, v, 1);
  // The arguments are twice the average colour, up to 510. The weights add up to zero, so any grey
  // gives 0x8080 >> 8 = 128. The result runs from 2 to 254 and needs no clamping.
  auto uOf = [](int r, int g, int b) { return (63 * b - 42 * g - 21 * r + 0x8080) >> 8; };
  auto vOf = [](int r, int g, int b) { return (63 * r - 53 * g - 10 * b + 0x8080) >> 8; };
  // Four samples are summed and halved with rounding, which leaves twice their average: 351 >> 1 =
  // 175 here, with 173 for g and 115 for b. This gives u = 29200 >> 8 = 114 and v = 33602 >> 8 =
  // 131.
  const int r = (200 + 100 + 50 + 0 + 1) >> 1;
  const int g = (10 + 20 + 60 + 255 + 1) >> 1;
  const int b = (30 + 40 + 70 + 90 + 1) >> 1;
  EXPECT_EQ(u[0], uOf(r, g, b));
  EXPECT_EQ(v[0], vOf(r, g, b));
  // The odd last column has only two pixels, whose plain sum is already twice the average, so no
  // halving is applied. The sums 16, 490 and 258 give u = 28234 >> 8 = 110, and v = 5354 >> 8 =
  // 20.
  EXPECT_EQ(u[1], uOf(7 + 9, 250 + 240, 128 + 130));
  EXPECT_EQ(v[1], vOf(7 + 9, 250 + 240, 128 + 130));
}

// Checks each form into a separate buffer and then with source and destination equal. Both results
// are held against the portable output computed from the untouched source.
TEST(ConvertRowsTest, SimdSwapRowsMatchThePortableRowsAlsoInPlace) {
  std::mt19937 rng(30);
  int compared = 0;
  const auto swap30 = Swap30Variants();
  ASSERT_FALSE(swap30.empty());
  for (const auto& variant : swap30) {
    for (int width : kWidths) {
      const std::vector<uint8_t> src = RandomBytes(4 * static_cast<size_t>(width), rng);
      std::vector<uint8_t> expected(src.size());
      std::vector<uint8_t> actual(src.size());
      LVCore::SwapRB30Row_C(src.data(), expected.data(), width);
      variant.fn(src.data(), actual.data(), width);
      ASSERT_EQ(expected, actual) << variant.name << " width " << width;
      std::vector<uint8_t> inPlace = src;
      // In place, each pixel may be processed only once. The exchange undoes itself, so a tail
      // block overlapping pixels already written would turn them back.
      variant.fn(inPlace.data(), inPlace.data(), width);
      ASSERT_EQ(expected, inPlace) << variant.name << " in place, width " << width;
      ++compared;
    }
  }
  // Each order is a byte table handed to the same shuffle row. The next test spells out what each
  // one does to the bytes 1, 2, 3, 4.
  const uint8_t* orders[] = {LVCore::kSwapRB8Order, LVCore::kSwapUV16Order,
                             LVCore::kSwapYUY2UVOrder};
  const auto shuffles = ShuffleVariants();
  ASSERT_FALSE(shuffles.empty());
  for (const auto& variant : shuffles) {
    for (const uint8_t* order : orders) {
      for (int width : kWidths) {
        const std::vector<uint8_t> src = RandomBytes(4 * static_cast<size_t>(width), rng);
        std::vector<uint8_t> expected(src.size());
        std::vector<uint8_t> actual(src.size());
        LVCore::Shuffle4Row_C(src.data(), expected.data(), order, width);
        variant.fn(src.data(), actual.data(), order, width);
        ASSERT_EQ(expected, actual) << variant.name << " width " << width;
        std::vector<uint8_t> inPlace = src;
        // The in-place rule applies here too, as each of the three orders is its own inverse.
        variant.fn(inPlace.data(), inPlace.data(), order, width);
        ASSERT_EQ(expected, inPlace) << variant.name << " in place, width " << width;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0);
}

TEST(ConvertRowsTest, PortableSwapRowsExchangeOnlyTheOuterFields) {
  // AR30 word: alpha 2, R 0x155, G 0x2aa, B 0x0f0 -> R and B exchanged.
  const uint32_t word = (2u << 30) | (0x155u << 20) | (0x2aau << 10) | 0x0f0u;
  // Splits the word by shifts, lowest byte first, so the layout does not depend on the host's byte
  // order. The word is 0x955AA8F0, stored as F0 A8 5A 95.
  const uint8_t src30[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  uint8_t dst30[4] = {};
  LVCore::SwapRB30Row_C(src30, dst30, 1);
  // The top byte is widened to unsigned before the shift because it is 0x8F here, and shifting
  // that by 24 as an int would reach the sign bit. The expected word is 0x8F0AA955.
  const uint32_t out =
      dst30[0] | dst30[1] << 8 | dst30[2] << 16 | static_cast<uint32_t>(dst30[3]) << 24;
  EXPECT_EQ(out, (2u << 30) | (0x0f0u << 20) | (0x2aau << 10) | 0x155u);

  // Four different values make the output readable as source positions: the first order exchanges
  // bytes 0 and 2, the second the two 16-bit halves, the third bytes 1 and 3.
  const uint8_t src8[4] = {1, 2, 3, 4};
  uint8_t dst8[4] = {};
  LVCore::Shuffle4Row_C(src8, dst8, LVCore::kSwapRB8Order, 1);
  EXPECT_EQ(std::vector<uint8_t>(dst8, dst8 + 4), (std::vector<uint8_t>{3, 2, 1, 4}));
  LVCore::Shuffle4Row_C(src8, dst8, LVCore::kSwapUV16Order, 1);
  EXPECT_EQ(std::vector<uint8_t>(dst8, dst8 + 4), (std::vector<uint8_t>{3, 4, 1, 2}));
  LVCore::Shuffle4Row_C(src8, dst8, LVCore::kSwapYUY2UVOrder, 1);
  EXPECT_EQ(std::vector<uint8_t>(dst8, dst8 + 4), (std::vector<uint8_t>{1, 4, 3, 2}));
}

// Random P010 planes with exactly sized rows; samples keep their 10 bits high as P010 does.
struct P010Frame {
  int width;
  int height;
  // Both strides are in bytes, as the LVCore calls take them. libyuv's P010 calls count in 16-bit
  // samples, so the tests halve them there.
  int strideY;
  int strideUV;
  std::vector<uint8_t> y;
  std::vector<uint8_t> uv;
  P010Frame(int w, int h, std::mt19937& rng) : width(w), height(h) {
    strideY = 2 * w;
    // A UV pair takes 4 bytes and serves two columns, rounded up. Width 17 gives 9 pairs, or 36
    // bytes, beside a luma row of 34.
    strideUV = 4 * ((w + 1) / 2);
    y = RandomBytes(static_cast<size_t>(strideY) * h, rng);
    uv = RandomBytes(static_cast<size_t>(strideUV) * ((h + 1) / 2), rng);
    // Even offsets hold the low byte of each little-endian sample, and the mask clears its lowest
    // 6 bits. Bytes FF 12 become C0 12, the word 0x12C0, which is the 10-bit value 0x4B.
    for (size_t i = 0; i < y.size(); i += 2) y[i] &= 0xc0;
    for (size_t i = 0; i < uv.size(); i += 2) uv[i] &= 0xc0;
  }
  // A view into the vector, valid only as long as the frame lives and y is not resized.
  const uint16_t* Y() const { return reinterpret_cast<const uint16_t*>(y.data()); }
  const uint16_t* UV() const { return reinterpret_cast<const uint16_t*>(uv.data()); }
};

// The per-row P010 paths give what libyuv's whole-frame call followed by a whole-frame byte
// or field exchange gives, for either direction of the height.
TEST(ConvertRowsTest, P010RowPathsEqualTheWholeFrameLibyuvCalls) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 2}, {17, 5}, {33, 9}, {64, 3}, {97, 8}};
  std::mt19937 rng(10);
  int compared = 0;
  for (auto [w, h] : sizes) {
    const P010Frame f(w, h, rng);
    for (int sign : {1, -1}) {
      // Only the height passed to the conversions carries the sign; buffer sizes keep using the
      // positive h.
      const int height = sign * h;
      const std::string where =
          std::to_string(w) + "x" + std::to_string(h) + (sign < 0 ? " bottom-up" : "");

      std::vector<uint8_t> expected(4 * static_cast<size_t>(w) * h);
      std::vector<uint8_t> temporary(expected.size());
      std::vector<uint8_t> actual(expected.size(), 0);
      ASSERT_EQ(0, libyuv::P010ToAR30Matrix(f.Y(), f.strideY / 2, f.UV(), f.strideUV / 2,
                                            temporary.data(), 4 * w, &libyuv::kYuvJPEGConstants, w,
                                            height));
      // The first call has already applied the direction, so the exchange runs with the positive
      // h. A negative height here would turn the picture over a second time.
      ASSERT_EQ(0, libyuv::AR30ToAB30(temporary.data(), 4 * w, expected.data(), 4 * w, w, h));
      ASSERT_EQ(0, LVCore::P010ToAB30J(f.y.data(), f.strideY, f.uv.data(), f.strideUV,
                                       actual.data(), 4 * w, w, height));
      EXPECT_EQ(expected, actual) << "AB30 " << where;

      // Our 8-bit path reads the source bottom-up; for even heights that is libyuv's result.
      if (sign > 0 || h % 2 == 0) {
        // The buffer still holds the AB30 result, so it is cleared before the 8-bit path writes
        // into it.
        std::fill(actual.begin(), actual.end(), 0);
        // This path is checked with the full-range BT.709 matrix, while the 10-bit one above uses
        // the JPEG matrix. Swapping the constants would make the comparison fail on colour, not on
        // layout.
        ASSERT_EQ(0, libyuv::P010ToARGBMatrix(f.Y(), f.strideY / 2, f.UV(), f.strideUV / 2,
                                              temporary.data(), 4 * w, &libyuv::kYuvH709Constants,
                                              w, height));
        ASSERT_EQ(0, libyuv::ARGBToABGR(temporary.data(), 4 * w, expected.data(), 4 * w, w, h));
        ASSERT_EQ(0, LVCore::P010ToABGRH709(f.y.data(), f.strideY, f.uv.data(), f.strideUV,
                                            actual.data(), 4 * w, w, height));
        EXPECT_EQ(expected, actual) << "ABGR " << where;
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// The YUY2 row path gives what unpacking to 4:2:2 and libyuv's I422 matrix call give, in
// both byte orders (R first through the mirrored matrix with U and V exchanged).
TEST(ConvertRowsTest, Yuy2RowPathEqualsUnpackingAndTheI422MatrixCall) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {15, 2}, {33, 5}, {64, 4}, {101, 3}};
  std::mt19937 rng(41);
  int compared = 0;
  for (auto [w, h] : sizes) {
    const int half = (w + 1) / 2;
    // Rows are packed, with whole groups for odd widths: width 15 gives 8 groups, or 32 bytes.
    const int stride = 4 * half;
    const std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(stride) * h, rng);
    std::vector<uint8_t> y(static_cast<size_t>(w) * h);
    std::vector<uint8_t> u(static_cast<size_t>(half) * h);
    std::vector<uint8_t> v(static_cast<size_t>(half) * h);
    // The planes are unpacked once and serve both byte orders, since only the matrix call below
    // depends on rFirst.
    ASSERT_EQ(0, libyuv::YUY2ToI422(src.data(), stride, y.data(), w, u.data(), half, v.data(), half,
                                    w, h));
    for (bool rFirst : {false, true}) {
      std::vector<uint8_t> expected(4 * static_cast<size_t>(w) * h);
      std::vector<uint8_t> actual(expected.size(), 0);
      ASSERT_EQ(0, libyuv::I422ToARGBMatrix(
                       y.data(), w, rFirst ? v.data() : u.data(), half,
                       rFirst ? u.data() : v.data(), half, expected.data(), 4 * w,
                       rFirst ? &libyuv::kYvuJPEGConstants : &libyuv::kYuvJPEGConstants, w, h));
      ASSERT_EQ(0, LVCore::YUY2ToARGBJ(src.data(), stride, actual.data(), 4 * w, rFirst, w, h));
      EXPECT_EQ(expected, actual) << w << "x" << h << (rFirst ? " R first" : " B first");
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// Each call spoils one argument and leaves the others usable: a 2x2 picture needs 8 bytes of luma
// stride space, 4 of chroma and 16 of output, within the 64 available. A height of zero is
// refused, whereas a negative one is a valid bottom-up request.
TEST(ConvertRowsTest, P010ToAB30RejectsMissingPlanesAndEmptySizes) {
  uint8_t buffer[64] = {};
  EXPECT_EQ(-1, LVCore::P010ToAB30J(nullptr, 4, buffer, 4, buffer, 8, 2, 2));
  EXPECT_EQ(-1, LVCore::P010ToAB30J(buffer, 4, nullptr, 4, buffer, 8, 2, 2));
  EXPECT_EQ(-1, LVCore::P010ToAB30J(buffer, 4, buffer, 4, nullptr, 8, 2, 2));
  EXPECT_EQ(-1, LVCore::P010ToAB30J(buffer, 4, buffer, 4, buffer, 8, 0, 2));
  EXPECT_EQ(-1, LVCore::P010ToAB30J(buffer, 4, buffer, 4, buffer, 8, 2, 0));
}

}  // namespace
