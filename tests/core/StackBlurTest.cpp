/*
 * Checks an in-place stack blur by comparing its bytes with a slow blur computed directly from the
 * weights. Test images are filled with repeatable random bytes, wrapped without copying and
 * blurred, and then the whole buffer is compared, row padding and unblurred channels included. The
 * remaining tests fix how the radius is capped by the image size, that the thread count never
 * changes the result, and which calls return -1 and leave the pixels alone.
 */
#include "core/StackBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace {

using LVCore::SharedImage;
using LVCore::StackBlur;
using LVCore::StackBlurOptions;

// The blur written from its definition: triangular weights, edge pixels repeated, a
// truncated division after each pass. `channels` of the `pixelBytes` are blurred.
std::vector<uint8_t> ReferenceBlur(const std::vector<uint8_t>& src, int width, int height,
                                   int stride, int pixelBytes, int channels, int r) {
  // Both buffers start as copies of the source, so padding and channels that are not blurred carry
  // over and the result can be compared as a whole.
  std::vector<uint8_t> tmp(src);
  std::vector<uint8_t> out(src);
  // The weights rise from 1 to r + 1 and fall back to 1. For r = 1 that is 1 + 2 + 1 = 4 = 2 * 2.
  const int weightSum = (r + 1) * (r + 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        int sum = 0;
        for (int i = -r; i <= r; ++i) {
          const int xi = std::min(std::max(x + i, 0), width - 1);
          sum += (r + 1 - std::abs(i)) * src[y * stride + xi * pixelBytes + c];
        }
        // Truncating here, before the vertical pass, matters for exact equality: one division
        // after both passes would keep fractions that are lost here.
        tmp[y * stride + x * pixelBytes + c] = static_cast<uint8_t>(sum / weightSum);
      }
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        int sum = 0;
        for (int i = -r; i <= r; ++i) {
          const int yi = std::min(std::max(y + i, 0), height - 1);
          sum += (r + 1 - std::abs(i)) * tmp[yi * stride + x * pixelBytes + c];
        }
        out[y * stride + x * pixelBytes + c] = static_cast<uint8_t>(sum / weightSum);
      }
    }
  }
  return out;
}

// The standard fixes the output of mt19937 for a given seed, so a failure can be repeated with the
// same bytes.
std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng() & 0xFF);
  return v;
}

// The view points into the vector, so the blur changes the caller's bytes directly. A stride of 0
// means rows without padding.
int Blur(std::vector<uint8_t>& bytes, int width, int height, int format, int stride,
         uint64_t radius, uint64_t mask, uint64_t threads = 1) {
  LVCore::SharedImageView view(bytes.data(), width, height, format, {}, stride);
  StackBlurOptions options;
  options.threadCount = threads;
  return StackBlur(options, view, radius, mask);
}

TEST(StackBlurTest, ImpulseRadiusOneGivesTheTriangleWeights) {
  std::vector<uint8_t> img(49, 0);
  img[3 * 7 + 3] = 255;
  ASSERT_EQ(Blur(img, 7, 7, LVCore::PIX_GRAY8, 0, 1, 1), 0);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const int dx = std::abs(x - 3);
      const int dy = std::abs(y - 3);
      // The horizontal pass turns 255 into 255 * 2 / 4 = 127 in the centre and 255 / 4 = 63 beside
      // it. The vertical pass then gives 127 * 2 / 4 = 63 in the centre, 127 / 4 = 31 and 63 * 2 /
      // 4 = 31 next to it, and 63 / 4 = 15 on the diagonals.
      int want = 0;
      if (dx == 0 && dy == 0) want = 63;
      else if (dx + dy == 1) want = 31;
      else if (dx == 1 && dy == 1) want = 15;
      EXPECT_EQ(img[y * 7 + x], want) << x << "," << y;
    }
  }
}

