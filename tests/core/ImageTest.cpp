#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Lucernova/Image.h"
#include "core/ContainerTestHooks.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::Image;
using Fmt = Image::ImageFormat;

// Disarms the pixel-block failure seam when a test ends, whatever it consumed.
struct BlockFailureGuard {
  explicit BlockFailureGuard(int count) { LVCore::TestHooks::FailNextImageBlocks(count); }
  ~BlockFailureGuard() { LVCore::TestHooks::FailNextImageBlocks(0); }
};

int64_t Offset(const unsigned char* from, const unsigned char* to) { return to - from; }

// ---------------------------------------------------------------------------------------
// Owned storage: strides, plane placement and total()

struct OwnedCase {
  const char* name;
  int format;
  int width;
  int height;
  int given[3];
  int stride[3];
  int64_t offset1;  // plane1 - plane0, -1 when plane1 is null
  int64_t offset2;  // plane2 - plane0, -1 when plane2 is null
  int64_t total;
};

// clang-format off
const OwnedCase kOwnedCases[] = {
    {"GrayOddWidth", Image::kImageFormat_GRAY, 641, 480, {0, 0, 0}, {656, 0, 0}, -1, -1, 656 * 480},
    {"GrayIgnoresChromaStrides", Image::kImageFormat_GRAY, 641, 4, {0, 99, 99}, {656, 0, 0}, -1, -1,
     656 * 4},
    {"Rgba", Image::kImageFormat_RGBA, 10, 2, {0, 0, 0}, {48, 0, 0}, -1, -1, 96},
    {"Bgra", Image::kImageFormat_BGRA, 10, 2, {0, 0, 0}, {48, 0, 0}, -1, -1, 96},
    {"Bgr10a2", Image::kImageFormat_BGR10A2, 10, 2, {0, 0, 0}, {48, 0, 0}, -1, -1, 96},
    {"Rgb10a2", Image::kImageFormat_RGB10A2, 10, 2, {0, 0, 0}, {48, 0, 0}, -1, -1, 96},
    {"Rgb", Image::kImageFormat_RGB, 10, 2, {0, 0, 0}, {32, 0, 0}, -1, -1, 64},
    {"Bgr", Image::kImageFormat_BGR, 10, 2, {0, 0, 0}, {32, 0, 0}, -1, -1, 64},
    {"Yuy2", Image::kImageFormat_YUY2, 10, 2, {0, 0, 0}, {32, 0, 0}, -1, -1, 64},
    {"RgbaGivenStride", Image::kImageFormat_RGBA, 10, 2, {50, 0, 0}, {50, 0, 0}, -1, -1, 100},
    {"Nv12OddHeightRoundsChromaUp", Image::kImageFormat_NV12, 100, 5, {0, 0, 0}, {112, 112, 0},
     560, -1, 560 + 112 * 3},
    {"Nv21IgnoresStride2", Image::kImageFormat_NV21, 100, 4, {0, 0, 77}, {112, 112, 0}, 448, -1,
     448 + 224},
    {"I420", Image::kImageFormat_I420, 100, 3, {0, 0, 0}, {112, 64, 64}, 336, 336 + 128, 336 + 256},
    {"Yv12", Image::kImageFormat_YV12, 100, 3, {0, 0, 0}, {112, 64, 64}, 336, 336 + 128, 336 + 256},
    {"I420GivenStrides", Image::kImageFormat_I420, 100, 4, {128, 80, 96}, {128, 80, 96}, 512,
     512 + 160, 512 + 352},
    {"I422FullHeightChroma", Image::kImageFormat_I422, 100, 3, {0, 0, 0}, {112, 64, 64}, 336,
     336 + 192, 240 * 3},
    // Chroma rows hold (width + 1) / 2 samples: 17 for width 33, 1 for width 1.
    {"I420WidthOneMoreThanMultipleOf32", Image::kImageFormat_I420, 33, 2, {0, 0, 0}, {48, 32, 32},
     96, 128, 160},
    {"I422WidthOne", Image::kImageFormat_I422, 1, 2, {0, 0, 0}, {16, 16, 16}, 32, 64, 96},
    {"P010", Image::kImageFormat_P010, 100, 4, {0, 0, 0}, {256, 256, 0}, 1024, -1, 1024 + 512},
    {"UnknownFormatTakesStridesAsGiven", 77, 10, 3, {10, 4, 4}, {10, 4, 4}, 30, 38, 46},
};
// clang-format on

