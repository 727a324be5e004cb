// Counts large allocations while frames of one size are converted one after the
// other. Its own binary, because it replaces malloc for the whole process (or,
// under the address sanitizer, installs the sanitizer's allocation hooks).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "support/MallocCounting.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_threshold{0};
std::atomic<int> g_large{0};

void Note(size_t bytes) {
  if (g_counting.load(std::memory_order_relaxed) &&
      bytes >= g_threshold.load(std::memory_order_relaxed)) {
    g_large.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

void lvtest::NoteAllocation(size_t bytes) { Note(bytes); }

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;
using Fmt = Image::ImageFormat;

const Fmt kAllFormats[] = {
    Image::kImageFormat_GRAY,    Image::kImageFormat_RGBA,   Image::kImageFormat_BGRA,
    Image::kImageFormat_BGR,     Image::kImageFormat_RGB,    Image::kImageFormat_NV12,
    Image::kImageFormat_NV21,    Image::kImageFormat_I420,   Image::kImageFormat_YV12,
    Image::kImageFormat_I422,    Image::kImageFormat_YUY2,   Image::kImageFormat_P010,
    Image::kImageFormat_BGR10A2, Image::kImageFormat_RGB10A2};

// A 320 x 240 frame: its smallest plane (4:2:0 chroma) is 19200 bytes, so
// anything from an eighth of the luma up is counted as frame-size; row buffers
// are a few kilobytes.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 100;

Image Source(Fmt format) {
  Image image(kWidth, kHeight, format, 1);
  if (image.plane0 != nullptr) {
    auto *p = image.plane0;
    for (int64_t i = 0; i < image.total(); ++i) p[i] = static_cast<unsigned char>(i * 37 + 11);
  }
  return image;
}

// Large allocations (`threshold` bytes or more) over frames 2..kFrames of
// `convert`; -1 when a frame failed.
template <class Convert>
int LargeAllocationsAfterTheFirst(Convert &&convert,
                                  size_t threshold = static_cast<size_t>(kWidth) * kHeight / 8) {
  if (convert() != 0) return -1;
  g_threshold = threshold;
  g_large = 0;
  g_counting = true;
  bool failed = false;
  for (int i = 1; i < kFrames; ++i) failed |= convert() != 0;
  g_counting = false;
  return failed ? -1 : g_large.load();
}

TEST(ConvertAllocationTest, FramesOfOneSizeAllocateNothingOfFrameSizeAfterTheFirst) {
  int pairs = 0;
  for (Fmt from : kAllFormats) {
    const Image source = Source(from);
    ASSERT_NE(source.plane0, nullptr);
    for (Fmt to : kAllFormats) {
      Image probe;
      if (ImageUtils::convert(source, probe, to) != 0) continue;  // pairs without a route
      ++pairs;
      const std::string name = std::to_string(from) + " -> " + std::to_string(to);

      Image reused;
      EXPECT_EQ(
          0, LargeAllocationsAfterTheFirst([&] { return ImageUtils::convert(source, reused, to); }))
          << name << " into a reused destination";

      EXPECT_EQ(0, LargeAllocationsAfterTheFirst([&] {
                  Image made;
                  return ImageUtils::convert(source, made, to);
                }))
          << name << " into a destination the library makes";
    }
  }
  // Every format converts at least into itself.
  EXPECT_GE(pairs, static_cast<int>(sizeof(kAllFormats) / sizeof(kAllFormats[0])));
}

// The counter sees the library's allocations at all: a fresh image of a new
// size is one.
TEST(ConvertAllocationTest, TheCounterSeesAFreshFrame) {
  g_threshold = static_cast<size_t>(kWidth) * kHeight / 8;
  g_large = 0;
  g_counting = true;
  { Image fresh(kWidth + 160, kHeight + 120, Image::kImageFormat_RGBA, 1); }
  g_counting = false;
  EXPECT_GE(g_large.load(), 1);
}

// Rotate and resize, frame after frame of one size.
TEST(GeometryAllocationTest, FramesOfOneSizeTurnAndScaleWithoutFrameSizeAllocations) {
  int cases = 0;
  for (Fmt f : kAllFormats) {
    const Image source = Source(f);
    Image probe;
    if (ImageUtils::rotate(source, probe, 6) != 0) continue;  // the 10-bit packed formats
    ++cases;
    for (int to : {3, 6, 7}) {
      Image reused;
      EXPECT_EQ(
          0, LargeAllocationsAfterTheFirst([&] { return ImageUtils::rotate(source, reused, to); }))
          << f << " rotate to " << to;
      Image inPlace = source.clone();
      EXPECT_EQ(
          0, LargeAllocationsAfterTheFirst([&] { return ImageUtils::rotate(inPlace, inPlace, 3); }))
          << f << " in place";
    }
    Image scaled;
    EXPECT_EQ(0, LargeAllocationsAfterTheFirst(
                     [&] { return ImageUtils::resize(source, scaled, kWidth / 2, kHeight / 2); }))
        << f << " resize";
    // Made destinations at least as large as the source: below 64 KB malloc
    // keeps them. OpenCV's scaling of 3-byte pixels makes a row table per call
    // (15 KB here), so an eighth of this frame's bytes counts as frame-size.
    EXPECT_EQ(0, LargeAllocationsAfterTheFirst(
                     [&] {
                       Image made;
                       return ImageUtils::resize(source, made, 336, 240);
                     },
                     std::max<size_t>(static_cast<size_t>(kWidth) * kHeight,
                                      static_cast<size_t>(source.total())) /
                         8))
        << f << " resize made";
    EXPECT_EQ(0, LargeAllocationsAfterTheFirst([&] {
                Image made;
                return ImageUtils::rotate(source, made, 6);
              }))
        << f << " rotate made";
  }
  EXPECT_EQ(cases, 12);
}

}  // namespace
