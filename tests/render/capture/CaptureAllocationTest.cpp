// Heap requests of a capture once a first capture of its size has made what the renderer
// keeps: none of frame size, in the renderer, the buffer stand-in or the GL driver. The
// binary counts every malloc-family request while counting is on (through the sanitizer's
// allocator hooks in a sanitized build, else by wrapping the C library's allocator), so it
// builds on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/capture/CaptureTestSupport.h"
#include "support/MallocCounting.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_largest{0};
std::atomic<long> g_requests{0};

void Note(size_t size) {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  g_requests.fetch_add(1, std::memory_order_relaxed);
  size_t largest = g_largest.load(std::memory_order_relaxed);
  while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
  }
}

}  // namespace

void lvtest::NoteAllocation(size_t size) { Note(size); }

namespace Lucernova {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
// One 4:2:0 frame; every kept object of a capture (the frame buffer, the RGBA working
// textures, their driver storage and the engine's frame copy) is at least as large, and the
// driver's own per-draw blocks (64 KiB) are smaller.
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

class CaptureAllocationTest : public CaptureTest {};

TEST_F(CaptureAllocationTest, SecondCaptureOfASizeRequestsNothingOfFrameSize) {
  ASSERT_TRUE(lvtest::kAllocationsSeen);
  PrismoraImageImpl& impl = Make();
  ASSERT_EQ(impl.Initialize(), 0);
  // The engine reads the frame on the CPU too, so its copy is part of what is kept.
  impl.m_bNeedSourceImage = true;
  Image input(kWidth, kHeight, Image::kImageFormat_NV21, 1);
  for (int y = 0; y < kHeight; ++y) {
    std::memset(input.plane0 + y * input.stride0, 60 + y % 128, kWidth);
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    std::memset(input.plane1 + y * input.stride1, 120 + y % 16, kWidth);
  }
  Image output(kWidth, kHeight, Image::kImageFormat_NV21, 1);
  FaceFeatures faces;

  // The first capture makes the objects: it is the measure's own check.
  g_largest = 0;
  g_counting = true;
  const int first = impl.RunCaptureImageAndroid(&input, &output, &faces, nullptr);
  g_counting = false;
  ASSERT_EQ(first, 0);
  EXPECT_GE(g_largest.load(), kFrameBytes) << "the first capture's buffers were not seen";

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    g_largest = 0;
    g_requests = 0;
    g_counting = true;
    const int result = impl.RunCaptureImageAndroid(&input, &output, &faces, nullptr);
    g_counting = false;
    ASSERT_EQ(result, 0);
    EXPECT_GT(g_requests.load(), 0) << "nothing was counted";
    EXPECT_LT(g_largest.load(), kFrameBytes);
  }
}

}  // namespace
}  // namespace Lucernova