void PrintTo(const OwnedCase& c, std::ostream* os) { *os << c.name; }

class OwnedStorage : public ::testing::TestWithParam<OwnedCase> {};

TEST_P(OwnedStorage, StridesPlanesAndTotalFollowTheFormat) {
  const OwnedCase& c = GetParam();
  Image image(c.width, c.height, static_cast<Fmt>(c.format), 6, c.given[0], c.given[1], c.given[2]);
  ASSERT_NE(image.plane0, nullptr);
  EXPECT_EQ(image.format, c.format);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.orientation, 6);
  EXPECT_EQ(image.stride0, c.stride[0]);
  EXPECT_EQ(image.stride1, c.stride[1]);
  EXPECT_EQ(image.stride2, c.stride[2]);
  EXPECT_EQ(image.plane1 ? Offset(image.plane0, image.plane1) : -1, c.offset1);
  EXPECT_EQ(image.plane2 ? Offset(image.plane0, image.plane2) : -1, c.offset2);
  EXPECT_EQ(image.total(), c.total);
  EXPECT_FALSE(image.empty());
  // The pixels start 8 bytes after a 16-byte aligned block start.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image.plane0) % 16, 8u);
  // Every byte total() counts is ours to write (the sanitizer checks the bounds).
  std::memset(image.plane0, 0x5A, static_cast<size_t>(image.total()));
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnedStorage, ::testing::ValuesIn(kOwnedCases),
                         [](const ::testing::TestParamInfo<OwnedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ImageTest, DefaultImageHasNoPixelsOrientationOneAndFormatNone) {
  Image image;
  EXPECT_EQ(image.plane0, nullptr);
  EXPECT_EQ(image.plane1, nullptr);
  EXPECT_EQ(image.plane2, nullptr);
  EXPECT_EQ(image.stride0 | image.stride1 | image.stride2 | image.width | image.height, 0);
  EXPECT_EQ(image.orientation, 1);
  EXPECT_EQ(image.format, Image::kImageFormat_None);
  EXPECT_EQ(image.total(), 0);
  EXPECT_TRUE(image.empty());
}

struct FailedCreateCase {
  const char* name;
  int format;
  int width;
  int height;
  int given[3];
  bool logged;
};

// clang-format off
const FailedCreateCase kFailedCreates[] = {
    {"UnknownFormatWithoutStrides", 77, 10, 10, {0, 0, 0}, false},
    {"FormatNone", Image::kImageFormat_None, 10, 10, {16, 16, 16}, false},
    {"ZeroSize", Image::kImageFormat_RGBA, 0, 10, {0, 0, 0}, false},
    {"NegativeWidth", Image::kImageFormat_GRAY, -4, 10, {0, 0, 0}, true},
    {"NegativeHeight", Image::kImageFormat_NV12, 4, -10, {0, 0, 0}, true},
    {"StrideBeyond32Bits", Image::kImageFormat_RGBA, 1 << 30, 1, {0, 0, 0}, true},
};
// clang-format on

TEST(ImageTest, CreateWithoutPixelsLeavesFormatNone) {
  for (const FailedCreateCase& c : kFailedCreates) {
    SCOPED_TRACE(c.name);
    lvtest::LogCapture cap(LVCore::kLogError);
    Image image(c.width, c.height, static_cast<Fmt>(c.format), 3, c.given[0], c.given[1],
                c.given[2]);
    EXPECT_EQ(image.plane0, nullptr);
    EXPECT_EQ(image.format, Image::kImageFormat_None);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(cap.Contains("no storage"), c.logged);
  }
}

