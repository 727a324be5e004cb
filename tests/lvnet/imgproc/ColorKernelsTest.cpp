// Colour kernels: the vector form of the semi-planar to packed row gives the portable form's
// bytes for every chroma pair, layout, pair order and width.

#include "lvnet/imgproc/ColorKernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace LVNet;

// Runs random and exhaustive rows through YuvToPackedRow_C and holds its output as the expected
// bytes for YuvToPackedRow and, where the CPU offers it, YuvToPackedRow_AVX2. Variants() supplies
// the combinations of byte layout, chroma pair order and coefficient set that both row tests loop
// over. One test covers the arithmetic with a single very wide row, the other covers row ends with
// short rows. The last test turns to the opposite direction and checks that rgbToNv12 respects its
// strides.
struct Variant {
  const PixelLayout* layout;
  bool uFirst;
  const YuvToRgbCoefficients* k;
};

// Four layouts, two pair orders and two coefficient sets give 4 * 2 * 2 = 16 entries, the number
// the first test asserts. A layout added here has to change that number too.
std::vector<Variant> Variants() {
  std::vector<Variant> v;
  for (const PixelLayout* layout : {&kLayoutRGBA, &kLayoutBGRA, &kLayoutRGB, &kLayoutBGR}) {
    for (bool uFirst : {true, false}) {
      for (const YuvToRgbCoefficients* k : {&kYuvToRgbStandard, &kYuvToRgbWide}) {
        v.push_back({layout, uFirst, k});
      }
    }
  }
  return v;
}

TEST(LVNetColorKernelsTest, VectorRowMatchesPortableRowForEveryChromaPair) {
  // 65536 pairs: every (U, V), each under two luma values that cycle through 0..255.
  const int width = 2 * 65536;
  std::vector<uint8_t> chroma(width);
  std::vector<uint8_t> luma(width);
  for (int i = 0; i < 65536; ++i) {
    chroma[2 * i] = static_cast<uint8_t>(i & 0xff);
    chroma[2 * i + 1] = static_cast<uint8_t>(i >> 8);
    luma[2 * i] = static_cast<uint8_t>(i * 7);
    luma[2 * i + 1] = static_cast<uint8_t>(255 - i * 13);
  }
  const std::vector<Variant> variants = Variants();
  ASSERT_EQ(variants.size(), 16u);
  for (const Variant& v : variants) {
    SCOPED_TRACE(testing::Message() << "bytes " << v.layout->bytes << " r " << v.layout->r
                                    << " uFirst " << v.uFirst << " kR " << v.k->kR);
    std::vector<uint8_t> portable(static_cast<size_t>(width) * v.layout->bytes);
    // The 0xEE fill makes a byte the kernel skipped differ from the portable row, unless the right
    // value happens to be 0xEE.
    std::vector<uint8_t> chosen(portable.size(), 0xEE);
    YuvToPackedRow_C(luma.data(), chroma.data(), v.uFirst, *v.k, *v.layout, portable.data(), width);
    YuvToPackedRow(luma.data(), chroma.data(), v.uFirst, *v.k, *v.layout, chosen.data(), width);
    EXPECT_EQ(chosen, portable);
    // The direct call needs this guard, since AVX2 instructions fault on a CPU without them.
    if (Avx2Available()) {
      std::vector<uint8_t> vector(portable.size(), 0xEE);
      YuvToPackedRow_AVX2(luma.data(), chroma.data(), v.uFirst, *v.k, *v.layout, vector.data(),
                          width);
      EXPECT_EQ(vector, portable);
    }
  }
}

TEST(LVNetColorKernelsTest, RowTailsAndShortRowsMatchAndStayInside) {
  std::mt19937 rng(3);
  const std::vector<Variant> variants = Variants();
  ASSERT_FALSE(variants.empty());
  for (int width = 1; width <= 100; ++width) {
    // Exactly sized rows: a read or write past them is reported by the sanitizer.
    std::vector<uint8_t> luma(width);
    // Chroma is rounded up to whole pairs: width 5 gives 6 bytes, the last pair serving one pixel.
    std::vector<uint8_t> chroma((width + 1) / 2 * 2);
    for (uint8_t& b : luma) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : chroma) b = static_cast<uint8_t>(rng());
    for (const Variant& v : variants) {
      std::vector<uint8_t> portable(static_cast<size_t>(width) * v.layout->bytes);
      std::vector<uint8_t> chosen(portable.size());
      YuvToPackedRow_C(luma.data(), chroma.data(), v.uFirst, *v.k, *v.layout, portable.data(),
                       width);
      YuvToPackedRow(luma.data(), chroma.data(), v.uFirst, *v.k, *v.layout, chosen.data(), width);
      ASSERT_EQ(chosen, portable) << "width " << width;
    }
  }
}

TEST(LVNetColorKernelsTest, PackedToSemiPlanarKernelsWriteOnlyTheirPlanes) {
  // A 3 x 3 RGB image into planes with stride padding: the padding bytes stay.
  std::vector<uint8_t> rgb(27);
  for (int i = 0; i < 27; ++i) rgb[i] = static_cast<uint8_t>(20 * i);
  std::vector<uint8_t> luma(3 * 5, 0xEE);
  std::vector<uint8_t> chroma(2 * 6, 0xEE);
  // Luma rows are 3 bytes in a stride of 5; chroma rows are 2 pairs, 4 bytes, in a stride of 6.
  // That leaves luma columns 3 and 4 and chroma columns 4 and 5 as padding.
  rgbToNv12(rgb.data(), luma.data(), chroma.data(), 3, 3, 5, 2, 2, 6);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(luma[r * 5 + 3], 0xEE);
    EXPECT_EQ(luma[r * 5 + 4], 0xEE);
  }
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(chroma[r * 6 + 4], 0xEE);
    EXPECT_EQ(chroma[r * 6 + 5], 0xEE);
  }
  // These two show that the planes were written at all, as untouched buffers would pass the
  // padding checks.
  EXPECT_NE(luma[0], 0xEE);
  EXPECT_NE(chroma[3], 0xEE);
}

}  // namespace