TEST(StackBlurTest, ConstantImageStaysConstant) {
  // A constant value times the weight sum divides back exactly, so truncation loses nothing.
  // Radius 14 is the largest that 60 rows allow.
  for (uint64_t radius : {1u, 2u, 5u, 9u, 14u}) {
    std::vector<uint8_t> img(100 * 60 * 3, 173);
    ASSERT_EQ(Blur(img, 100, 60, LVCore::PIX_RGB888, 0, radius, 7), 0);
    EXPECT_TRUE(std::all_of(img.begin(), img.end(), [](uint8_t v) { return v == 173; }))
        << "radius " << radius;
  }
}

// Pairs a channel mask with the number of leading bytes in each pixel that it should blur. Where
// that number is below pixelBytes, the last byte must come out unchanged.
struct FormatCase {
  const char* name;
  int format;
  int pixelBytes;
  uint64_t mask;
  int blurredChannels;
};

const FormatCase kFormats[] = {
    {"gray", LVCore::PIX_GRAY8, 1, 1, 1},
    {"gray, all bits", LVCore::PIX_GRAY8, 1, ~uint64_t{0}, 1},
    {"bgr", LVCore::PIX_BGR888, 3, 4, 3},
    {"rgb", LVCore::PIX_RGB888, 3, 1, 3},
    {"rgba mask -1 keeps alpha", LVCore::PIX_RGBA8888, 4, ~uint64_t{0}, 3},
    {"bgra mask 8 keeps alpha", LVCore::PIX_BGRA8888, 4, 8, 3},
    {"rgba mask 1 blurs all four", LVCore::PIX_RGBA8888, 4, 1, 4},
    {"bgra mask 0x11 blurs all four", LVCore::PIX_BGRA8888, 4, 0x11, 4},
};

TEST(StackBlurTest, MatchesTheReferenceForEveryFormatAndPaddedRows) {
  const int width = 23;
  const int height = 31;
  for (const FormatCase& f : kFormats) {
    // The padding holds random bytes as well, so the full comparison also fails if the blur writes
    // past the end of a pixel row.
    for (int pad : {0, 5}) {
      SCOPED_TRACE(testing::Message() << f.name << " pad " << pad);
      const int stride = width * f.pixelBytes + pad;
      const std::vector<uint8_t> src = RandomBytes(std::size_t(stride) * height, 7 + pad);
      // Radius 5 is the cap for a width of 23: (23 / 2 - 1) / 2 = 5. A larger one would be reduced
      // and no longer match a reference computed with the radius asked for.
      for (int r : {1, 3, 5}) {
        std::vector<uint8_t> img = src;
        ASSERT_EQ(Blur(img, width, height, f.format, stride, r, f.mask), 0);
        const std::vector<uint8_t> want =
            ReferenceBlur(src, width, height, stride, f.pixelBytes, f.blurredChannels, r);
        ASSERT_EQ(img, want) << "radius " << r;
      }
    }
  }
}

TEST(StackBlurTest, RadiusIsCappedByTheShorterSide) {
  const std::vector<uint8_t> src = RandomBytes(100 * 60, 3);
  std::vector<uint8_t> capped = src;
  // The shorter side is 60, so radius 20 is cut to (60 / 2 - 1) / 2 = 14.
  ASSERT_EQ(Blur(capped, 100, 60, LVCore::PIX_GRAY8, 0, 20, 1), 0);
  EXPECT_EQ(capped, ReferenceBlur(src, 100, 60, 100, 1, 1, 14));

  std::vector<uint8_t> small = RandomBytes(25, 4);
  const std::vector<uint8_t> before = small;
  // For a side of 5 the cap is (5 / 2 - 1) / 2 = 0. The call succeeds without changing anything,
  // whereas asking for radius 0 returns -1.
  EXPECT_EQ(Blur(small, 5, 5, LVCore::PIX_GRAY8, 0, 3, 1), 0);
  EXPECT_EQ(small, before);
}