TEST(ImageTest, FailedAllocationLeavesAnEmptyImageAndReportsIt) {
  lvtest::LogCapture cap(LVCore::kLogError);
  Image image(8, 8, Image::kImageFormat_I420, 1);
  ASSERT_FALSE(image.empty());
  Image sharer = image;  // forces the next create to allocate
  BlockFailureGuard fail(1);
  image.create(16, 16, Image::kImageFormat_RGBA);
  EXPECT_EQ(image.plane0, nullptr);
  EXPECT_EQ(image.plane1, nullptr);
  EXPECT_EQ(image.plane2, nullptr);
  EXPECT_EQ(image.format, Image::kImageFormat_None);
  EXPECT_TRUE(image.empty());
  EXPECT_TRUE(cap.Contains("allocation of 1024 pixel bytes failed"));
  EXPECT_FALSE(sharer.empty());  // the shared block survives for the other holder
}

// ---------------------------------------------------------------------------------------
// Reuse rule of create

TEST(ImageTest, CreateReusesAnUnsharedBlockThatIsLargeEnough) {
  Image image(64, 64, Image::kImageFormat_RGBA, 1);
  unsigned char* block = image.plane0;
  image.plane0[0] = 0x42;
  {
    // A failing allocation would show: a reused block needs none.
    BlockFailureGuard fail(1);
    image.create(32, 32, Image::kImageFormat_GRAY, 2);
  }
  EXPECT_EQ(image.plane0, block);
  EXPECT_EQ(image.plane0[0], 0x42);  // pixels are not cleared
  EXPECT_EQ(image.stride0, 32);
  EXPECT_EQ(image.orientation, 2);
  EXPECT_EQ(image.format, Image::kImageFormat_GRAY);

  // The current geometry (32 x 32 gray) is what counts, not the block's first size.
  lvtest::LogCapture cap(LVCore::kLogError);
  BlockFailureGuard fail(1);
  image.create(64, 64, Image::kImageFormat_RGBA, 1);
  EXPECT_EQ(image.plane0, nullptr);
  EXPECT_EQ(image.format, Image::kImageFormat_None);
}

TEST(ImageTest, CreateOnEitherCopyOfASharedBlockAllocatesANewOne) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "original" : "copy");
    Image original(16, 16, Image::kImageFormat_GRAY, 1);
    original.plane0[0] = 7;
    Image copy = original;
    Image* target = which == 0 ? &original : &copy;
    Image* other = which == 0 ? &copy : &original;
    target->create(8, 8, Image::kImageFormat_GRAY, 1);
    ASSERT_NE(target->plane0, nullptr);
    EXPECT_NE(target->plane0, other->plane0);
    EXPECT_EQ(other->plane0[0], 7);
    EXPECT_EQ(other->width, 16);
    // The remaining holder is alone now, so its own create reuses the block.
    unsigned char* kept = other->plane0;
    other->create(4, 4, Image::kImageFormat_GRAY, 1);
    EXPECT_EQ(other->plane0, kept);
  }
}

TEST(ImageTest, CreateIgnoresGeometryFieldsThatOutgrewTheBlock) {
  Image image(16, 4, Image::kImageFormat_GRAY, 1);
  image.height = 4000;  // a caller may write the public fields
  lvtest::LogCapture cap(LVCore::kLogError);
  BlockFailureGuard fail(1);
  image.create(16, 4000, Image::kImageFormat_GRAY, 1);
  EXPECT_EQ(image.plane0, nullptr);  // needed a new block, which failed
}

// ---------------------------------------------------------------------------------------
// Views of caller memory

struct ViewCase {
  const char* name;
  Fmt format;
  int width;
  int height;
  int given[3];
  int stride[3];
  int planes;
  int64_t total;
};

