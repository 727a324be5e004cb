/*
 * Checks an image type that either owns aligned pixel storage or views memory of the caller, and
 * the reference-counted buffer beneath it. Creating an image derives strides, plane pointers and
 * byte size from its format, while wrapping puts the same geometry over foreign memory with an
 * optional release callback. Copies share the storage and its use count, and copyTo duplicates the
 * pixels. The tests follow that ownership through create, wrap, copy, move and release, and
 * require a failed create or wrap to leave the image empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/SharedImage.h"

namespace {

using LVCore::SharedBuffer;
using LVCore::SharedImage;
using LVCore::SharedImageView;

// One row of the layout table: the strides passed in, then the strides, size and plane offsets
// that must come out. A stride of 0 or less asks for the default of the format.
struct LayoutCase {
  const char* name;
  int width;
  int height;
  int format;
  int stride0, stride1, stride2;  // given
  int wantStride0, wantStride1, wantStride2;
  int64_t wantBytes;
  int64_t wantPlane1;  // offset from plane0, -1 for null
  int64_t wantPlane2;
  int wantBits;
};

TEST(SharedImageTest, CreateLaysOutPlanesPerFormat) {
  // I420 at 5 x 4 has chroma strides of (5 + 1) / 2 = 3 and 2 chroma rows. Plane 1 starts at 5 * 4
  // = 20 and plane 2 at 20 + 3 * 2 = 26, ending at 32. The byte size is 35, so it can exceed the
  // end of the last plane and must not be used to work out plane positions.
  const LayoutCase cases[] = {
      {"I420 5x4", 5, 4, LVCore::PIX_I420, 0, 0, 0, 5, 3, 3, 35, 20, 26, 0},
      {"NV12 5x4", 5, 4, LVCore::PIX_NV12, 0, 0, 0, 5, 6, 0, 35, 20, -1, 0},
      {"NV21 4x2 given", 4, 2, LVCore::PIX_NV21, 8, 8, 7, 8, 8, 0, 28, 16, -1, 0},
      {"I444 3x2", 3, 2, LVCore::PIX_I444, 0, 0, 0, 3, 3, 3, 18, 6, 12, 0},
      {"GRAY8 7x3", 7, 3, LVCore::PIX_GRAY8, 0, 0, 0, 7, 0, 0, 21, -1, -1, 8},
      {"GRAY16 7x3", 7, 3, LVCore::PIX_GRAY16, 0, 0, 0, 14, 0, 0, 42, -1, -1, 16},
      {"BGR888 forced zeros", 5, 2, LVCore::PIX_BGR888, 0, 9, 9, 15, 0, 0, 30, -1, -1, 24},
      {"RGB888", 5, 2, LVCore::PIX_RGB888, 16, 0, 0, 16, 0, 0, 32, -1, -1, 24},
      {"RGBA8888", 3, 3, LVCore::PIX_RGBA8888, 0, 0, 0, 12, 0, 0, 36, -1, -1, 32},
      {"BGRA8888", 3, 3, LVCore::PIX_BGRA8888, 0, 0, 0, 12, 0, 0, 36, -1, -1, 32},
      {"770 48-bit", 2, 2, 770, 0, 0, 0, 12, 0, 0, 24, -1, -1, 48},
      {"1539 64-bit, no bpp", 2, 2, 1539, 0, 0, 0, 16, 0, 0, 32, -1, -1, 0},
      {"1793 64-bit", 2, 2, 1793, 0, 0, 0, 16, 0, 0, 32, -1, -1, 64},
      {"unlisted code as given", 4, 4, 42, 10, 2, 2, 10, 2, 2, 48, -1, -1, 0},
      // An odd height has 3 chroma rows: plane 2 follows all of plane 1.
      {"I420 5x5", 5, 5, LVCore::PIX_I420, 0, 0, 0, 5, 3, 3, 43, 25, 34, 0},
      // Plane 2 is placed after plane 1 by plane 1's stride, never overlapping it.
      {"I420 wide plane 1", 4, 4, LVCore::PIX_I420, 4, 6, 2, 4, 6, 2, 36, 16, 28, 0},
      {"I444 wide plane 1", 2, 2, LVCore::PIX_I444, 2, 5, 2, 2, 5, 2, 18, 4, 14, 0},
      {"negative stride takes default", 5, 4, LVCore::PIX_I420, -3, -3, -3, 5, 3, 3, 35, 20, 26, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    SharedImage img;
    ASSERT_TRUE(img.create(c.width, c.height, c.format, c.stride0, c.stride1, c.stride2, 1));
    EXPECT_EQ(img.stride0, c.wantStride0);
    EXPECT_EQ(img.stride1, c.wantStride1);
    EXPECT_EQ(img.stride2, c.wantStride2);
    EXPECT_EQ(img.byteSize(), c.wantBytes);
    EXPECT_EQ(img.end() - img.begin(), c.wantBytes);
    EXPECT_EQ(img.bitsPerPixel, c.wantBits);
    EXPECT_EQ(img.plane0, img.begin());
    // A null plane is mapped to -1, which no real offset can be, since the planes follow plane0.
    EXPECT_EQ(img.plane1 ? img.plane1 - img.plane0 : -1, c.wantPlane1);
    EXPECT_EQ(img.plane2 ? img.plane2 - img.plane0 : -1, c.wantPlane2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(img.begin()) % 16, 0u);
    EXPECT_FALSE(img.empty());
    // The last chroma row of every plane lies inside the byte size.
    if (img.plane2 != nullptr) {
      // I444 keeps full height in its chroma planes, while the other formats with a third plane
      // halve it, rounding up: 5 rows give 3.
      const int64_t rows = c.format == LVCore::PIX_I444 ? c.height : (c.height + 1) / 2;
      EXPECT_LE(img.plane2 - img.plane0 + int64_t{img.stride2} * rows, img.byteSize());
      EXPECT_GE(img.plane2 - img.plane1, int64_t{img.stride1} * rows);
    }
  }
}

TEST(SharedImageTest, CreateRejectsBadGeometryAndEmptiesTheImage) {
  struct Bad {
    const char* name;
    int width, height, format, orientation;
  } cases[] = {
      {"orientation 0", 4, 4, LVCore::PIX_GRAY8, 0},
      {"orientation 9", 4, 4, LVCore::PIX_GRAY8, 9},
      {"format 0", 4, 4, 0, 1},
      {"negative format", 4, 4, -1, 1},
      {"height 0", 5, 0, LVCore::PIX_GRAY8, 1},
      {"negative width", -5, 4, LVCore::PIX_GRAY8, 1},
      {"0 x 0 allocates nothing", 0, 0, LVCore::PIX_GRAY8, 1},
      {"default stride beyond int", INT_MAX / 2, 1, LVCore::PIX_RGBA8888, 1},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    SharedImage img;
    // The image starts out valid with orientation 3, so the checks below show that a failing
    // create drops the old pixels and resets the fields, orientation going back to 1.
    ASSERT_TRUE(img.create(8, 8, LVCore::PIX_RGBA8888, 0, 0, 0, 3));
    EXPECT_FALSE(img.create(c.width, c.height, c.format, 0, 0, 0, c.orientation));
    EXPECT_TRUE(img.empty());
    EXPECT_EQ(img.begin(), nullptr);
    EXPECT_EQ(img.plane0, nullptr);
    EXPECT_EQ(img.format, 0);
    EXPECT_EQ(img.orientation, 1);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.byteSize(), 0);
  }
}

// GRAY8 has one plane, so the second and third strides are forced to 0 before the size is
// computed. If -100 and -7 entered the sum, the buffer would be smaller than the 5 * 4 = 20 bytes
// of pixels.
TEST(SharedImageTest, NegativeUnusedStridesNeverShrinkTheBuffer) {
  SharedImage img;
  ASSERT_TRUE(img.create(5, 4, LVCore::PIX_GRAY8, 0, -100, -7, 1));
  EXPECT_EQ(img.byteSize(), 20);
  EXPECT_EQ(img.stride1, 0);
  EXPECT_EQ(img.stride2, 0);
}

TEST(SharedImageTest, WrapViewsCallerMemory) {
  std::vector<unsigned char> bytes(64, 7);
  SharedImage img;
  ASSERT_TRUE(img.wrap(4, 4, LVCore::PIX_GRAY8, {}, bytes.data(), 0));
  EXPECT_EQ(img.plane0, bytes.data());
  EXPECT_EQ(img.begin(), bytes.data());
  EXPECT_EQ(img.byteSize(), 16);
  EXPECT_EQ(img.end(), bytes.data() + 16);
  // Memory wrapped without a callback reports no owners, so a use count of 0 does not mean that
  // the image is empty.
  EXPECT_EQ(img.useCount(), 0);
  EXPECT_FALSE(img.empty());

  SharedImage zero;
  // Unlike create, wrap accepts 0 x 0. Callers therefore have to test empty() as well as the
  // return value.
  EXPECT_TRUE(zero.wrap(0, 0, LVCore::PIX_GRAY8, {}, bytes.data(), 0));
  EXPECT_TRUE(zero.empty());

  // A failed wrap releases what the image held before.
  EXPECT_FALSE(img.wrap(4, 4, LVCore::PIX_GRAY8, {}, bytes.data(), 0, nullptr, 0, nullptr, 0, 9));
  EXPECT_TRUE(img.empty());
  EXPECT_EQ(img.plane0, nullptr);
}

TEST(SharedImageTest, ReleaseCallbackRunsOnceAfterTheLastCopy) {
  std::vector<unsigned char> bytes(16);
  // The counter is atomic because the last release could happen on any of the threads.
  std::atomic<int> calls{0};
  {
    SharedImageView view(bytes.data(), 4, 4, LVCore::PIX_GRAY8, [&calls]() { ++calls; });
    ASSERT_FALSE(view.empty());
    std::vector<SharedImage> copies(8, view);
    std::vector<std::thread> threads;
    for (SharedImage& copy : copies) {
      // Each thread takes its copy out of the vector and releases it there. The lambda is mutable
      // because release changes the captured image.
      threads.emplace_back([c = std::move(copy)]() mutable { c.release(); });
    }
    for (std::thread& t : threads) t.join();
    SharedImage assigned;
    assigned = view;
    view.release();
    // The view and its eight copies are released by now, but the assigned image still shares the
    // memory. The callback runs when that last owner leaves the block.
    EXPECT_EQ(calls.load(), 0);
  }
  EXPECT_EQ(calls.load(), 1);
}

TEST(SharedImageTest, FailedWrapDoesNotKeepTheCallback) {
  int calls = 0;
  {
    SharedImage img;
    // Format 0 makes the wrap fail. The callback runs neither then nor when the image is
    // destroyed, so the caller still has to free the memory.
    EXPECT_FALSE(img.wrap(
        4, 4, 0, [&calls]() { ++calls; }, nullptr, 0));
  }
  EXPECT_EQ(calls, 0);
}

// A sole owner reuses its storage when the new size fits and is more than half the capacity. From
// 100 bytes, 90 stays in place, 50 is exactly half and reallocates, and 110 does not fit.
TEST(SharedImageTest, SoleOwnerKeepsStorageOnlyWithinTwiceTheSize) {
  SharedImage img;
  ASSERT_TRUE(img.create(10, 10, LVCore::PIX_GRAY8));
  unsigned char* first = img.begin();
  ASSERT_TRUE(img.create(9, 10, LVCore::PIX_GRAY8));  // 90 of 100 bytes
  EXPECT_EQ(img.begin(), first);
  EXPECT_EQ(img.byteSize(), 90);
  // After reuse the capacity still tells the size of the allocation, while byteSize follows the
  // new geometry.
  EXPECT_EQ(img.capacity(), 100u);

  ASSERT_TRUE(img.create(5, 10, LVCore::PIX_GRAY8));  // exactly half: reallocates
  EXPECT_EQ(img.capacity(), 50u);

  SharedImage larger;
  ASSERT_TRUE(larger.create(10, 10, LVCore::PIX_GRAY8));
  ASSERT_TRUE(larger.create(11, 10, LVCore::PIX_GRAY8));
  EXPECT_EQ(larger.capacity(), 110u);
}

// Creating an image anew must not write into storage that another image still shows. With two
// owners a fresh block is allocated even for identical geometry, and the copy becomes sole owner
// of the old one.
TEST(SharedImageTest, SharedStorageIsNeverReusedAndTheCopyKeepsItsPixels) {
  SharedImage img;
  ASSERT_TRUE(img.create(4, 4, LVCore::PIX_GRAY8));
  img.plane0[0] = 42;
  SharedImage copy(img);
  EXPECT_EQ(img.useCount(), 2);
  EXPECT_EQ(copy.plane0, img.plane0);
  unsigned char* old = img.begin();
  ASSERT_TRUE(img.create(4, 4, LVCore::PIX_GRAY8));
  // The addresses must differ because the copy still holds the old block, so the allocator cannot
  // hand it out again.
  EXPECT_NE(img.begin(), old);
  EXPECT_EQ(copy.begin(), old);
  EXPECT_EQ(copy.plane0[0], 42);
  EXPECT_EQ(copy.useCount(), 1);
  EXPECT_EQ(img.useCount(), 1);
}

TEST(SharedImageTest, MoveLeavesTheSourceEmpty) {
  SharedImage img;
  ASSERT_TRUE(img.create(4, 4, LVCore::PIX_RGBA8888, 0, 0, 0, 6));
  unsigned char* pixels = img.plane0;
  SharedImage moved(std::move(img));
  EXPECT_EQ(moved.plane0, pixels);
  EXPECT_EQ(moved.orientation, 6);
  // The count stays at 1 because a move transfers ownership and adds no owner.
  EXPECT_EQ(moved.useCount(), 1);
  EXPECT_TRUE(img.empty());  // NOLINT: checking the moved-from state
  EXPECT_EQ(img.format, 0);
  EXPECT_EQ(img.orientation, 1);
  EXPECT_EQ(img.plane0, nullptr);

  SharedImage target;
  target = std::move(moved);
  EXPECT_EQ(target.plane0, pixels);
  EXPECT_EQ(moved.format, 0);  // NOLINT
  EXPECT_EQ(moved.orientation, 1);
}

TEST(SharedImageTest, CopyToIsDeepAndCopiesEveryChromaRow) {
  SharedImage src;
  ASSERT_TRUE(src.create(5, 5, LVCore::PIX_I420));
  // The byte size of 43 covers all three planes in one run: 25 luma bytes and two chroma planes of
  // 9. Since 7 is odd, the pattern repeats only after 256 bytes, so a row copied to the wrong
  // place is noticed.
  for (int64_t i = 0; i < src.byteSize(); ++i)
    src.plane0[i] = static_cast<unsigned char>(i * 7 + 1);
  SharedImage dst;
  ASSERT_EQ(src.copyTo(dst), 0);
  ASSERT_NE(dst.plane0, src.plane0);
  EXPECT_EQ(dst.width, 5);
  EXPECT_EQ(dst.height, 5);
  EXPECT_EQ(dst.format, LVCore::PIX_I420);
  // 3 chroma rows of 3 bytes in each plane, the last row included.
  for (int plane = 1; plane <= 2; ++plane) {
    const unsigned char* s = plane == 1 ? src.plane1 : src.plane2;
    const unsigned char* d = plane == 1 ? dst.plane1 : dst.plane2;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d[i], s[i]) << "plane " << plane << " byte " << i;
  }
  for (int i = 0; i < 25; ++i) EXPECT_EQ(dst.plane0[i], src.plane0[i]);
  // Byte 0 of the source was 0 * 7 + 1 = 1 and must stay so when the copy is overwritten.
  dst.plane0[0] = 0;
  EXPECT_EQ(src.plane0[0], 1);
}

// The destination holds 20 * 20 * 4 = 1600 bytes and the source needs 12. Where create would
// reallocate for so small an image, copyTo keeps the block and its byte size, and replaces just
// the geometry. After this, byteSize describes the storage and not the picture.
TEST(SharedImageTest, CopyToKeepsALargeEnoughDestination) {
  SharedImage src;
  ASSERT_TRUE(src.create(4, 2, LVCore::PIX_NV21, 0, 0, 0, 5));
  for (int i = 0; i < 12; ++i) src.plane0[i] = static_cast<unsigned char>(100 + i);
  SharedImage dst;
  ASSERT_TRUE(dst.create(20, 20, LVCore::PIX_RGBA8888));
  unsigned char* storage = dst.begin();
  const int64_t kept = dst.byteSize();
  ASSERT_EQ(src.copyTo(dst), 0);
  EXPECT_EQ(dst.begin(), storage);
  EXPECT_EQ(dst.byteSize(), kept);
  EXPECT_EQ(dst.format, LVCore::PIX_NV21);
  EXPECT_EQ(dst.orientation, 5);
  EXPECT_EQ(dst.stride1, 4);
  EXPECT_EQ(dst.plane1, dst.plane0 + 8);
  EXPECT_EQ(dst.bitsPerPixel, 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst.plane0[i], 100 + i);
}

TEST(SharedImageTest, CopyToFromAnEmptyImageEmptiesTheDestination) {
  SharedImage empty;
  SharedImage dst;
  ASSERT_TRUE(dst.create(4, 4, LVCore::PIX_GRAY8));
  // Copying from an empty image is an error, yet the destination still loses its old pixels and
  // format.
  EXPECT_EQ(empty.copyTo(dst), -1);
  EXPECT_TRUE(dst.empty());
  EXPECT_EQ(dst.format, 0);
}

TEST(SharedImageTest, BufferAllocationAndResize) {
  unsigned char* p = SharedBuffer::allocateAligned(100, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  // The allocation spans 100 + 64 = 164 bytes, so 163 is the last valid index.
  p[163] = 1;  // 64 spare bytes past the size
  // The aligned pointer goes straight to free, so it has to be the start of the block that the
  // allocator returned.
  free(p);
  EXPECT_EQ(SharedBuffer::allocateAligned(16, 24), nullptr);  // not a power of two

  SharedBuffer buffer;
  EXPECT_EQ(buffer.resize(32, true, 16), 32u);
  EXPECT_EQ(buffer.useCount(), 1);
  // Resizing to 0 gives the storage up: the pointers become null and the owner count drops to 0.
  EXPECT_EQ(buffer.resize(0, true, 16), 0u);
  EXPECT_EQ(buffer.begin(), nullptr);
  EXPECT_EQ(buffer.end(), nullptr);
  EXPECT_EQ(buffer.useCount(), 0);

  // Foreign memory is replaced by owned storage on resize, running the callback.
  unsigned char foreign[8];
  int calls = 0;
  // The callback only counts, because the foreign bytes live on the stack and must not be freed.
  SharedBuffer view(sizeof(foreign), foreign, [&calls]() { ++calls; });
  EXPECT_EQ(view.capacity(), 8u);
  // Four bytes would fit into the eight, but foreign memory is not kept on this resize.
  view.resize(4, true, 16);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(view.begin(), foreign);
  EXPECT_EQ(view.useCount(), 1);
}

TEST(SharedImageTest, ViewIsAWrappedMask) {
  std::vector<unsigned char> mask(6 * 3, 9);
  SharedImageView view(mask.data(), 6, 3, LVCore::PIX_GRAY8);
  EXPECT_EQ(view.plane0, mask.data());
  EXPECT_EQ(view.stride0, 6);
  EXPECT_EQ(view.byteSize(), 18);
  EXPECT_EQ(view.orientation, 1);
  SharedImageView bad(mask.data(), 6, 3, LVCore::PIX_GRAY8, {}, 0, 0);
  // A constructor has no return value, so a wrap that fails inside it shows as an empty view.
  EXPECT_TRUE(bad.empty());
}

}  // namespace