TEST(StackBlurTest, ImagesOnePixelAcrossAreCappedByTheirLength) {
  // A one-pixel side is unchanged by any radius, so the longer side sets the cap:
  // (64 / 2 - 1) / 2 = 15. Tables for the radius asked for would take gigabytes.
  struct Line {
    const char* name;
    int width;
    int height;
    int format;
    int pixelBytes;
    uint64_t threads;
  } cases[] = {
      {"1 x 64 gray", 1, 64, LVCore::PIX_GRAY8, 1, 1},
      {"1 x 64 gray, split over two threads", 1, 64, LVCore::PIX_GRAY8, 1, 4},
      {"64 x 1 gray", 64, 1, LVCore::PIX_GRAY8, 1, 1},
      {"1 x 64 rgba", 1, 64, LVCore::PIX_RGBA8888, 4, 4},
      {"64 x 1 rgb", 64, 1, LVCore::PIX_RGB888, 3, 1},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Line& c : cases) {
    SCOPED_TRACE(c.name);
    const int stride = c.width * c.pixelBytes;
    const std::vector<uint8_t> src = RandomBytes(std::size_t(stride) * c.height, 17);
    const std::vector<uint8_t> want =
        ReferenceBlur(src, c.width, c.height, stride, c.pixelBytes, c.pixelBytes, 15);
    // Shows the comparison pins the cap at 15, not just some radius.
    ASSERT_NE(want, ReferenceBlur(src, c.width, c.height, stride, c.pixelBytes, c.pixelBytes, 16));
    // The radius has to be capped before it is used in arithmetic. For 70000 the weight sum would
    // be about 4.9 billion, more than 32 bits hold, and adding 1 to the largest 64-bit value wraps
    // to 0.
    for (uint64_t radius : {uint64_t{15}, uint64_t{1000}, uint64_t{70000}, ~uint64_t{0}}) {
      std::vector<uint8_t> img = src;
      ASSERT_EQ(Blur(img, c.width, c.height, c.format, stride, radius, 1, c.threads), 0)
          << "radius " << radius;
      EXPECT_EQ(img, want) << "radius " << radius;
    }
  }

  // A single pixel, or a line too short for radius 1, is left as it is.
  for (int length : {1, 2, 3}) {
    std::vector<uint8_t> img = RandomBytes(length, 2);
    const std::vector<uint8_t> before = img;
    EXPECT_EQ(Blur(img, 1, length, LVCore::PIX_GRAY8, 1, 70000, 1), 0);
    EXPECT_EQ(img, before) << "length " << length;
  }
}

TEST(StackBlurTest, ThreadsGiveTheSameBytesAsOneThread) {
  // 64 rows: the gray image is split in two parts for radius up to 15.
  const int width = 41;
  const int height = 64;
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    const int stride = width * f.pixelBytes + 3;
    const std::vector<uint8_t> src = RandomBytes(std::size_t(stride) * height, 11);
    // A width of 41 caps the radius at (41 / 2 - 1) / 2 = 9, so the largest value here is still
    // used as given.
    for (uint64_t r : {1u, 4u, 9u}) {
      std::vector<uint8_t> one = src;
      std::vector<uint8_t> four = src;
      std::vector<uint8_t> online = src;
      std::vector<uint8_t> many = src;
      ASSERT_EQ(Blur(one, width, height, f.format, stride, r, f.mask, 1), 0);
      ASSERT_EQ(Blur(four, width, height, f.format, stride, r, f.mask, 4), 0);
      // Thread counts of 0 and 1000 are valid too: neither is refused, and both must give the
      // bytes of a single thread.
      ASSERT_EQ(Blur(online, width, height, f.format, stride, r, f.mask, 0), 0);
      ASSERT_EQ(Blur(many, width, height, f.format, stride, r, f.mask, 1000), 0);
      EXPECT_EQ(four, one) << "radius " << r;
      EXPECT_EQ(online, one) << "radius " << r;
      EXPECT_EQ(many, one) << "radius " << r;
      // Comparing thread counts with each other would miss an error they share, so the
      // single-threaded result is also held against the reference.
      EXPECT_EQ(one, ReferenceBlur(src, width, height, stride, f.pixelBytes, f.blurredChannels,
                                   static_cast<int>(r)));
    }
  }
}