// clang-format off
const ViewCase kViewCases[] = {
    {"Gray", Image::kImageFormat_GRAY, 10, 3, {0, 0, 0}, {10, 0, 0}, 1, 30},
    {"GrayGivenStride", Image::kImageFormat_GRAY, 10, 3, {12, 0, 0}, {12, 0, 0}, 1, 36},
    {"Rgba", Image::kImageFormat_RGBA, 10, 3, {0, 0, 0}, {40, 0, 0}, 1, 120},
    {"Bgra", Image::kImageFormat_BGRA, 10, 3, {0, 0, 0}, {40, 0, 0}, 1, 120},
    {"Rgb", Image::kImageFormat_RGB, 10, 3, {0, 0, 0}, {30, 0, 0}, 1, 90},
    {"Bgr", Image::kImageFormat_BGR, 10, 3, {0, 0, 0}, {30, 0, 0}, 1, 90},
    {"Bgr10a2", Image::kImageFormat_BGR10A2, 10, 3, {0, 0, 0}, {40, 0, 0}, 1, 120},
    {"Rgb10a2", Image::kImageFormat_RGB10A2, 10, 3, {0, 0, 0}, {40, 0, 0}, 1, 120},
    {"Yuy2", Image::kImageFormat_YUY2, 10, 3, {0, 0, 0}, {20, 0, 0}, 1, 60},
    {"Nv12", Image::kImageFormat_NV12, 10, 3, {0, 0, 0}, {10, 10, 0}, 2, 30 + 20},
    {"Nv21GivenStrides", Image::kImageFormat_NV21, 10, 3, {16, 32, 0}, {16, 32, 0}, 2, 48 + 64},
    {"P010", Image::kImageFormat_P010, 100, 3, {0, 0, 0}, {256, 256, 0}, 2, 768 + 512},
    {"I420OddWidth", Image::kImageFormat_I420, 11, 3, {0, 0, 0}, {11, 5, 5}, 3, 33 + 20},
    {"Yv12", Image::kImageFormat_YV12, 10, 4, {0, 0, 0}, {10, 5, 5}, 3, 40 + 20},
    {"I422", Image::kImageFormat_I422, 10, 3, {0, 0, 0}, {10, 5, 5}, 3, 60},
};
// clang-format on

Image MakeTypedView(const ViewCase& c, unsigned char* p0, unsigned char* p1, unsigned char* p2) {
  const int o = 5;
  switch (c.format) {
    case Image::kImageFormat_GRAY:
      return Image::create_gray(c.width, c.height, p0, o, c.given[0]);
    case Image::kImageFormat_RGBA:
      return Image::create_rgba(c.width, c.height, p0, o, c.given[0]);
    case Image::kImageFormat_BGRA:
      return Image::create_bgra(c.width, c.height, p0, o, c.given[0]);
    case Image::kImageFormat_RGB:
      return Image::create_rgb(c.width, c.height, p0, o, c.given[0]);
    case Image::kImageFormat_BGR:
      return Image::create_bgr(c.width, c.height, p0, o, c.given[0]);
    case Image::kImageFormat_BGR10A2:
      return Image::create_BGR10A2(c.width, c.height, p0, o, c.given[0]);
    case Image::kImageFormat_RGB10A2:
      return Image::create_RGB10A2(c.width, c.height, p0, o, c.given[0]);
    case Image::kImageFormat_YUY2:
      return Image::create_yuy2(c.width, c.height, p0, o, c.given[0]);
    case Image::kImageFormat_NV12:
      return Image::create_nv12(c.width, c.height, p0, p1, o, c.given[0], c.given[1]);
    case Image::kImageFormat_NV21:
      return Image::create_nv21(c.width, c.height, p0, p1, o, c.given[0], c.given[1]);
    case Image::kImageFormat_P010:
      return Image::create_p010(c.width, c.height, p0, p1, o, c.given[0], c.given[1]);
    case Image::kImageFormat_I420:
      return Image::create_i420(c.width, c.height, p0, p1, p2, o, c.given[0], c.given[1],
                                c.given[2]);
    case Image::kImageFormat_YV12:
      return Image::create_yv12(c.width, c.height, p0, p1, p2, o, c.given[0], c.given[1],
                                c.given[2]);
    case Image::kImageFormat_I422:
      return Image::create_i422(c.width, c.height, p0, p1, p2, o, c.given[0], c.given[1],
                                c.given[2]);
    default:
      return Image();
  }
}

void ExpectView(const ViewCase& c, const Image& image, unsigned char* p0, unsigned char* p1,
                unsigned char* p2) {
  EXPECT_EQ(image.format, c.format);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.orientation, 5);
  EXPECT_EQ(image.plane0, p0);
  EXPECT_EQ(image.plane1, c.planes >= 2 ? p1 : nullptr);
  EXPECT_EQ(image.plane2, c.planes >= 3 ? p2 : nullptr);
  EXPECT_EQ(image.stride0, c.stride[0]);
  EXPECT_EQ(image.stride1, c.stride[1]);
  EXPECT_EQ(image.stride2, c.stride[2]);
  EXPECT_EQ(image.total(), c.total);
}

TEST(ImageTest, ViewsWrapCallerMemoryWithTheDefaultStridesOfCallerMemory) {
  unsigned char buffer[3][16];
  for (const ViewCase& c : kViewCases) {
    SCOPED_TRACE(c.name);
    ExpectView(c, MakeTypedView(c, buffer[0], buffer[1], buffer[2]), buffer[0], buffer[1],
               buffer[2]);
    // create_any gives the same record; arguments the format lacks are ignored.
    if (c.format != Image::kImageFormat_YV12) {
      Image any = Image::create_any(c.width, c.height, c.format, 5, buffer[0], c.given[0],
                                    buffer[1], c.given[1], buffer[2], c.given[2]);
      ExpectView(c, any, buffer[0], buffer[1], buffer[2]);
    }
  }
}

TEST(ImageTest, CreateAnyRejectsYv12AndFormatsOutsideTheTable) {
  unsigned char buffer[64];
  for (int format : {static_cast<int>(Image::kImageFormat_YV12), -1, 1, 30, 99}) {
    SCOPED_TRACE(format);
    Image image =
        Image::create_any(4, 4, static_cast<Fmt>(format), 6, buffer, 4, buffer, 4, buffer, 4);
    EXPECT_EQ(image.plane0, nullptr);
    EXPECT_EQ(image.format, Image::kImageFormat_None);
    EXPECT_EQ(image.orientation, 1);
    EXPECT_EQ(image.width, 0);
  }
}

TEST(ImageTest, ViewWithNullPlaneIsEmpty) {
  EXPECT_TRUE(Image::create_rgba(4, 4, nullptr).empty());
  unsigned char pixel = 0;
  EXPECT_TRUE(Image::create_gray(0, 4, &pixel).empty());
  EXPECT_FALSE(Image::create_gray(1, 1, &pixel).empty());
}

// ---------------------------------------------------------------------------------------
// release(), copies, moves and the release callback

TEST(ImageTest, ReleaseEmptiesAnOwnerButLeavesAView) {
  unsigned char buffer[64];
  Image view = Image::create_rgba(4, 4, buffer, 3);
  view.release();
  EXPECT_EQ(view.plane0, buffer);
  EXPECT_EQ(view.stride0, 16);
  EXPECT_EQ(view.width, 4);
  EXPECT_EQ(view.format, Image::kImageFormat_RGBA);

  Image owner(8, 6, Image::kImageFormat_NV21, 8);
  owner.release();
  EXPECT_EQ(owner.plane0, nullptr);
  EXPECT_EQ(owner.plane1, nullptr);
  EXPECT_EQ(owner.stride0 | owner.stride1 | owner.width | owner.height, 0);
  EXPECT_EQ(owner.orientation, 8);
  EXPECT_EQ(owner.format, Image::kImageFormat_NV21);
  EXPECT_TRUE(owner.empty());
}

TEST(ImageTest, CopiesSharePixelsAndCloneDoesNot) {
  Image image(4, 4, Image::kImageFormat_GRAY, 1);
  std::memset(image.plane0, 1, static_cast<size_t>(image.total()));
  Image copy(image);
  Image assigned;
  assigned = image;
  Image deep = image.clone();
  image.plane0[0] = 9;
  EXPECT_EQ(copy.plane0, image.plane0);
  EXPECT_EQ(assigned.plane0[0], 9);
  EXPECT_NE(deep.plane0, image.plane0);
  EXPECT_EQ(deep.plane0[0], 1);
  EXPECT_EQ(deep.stride0, image.stride0);
  // The block outlives the original as long as a copy holds it.
  image = Image();
  EXPECT_EQ(copy.plane0[0], 9);
  copy = copy;  // self-assignment keeps everything
  EXPECT_EQ(copy.plane0[0], 9);
}