TEST(StackBlurTest, RejectedCallsLeaveTheImageUnchanged) {
  struct Reject {
    const char* name;
    int format;
    int pixelBytes;
    uint64_t radius;
    uint64_t mask;
  } cases[] = {
      {"radius 0", LVCore::PIX_GRAY8, 1, 0, 1},
      {"mask 0", LVCore::PIX_GRAY8, 1, 2, 0},
      {"gray without bit 0", LVCore::PIX_GRAY8, 1, 2, 6},
      {"rgb with mask 8", LVCore::PIX_RGB888, 3, 2, 8},
      {"rgba with mask 16", LVCore::PIX_RGBA8888, 4, 2, 16},
      {"nv12", LVCore::PIX_NV12, 1, 2, 1},
      {"gray16", LVCore::PIX_GRAY16, 2, 2, 1},
  };
  for (const Reject& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is sized for four bytes per pixel, the widest format in the table, and all of it
    // is compared, even where the image covers less.
    std::vector<uint8_t> img = RandomBytes(32 * 32 * 4, 5);
    const std::vector<uint8_t> before = img;
    // A radius of 2 is well inside the cap for 32 x 32, so in the later rows it is the mask or the
    // format that causes the -1.
    EXPECT_EQ(Blur(img, 32, 32, c.format, 0, c.radius, c.mask), -1);
    EXPECT_EQ(img, before);
  }
}

TEST(StackBlurTest, ImagesWithoutUsablePixelsAreRejected) {
  StackBlurOptions options;
  SharedImage empty;
  EXPECT_EQ(StackBlur(options, empty, 2, 1), -1);

  SharedImage zero;
  std::vector<uint8_t> bytes(64 * 4, 1);
  // Wrapping 0 x 0 pixels succeeds, so the blur itself has to notice that there is nothing to work
  // on.
  ASSERT_TRUE(zero.wrap(0, 0, LVCore::PIX_GRAY8, {}, bytes.data(), 0));
  EXPECT_EQ(StackBlur(options, zero, 2, 1), -1);

  // Rows narrower than a pixel row would reach past the storage.
  SharedImage narrow;
  // Sixteen RGBA pixels need 64 bytes per row, but the stride given is 8. The wrap accepts this,
  // which leaves the check to the blur.
  ASSERT_TRUE(narrow.wrap(16, 16, LVCore::PIX_RGBA8888, {}, bytes.data(), 8));
  const std::vector<uint8_t> before = bytes;
  EXPECT_EQ(StackBlur(options, narrow, 2, 1), -1);
  EXPECT_EQ(bytes, before);
}

TEST(StackBlurTest, BlursOwnedImagesInPlace) {
  SharedImage img;
  ASSERT_TRUE(img.create(20, 20, LVCore::PIX_GRAY8));
  std::fill(img.plane0, img.plane0 + 400, 0);
  img.plane0[10 * 20 + 10] = 255;
  StackBlurOptions options;
  options.threadCount = 2;
  ASSERT_EQ(StackBlur(options, img, 2, 1), 0);
  EXPECT_EQ(img.plane0[10 * 20 + 10], 28);  // (255 * 3 / 9) * 3 / 9
  // Two columns away the weight is 1: 255 / 9 = 28, then 28 * 3 / 9 = 9. Three columns away lies
  // beyond radius 2 and stays 0.
  EXPECT_GT(img.plane0[10 * 20 + 12], 0);
  EXPECT_EQ(img.plane0[10 * 20 + 13], 0);
}

}  // namespace