TEST(ImageTest, MovingLeavesTheSourceAsADefaultImage) {
  int released = 0;
  unsigned char buffer[16];
  for (int viaAssignment = 0; viaAssignment < 2; ++viaAssignment) {
    SCOPED_TRACE(viaAssignment ? "move assignment" : "move construction");
    Image owner(4, 4, Image::kImageFormat_NV12, 6);
    unsigned char* pixels = owner.plane0;
    Image target = Image::create_any(
        4, 4, Image::kImageFormat_GRAY, 1, [&] { ++released; }, buffer, 4);
    if (viaAssignment) {
      target = std::move(owner);
      EXPECT_EQ(released, 1);  // the target let go of its previous releaser
    } else {
      Image moved(std::move(owner));
      target = moved;
    }
    EXPECT_EQ(target.plane0, pixels);
    EXPECT_EQ(target.orientation, 6);
    EXPECT_EQ(target.format, Image::kImageFormat_NV12);
    EXPECT_EQ(owner.plane0, nullptr);  // NOLINT: the moved-from state is the point
    EXPECT_EQ(owner.plane1, nullptr);
    EXPECT_EQ(owner.stride0 | owner.stride1 | owner.width | owner.height, 0);
    EXPECT_EQ(owner.orientation, 1);
    EXPECT_EQ(owner.format, Image::kImageFormat_None);
    Image& alias = owner;
    owner = std::move(alias);
    EXPECT_EQ(owner.format, Image::kImageFormat_None);
    released = 0;
  }
}

TEST(ImageTest, ReleaseCallbackRunsOnceAfterTheLastCopy) {
  unsigned char buffer[64];
  for (int format : {static_cast<int>(Image::kImageFormat_RGBA),
                     static_cast<int>(Image::kImageFormat_YV12), 99}) {
    SCOPED_TRACE(format);
    int calls = 0;
    {
      Image image = Image::create_any(
          4, 4, static_cast<Fmt>(format), 1, [&] { ++calls; }, buffer, 0);
      std::vector<Image> copies(5, image);
      Image assigned;
      assigned = image;
      image = Image();
      copies.clear();
      EXPECT_EQ(calls, 0);
      Image moved(std::move(assigned));
      EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
  }
}

TEST(ImageTest, ReleaseCallbackRunsOnceWhenCopiesDieOnManyThreads) {
  unsigned char buffer[16];
  std::atomic<int> calls{0};
  for (int round = 0; round < 20; ++round) {
    calls = 0;
    std::vector<std::thread> threads;
    {
      Image image = Image::create_any(
          2, 2, Image::kImageFormat_GRAY, 1, [&] { ++calls; }, buffer, 0);
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([image] {
          for (int i = 0; i < 200; ++i) {
            Image a = image;
            Image b(a);
            b = a;
          }
        });
      }
    }
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(calls.load(), 1);
  }
}

TEST(ImageTest, EmptyReleaseCallbackIsNotRun) {
  unsigned char buffer[16];
  Image image =
      Image::create_any(2, 2, Image::kImageFormat_GRAY, 1, std::function<void()>(), buffer, 0);
  Image copy = image;
  EXPECT_EQ(copy.plane0, buffer);
}

TEST(ImageTest, ReleaserStaysWithAViewThatCreateTurnedIntoAnOwner) {
  unsigned char buffer[16];
  int calls = 0;
  Image image = Image::create_any(
      4, 4, Image::kImageFormat_GRAY, 1, [&] { ++calls; }, buffer, 0);
  image.create(8, 8, Image::kImageFormat_RGBA, 1);
  ASSERT_NE(image.plane0, nullptr);
  EXPECT_NE(image.plane0, buffer);
  EXPECT_EQ(calls, 0);
  image.release();  // an owner now: lets go of the block and the releaser
  EXPECT_EQ(calls, 1);
}

TEST(ImageTest, FailedCreateOnAViewNoLongerDescribesCallerMemory) {
  unsigned char buffer[16] = {};
  int calls = 0;
  {
    Image image = Image::create_any(
        4, 4, Image::kImageFormat_GRAY, 1, [&] { ++calls; }, buffer, 0);
    lvtest::LogCapture cap(LVCore::kLogError);
    BlockFailureGuard fail(1);
    image.create(64, 64, Image::kImageFormat_RGBA, 1);
    // Laying 64 x 64 RGBA over the 16-byte buffer would hand out memory past its end.
    EXPECT_EQ(image.plane0, nullptr);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.stride0, 0);
    EXPECT_EQ(image.format, Image::kImageFormat_None);
    EXPECT_EQ(calls, 0);  // the releaser stays until the image lets go of it
  }
  EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------------------------------
// clone and copyTo

// Caller memory of exactly the bytes a view describes, each chroma row filled with its
// own value so that a lost row shows.
struct PlanarFixture {
  PlanarFixture(Fmt fmt, int w, int h) : format(fmt), width(w), height(h) {
    const bool semi = fmt == Image::kImageFormat_NV12 || fmt == Image::kImageFormat_NV21 ||
                      fmt == Image::kImageFormat_P010;
    const int bytes = fmt == Image::kImageFormat_P010 ? 2 : 1;
    const int chromaRows = fmt == Image::kImageFormat_I422 ? h : (h + 1) / 2;
    stride0 = w * bytes;
    stride1 = semi ? 2 * ((w + 1) / 2) * bytes : (w + 1) / 2;
    luma.resize(static_cast<size_t>(stride0) * h);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<unsigned char>(i);
    chroma[0].resize(static_cast<size_t>(stride1) * chromaRows);
    chroma[1].resize(semi ? 0 : chroma[0].size());
    for (int plane = 0; plane < 2; ++plane) {
      for (size_t i = 0; i < chroma[plane].size(); ++i) {
        chroma[plane][i] = static_cast<unsigned char>(100 + 50 * plane + i / stride1);
      }
    }
  }

  Image View() {
    return Image::create_any(width, height, format, 1, luma.data(), stride0, chroma[0].data(),
                             stride1, chroma[1].empty() ? nullptr : chroma[1].data(), stride1);
  }

  // Compares every described byte of `image` with the fixture.
  void ExpectSamePixels(const Image& image) const {
    ASSERT_NE(image.plane0, nullptr);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(std::memcmp(image.plane0 + static_cast<size_t>(y) * image.stride0,
                            luma.data() + static_cast<size_t>(y) * stride0, stride0),
                0)
          << "luma row " << y;
    }
    const unsigned char* planes[2] = {image.plane1, image.plane2};
    const int strides[2] = {image.stride1, image.stride2};
    for (int plane = 0; plane < 2; ++plane) {
      const int rows = static_cast<int>(chroma[plane].size() / stride1);
      if (rows == 0) continue;
      ASSERT_NE(planes[plane], nullptr);
      for (int y = 0; y < rows; ++y) {
        ASSERT_EQ(std::memcmp(planes[plane] + static_cast<size_t>(y) * strides[plane],
                              chroma[plane].data() + static_cast<size_t>(y) * stride1, stride1),
                  0)
            << "chroma plane " << plane + 1 << " row " << y << " of " << rows;
      }
    }
  }

  Fmt format;
  int width;
  int height;
  int stride0;
  int stride1;
  std::vector<unsigned char> luma;
  std::vector<unsigned char> chroma[2];
};

struct CopyCase {
  const char* name;
  Fmt format;
  int width;
  int height;
};

const CopyCase kCopyCases[] = {
    {"I420OddHeight", Image::kImageFormat_I420, 8, 5},
    {"I420OddBoth", Image::kImageFormat_I420, 9, 7},
    {"Nv12OddHeight", Image::kImageFormat_NV12, 8, 5},
    {"Nv21OddHeight", Image::kImageFormat_NV21, 6, 3},
    {"P010OddHeight", Image::kImageFormat_P010, 8, 5},
    {"I420EvenHeight", Image::kImageFormat_I420, 8, 4},
    {"I422OddHeight", Image::kImageFormat_I422, 8, 5},
    {"I420SingleRow", Image::kImageFormat_I420, 4, 1},
};

TEST(ImageTest, CloneCopiesEveryChromaRowOfOddHeights) {
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    PlanarFixture fixture(c.format, c.width, c.height);
    Image source = fixture.View();
    Image copy = source.clone();
    EXPECT_EQ(copy.format, c.format);
    EXPECT_EQ(copy.stride0, source.stride0);
    EXPECT_EQ(copy.stride1, source.stride1);
    EXPECT_EQ(copy.stride2, source.stride2);
    fixture.ExpectSamePixels(copy);
  }
}

TEST(ImageTest, CopyToCopiesEveryChromaRowIntoNewAndWiderDestinations) {
  for (const CopyCase& c : kCopyCases) {
    SCOPED_TRACE(c.name);
    PlanarFixture fixture(c.format, c.width, c.height);
    Image source = fixture.View();

    Image fresh;
    source.copyTo(fresh);
    EXPECT_EQ(fresh.stride1, source.stride1);
    fixture.ExpectSamePixels(fresh);

    // Same size and format but wider rows: reused row by row, padding left alone.
    Image wide(c.width, c.height, c.format, 1, 64, 48, 48);
    std::memset(wide.plane0, 0xEE, static_cast<size_t>(wide.total()));
    unsigned char* widePixels = wide.plane0;
    source.copyTo(wide);
    EXPECT_EQ(wide.plane0, widePixels);
    EXPECT_EQ(wide.stride0, 64);
    EXPECT_EQ(wide.stride1, 48);
    fixture.ExpectSamePixels(wide);
    EXPECT_EQ(wide.plane0[source.stride0], 0xEE);
    EXPECT_EQ(wide.plane1[source.stride1], 0xEE);
  }
}

TEST(ImageTest, CopyToOfEqualStridesCopiesTheWholePlanes) {
  PlanarFixture fixture(Image::kImageFormat_I420, 16, 5);
  Image source = fixture.View();
  Image target = source.clone();
  std::memset(target.plane0, 0, static_cast<size_t>(target.total()));
  target.orientation = 3;
  source.copyTo(target);
  EXPECT_EQ(target.orientation, 1);
  fixture.ExpectSamePixels(target);
}

TEST(ImageTest, CopyToWithOtherGeometryRecreatesTheDestination) {
  PlanarFixture fixture(Image::kImageFormat_NV21, 6, 3);
  Image source = fixture.View();
  Image target(32, 32, Image::kImageFormat_RGBA, 1);
  Image holder = target;  // shared, so the destination needs a new block
  source.copyTo(target);
  EXPECT_NE(target.plane0, holder.plane0);
  EXPECT_EQ(target.format, Image::kImageFormat_NV21);
  EXPECT_EQ(target.width, 6);
  EXPECT_EQ(target.stride0, source.stride0);
  EXPECT_EQ(target.stride1, source.stride1);
  EXPECT_EQ(target.stride2, 0);
  fixture.ExpectSamePixels(target);
}

TEST(ImageTest, CopyToWritesIntoAMatchingView) {
  PlanarFixture fixture(Image::kImageFormat_I420, 8, 5);
  Image source = fixture.View();
  PlanarFixture zero(Image::kImageFormat_I420, 8, 5);
  for (std::vector<unsigned char>* plane : {&zero.luma, &zero.chroma[0], &zero.chroma[1]}) {
    std::fill(plane->begin(), plane->end(), 0);
  }
  Image dest = zero.View();
  source.copyTo(dest);
  EXPECT_EQ(dest.plane0, zero.luma.data());
  EXPECT_EQ(zero.luma, fixture.luma);
  EXPECT_EQ(zero.chroma[0], fixture.chroma[0]);
  EXPECT_EQ(zero.chroma[1], fixture.chroma[1]);
}

TEST(ImageTest, CopiesOfEmptyImagesAreEmpty) {
  Image empty;
  EXPECT_TRUE(empty.clone().empty());
  EXPECT_EQ(empty.clone().format, Image::kImageFormat_None);
  Image target(4, 4, Image::kImageFormat_GRAY, 1);
  empty.copyTo(target);
  EXPECT_TRUE(target.empty());
  EXPECT_EQ(target.format, Image::kImageFormat_None);
  Image self(4, 4, Image::kImageFormat_GRAY, 1);
  self.plane0[0] = 3;
  self.copyTo(self);
  Image sharer = self;
  self.copyTo(sharer);  // same pixels: nothing to move
  EXPECT_EQ(sharer.plane0[0], 3);
}

}  // namespace
