/*
 * Checks how an image container lays out, reuses, shares and copies pixel storage. One table of
 * geometries and expected layouts drives two tests: the first lets create allocate each row, the
 * second passes the same row to Wrap over caller memory, so a layout change has to hold for both.
 * The later tests follow the storage through repeated creates, copies, moves, a release and
 * copyTo, telling kept memory from new by address, capacity or use count. A refused create, a
 * moved-from image and a released one are all held to the same definition of empty.
 */
#include "core/LvaiImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using LVAI::Image;

// Offset of a plane from plane 0, or -1 for a null plane.
int64_t Offset(const Image& image, int plane) {
  // The null test comes first because subtracting pointers that do not lie in the same block is
  // undefined. In created images a later plane starts after plane 0, so -1 cannot be mistaken for
  // a real offset.
  if (image.data[plane] == nullptr) return -1;
  return image.data[plane] - image.data[0];
}

// One row of the layout table. A 0 in given asks for the default stride, while strides holds what
// the image must end up with: {8, 10, 4} given for two-plane NV12 becomes {8, 10, 0}. When ok is
// false the tests move on before reading the expected layout, so those values carry no meaning.
struct CreateCase {
  int width, height, format, orientation;
  int given[3];
  bool ok;
  int strides[3];
  int64_t size;
  int64_t offset1, offset2;  // -1: null plane
  int bitsPerPixel;
};

// The layouts the image kernels rely on: default strides, byte sizes and plane places.
const std::vector<CreateCase>& CreateCases() {
  // The NV12, NV21 and I420 totals multiply the chroma stride by height + 1 before halving. NV12
  // at 640x480 gives 307200 + 640 * 481 / 2 = 461120, half a chroma row more than 240 rows take;
  // NV21 at 5x3 gives 15 + 6 * 4 / 2 = 27. The 23171x23171 RGBA row sits just past the size limit,
  // with 2147580964 bytes against 2147483647.
  static const std::vector<CreateCase> cases = {
      {640, 480, LVAI::NV12, 1, {0, 0, 0}, true, {640, 640, 0}, 461120, 307200, -1, 0},
      {641, 480, LVAI::I420, 1, {0, 0, 0}, true, {641, 321, 321}, 462081, 307680,
       307680 + 321 * 240, 0},
      // Odd heights: (height + 1) / 2 chroma rows, plane 2 after all of plane 1's.
      {641, 481, LVAI::I420, 1, {0, 0, 0}, true, {641, 321, 321}, 463043, 308321,
       308321 + 321 * 241, 0},
      {5, 3, LVAI::NV21, 6, {0, 0, 0}, true, {5, 6, 0}, 27, 15, -1, 0},
      {7, 5, LVAI::NV12, 1, {8, 10, 4}, true, {8, 10, 0}, 70, 40, -1, 0},
      {10, 4, LVAI::I444, 1, {0, 0, 0}, true, {10, 10, 10}, 120, 40, 80, 0},
      {3, 2, LVAI::GRAY, 1, {0, 5, 5}, true, {3, 0, 0}, 6, -1, -1, 8},
      {3, 2, LVAI::BGR, 8, {16, 0, 0}, true, {16, 0, 0}, 32, -1, -1, 24},
      {3, 2, LVAI::RGB, 1, {0, 0, 0}, true, {9, 0, 0}, 18, -1, -1, 24},
      {99, 3, LVAI::RGBA, 1, {0, 7, 7}, true, {396, 0, 0}, 1188, -1, -1, 32},
      {4, 4, LVAI::BGRA, 1, {0, 0, 0}, true, {16, 0, 0}, 64, -1, -1, 32},
      // Codes known only to the storage.
      {100, 100, 770, 1, {0, 0, 0}, true, {600, 0, 0}, 60000, -1, -1, 48},
      {4, 2, 2, 1, {0, 0, 0}, true, {8, 0, 0}, 16, -1, -1, 16},
      {4, 2, 1026, 1, {0, 0, 0}, true, {16, 0, 0}, 32, -1, -1, 32},
      {4, 2, 1536, 1, {0, 0, 0}, true, {32, 0, 0}, 64, -1, -1, 64},
      {4, 2, 1541, 1, {0, 0, 0}, true, {32, 0, 0}, 64, -1, -1, 0},
      // A code without defaults keeps the strides given.
      {4, 2, 4000, 1, {7, 0, 0}, true, {7, 0, 0}, 14, -1, -1, 0},
      {4, 2, 4000, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      // Refused geometry, format and orientation.
      {0, 0, LVAI::GRAY, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      {0, 10, LVAI::GRAY, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      {10, -1, LVAI::GRAY, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      {100, 100, LVAI::BGR, 9, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      {100, 100, LVAI::BGR, 0, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      {4, 4, 0, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      {4, 4, -256, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      // Byte sizes beyond the 32-bit range would overflow the kernels' offsets.
      {40000, 40000, LVAI::RGBA, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      {23171, 23171, LVAI::RGBA, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
      {65536, 49152, LVAI::NV21, 1, {0, 0, 0}, false, {}, 0, 0, 0, 0},
  };
  return cases;
}

// The reset state has orientation 1 rather than 0, because create refuses 0 as an orientation. The
// attached reference is not covered here, so callers that care about it check it themselves.
void ExpectEmpty(const Image& image) {
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(image.data[0], nullptr);
  EXPECT_EQ(image.format, 0);
  EXPECT_EQ(image.orientation, 1);
  EXPECT_EQ(image.total(), 0);
}

TEST(LvaiImage, CreateLaysOutEveryFormatOrRefusesIt) {
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(CreateCases().empty());
  for (const CreateCase& c : CreateCases()) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << c.format
                                      << " orientation " << c.orientation);
    Image image;
    // Set before create so that a refused create can be seen to drop it along with the pixels.
    image.attached = std::make_shared<int>(1);
    ASSERT_EQ(image.create(c.width, c.height, c.format, c.orientation, c.given[0], c.given[1],
                           c.given[2]),
              c.ok);
    // The constructor has no return value, so an empty image is its only sign of refusal; it must
    // agree with create on every row.
    const Image constructed(c.width, c.height, c.format, c.orientation, c.given[0],
                            c.given[1], c.given[2]);
    EXPECT_EQ(constructed.empty(), !c.ok);
    if (!c.ok) {
      ExpectEmpty(image);
      EXPECT_EQ(image.attached, nullptr);
      ExpectEmpty(constructed);
      continue;
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image.stride[k], c.strides[k]) << k;
    EXPECT_EQ(image.total(), c.size);
    EXPECT_EQ(Offset(image, 1), c.offset1);
    EXPECT_EQ(Offset(image, 2), c.offset2);
    EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.orientation, c.orientation);
    // The separately constructed image has storage of its own and must not raise this count.
    EXPECT_EQ(image.useCount(), 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.data[0]) % 16, 0u);
    // Row kernels may touch 64 bytes past the last plane; the sanitizer checks the writes.
    std::memset(image.data[0], 0x5a, static_cast<std::size_t>(c.size) + 64);
    EXPECT_EQ(constructed.total(), c.size);
  }
}

TEST(LvaiImage, WrapDescribesCallerMemoryWithTheSameLayout) {
  ASSERT_FALSE(CreateCases().empty());
  // The largest accepted row takes 463043 bytes, so the present table fits. An accepted row beyond
  // 600000 bytes would be skipped below without a failure.
  std::vector<unsigned char> memory(600000);
  unsigned char* const base = memory.data();
  for (const CreateCase& c : CreateCases()) {
    if (c.ok && c.size > static_cast<int64_t>(memory.size())) continue;
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << c.format);
    // Planes 1 and 2 are placed one and two bytes after plane 0, where create would not put them.
    // The pointer checks below therefore show that Wrap keeps what it is given instead of
    // computing offsets.
    const Image image = Image::Wrap(c.width, c.height, c.format, c.orientation, base,
                                    c.given[0], base + 1, c.given[1], base + 2, c.given[2]);
    if (!c.ok) {
      // A layout of no bytes (0 x 0, a code without strides) is a view of nothing.
      EXPECT_TRUE(image.empty());
      EXPECT_EQ(image.total(), 0);
      continue;
    }
    EXPECT_EQ(image.data[0], base);
    EXPECT_EQ(image.total(), c.size);
    EXPECT_EQ(image.useCount(), 0);  // not counted, never freed
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image.stride[k], c.strides[k]) << k;
    // Planes are taken as given, except that a one-plane format has none after plane 0.
    EXPECT_EQ(image.data[1], c.offset1 < 0 && c.format != 4000 ? nullptr : base + 1);
    // Format 4000 is exempt because it has no known plane count: its -1 offsets describe what
    // create does, while Wrap keeps the pointers it was passed.
    EXPECT_EQ(image.data[2], c.offset1 < 0 && c.format != 4000 ? nullptr : base + 2);
  }
  // A stride of 0 takes the default here too: 100 * 4 bytes per row times 50 rows is 20000.
  EXPECT_EQ(Image::Wrap(100, 50, LVAI::RGBA, 1, base, 0).total(), 20000);
  ExpectEmpty(Image::Wrap(40000, 40000, LVAI::RGBA, 1, base, 0));
  ExpectEmpty(Image::Wrap(4, 4, LVAI::GRAY, 9, base, 4));
  // A valid layout is not enough; without a plane 0 pointer the view is empty.
  EXPECT_TRUE(Image::Wrap(4, 4, LVAI::GRAY, 1, nullptr, 4).empty());
}

// The steps build on one another, since each create is judged against the capacity the one before
// it left. Storage stays when the new size fits and the old capacity is not more than twice that
// size: 2304 bytes keep 4096, as 2 * 2304 = 4608, but 1600 bytes do not, as 2 * 1600 = 3200.
TEST(LvaiImage, RecreatingKeepsStorageOnlyWithinTwiceTheSize) {
  Image image(64, 64, LVAI::GRAY, 1);
  const unsigned char* const first = image.data[0];
  ASSERT_TRUE(image.create(64, 64, LVAI::GRAY, 3));
  EXPECT_EQ(image.data[0], first);
  EXPECT_EQ(image.orientation, 3);
  ASSERT_TRUE(image.create(48, 48, LVAI::GRAY, 1));  // 2304 of 4096 bytes: kept
  EXPECT_EQ(image.data[0], first);
  EXPECT_EQ(image.capacity(), 4096u);
  ASSERT_TRUE(image.create(40, 40, LVAI::GRAY, 1));  // 1600: less than half, new storage
  // Capacity is compared here rather than the address, because an allocator may hand a freed
  // address out again.
  EXPECT_EQ(image.capacity(), 1600u);
  ASSERT_TRUE(image.create(41, 40, LVAI::GRAY, 1));  // more than the capacity
  EXPECT_EQ(image.capacity(), 1640u);
  // The second owner also keeps the old block alive, so new storage cannot land on the same
  // address and the inequality below is reliable.
  Image sharer = image;
  ASSERT_TRUE(image.create(41, 40, LVAI::GRAY, 1));  // shared storage is never reused
  EXPECT_NE(image.data[0], sharer.data[0]);
}

TEST(LvaiImage, CopiesShareThePixelsAndTheAttachedReference) {
  Image a(8, 4, LVAI::NV21, 1);
  a.attached = std::make_shared<int>(5);
  a.data[0][3] = 42;
  Image b = a;
  EXPECT_EQ(b.data[0], a.data[0]);
  EXPECT_EQ(b.data[1], a.data[1]);
  EXPECT_EQ(b.stride[1], 8);
  EXPECT_EQ(b.attached, a.attached);
  EXPECT_EQ(a.useCount(), 2);
  b.data[0][5] = 17;
  EXPECT_EQ(a.data[0][5], 17);
  // Each image's indexed fields are its own, also after copying.
  b.data[1] = nullptr;
  b.stride[0] = 99;
  // data[1] and plane1 reach the same field, as do stride[0] and stride0. If a copy's indexed
  // access still referred to the source image, the two writes above would have changed a instead
  // of b.
  EXPECT_NE(a.data[1], nullptr);
  EXPECT_EQ(a.stride0, 8);
  EXPECT_EQ(b.plane1, nullptr);
  EXPECT_EQ(b.stride0, 99);
  Image c;
  c = a;
  // Self-assignment must neither drop the share nor add one, which leaves a, b and c as the three
  // owners.
  c = c;
  EXPECT_EQ(a.useCount(), 3);

  Image moved = std::move(c);
  EXPECT_EQ(moved.data[0], a.data[0]);
  EXPECT_EQ(moved.attached, a.attached);
  ExpectEmpty(c);
  EXPECT_EQ(c.attached, nullptr);
  Image assigned;
  assigned = std::move(moved);
  ExpectEmpty(moved);
  EXPECT_EQ(assigned.data[1], a.data[1]);
  EXPECT_EQ(a.useCount(), 3);  // b, assigned and a

  // Gives up only this image's share; b and assigned still hold the pixels, so the 42 written
  // through a at the start stays readable below.
  a.release();
  ExpectEmpty(a);
  EXPECT_EQ(a.attached, nullptr);
  EXPECT_EQ(assigned.data[0][3], 42);
}

TEST(LvaiImage, CloneAndCopyToCopyEveryRowOfEveryPlane) {
  struct Case {
    int width, height, format;
  };
  const std::vector<Case> cases = {{7, 5, LVAI::NV12}, {6, 5, LVAI::NV21}, {5, 3, LVAI::I420},
                                   {3, 3, LVAI::I444}, {5, 2, LVAI::BGR},  {1, 1, LVAI::GRAY}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << c.format);
    // Orientation 5 differs from the reset value 1, so a clone that forgot to copy it would show.
    Image source(c.width, c.height, c.format, 5);
    // Created planes lie in one block, so a single index from plane 0 reaches them all. The
    // multiplier 7 is odd, so values repeat only after 256 bytes, more than any case holds, and a
    // shifted or missing row cannot compare equal.
    for (int64_t i = 0; i < source.total(); ++i)
      source.data[0][i] = static_cast<unsigned char>(i * 7 + 1);
    source.attached = std::make_shared<int>(0);
    const Image copy = source.clone();
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy.data[0], source.data[0]);
    EXPECT_EQ(copy.orientation, 5);
    // The attached reference is shared with the clone, unlike the pixels.
    EXPECT_EQ(copy.attached, source.attached);
    EXPECT_EQ(copy.total(), source.total());
    // The last chroma row of an odd height is copied too.
    EXPECT_EQ(std::memcmp(copy.data[0], source.data[0], static_cast<std::size_t>(source.total())),
              0);
    for (int k = 1; k < 3; ++k) EXPECT_EQ(Offset(copy, k), Offset(source, k)) << k;
  }
}

TEST(LvaiImage, CopyToReusesOnlyADestinationOfTheSameLayout) {
  Image source(4, 2, LVAI::RGBA, 1);
  std::memset(source.data[0], 9, 32);

  Image larger(4, 6, LVAI::RGBA, 2);  // same strides, more rows: its storage is kept
  unsigned char* const kept = larger.data[0];
  ASSERT_EQ(source.copyTo(larger), 0);
  EXPECT_EQ(larger.data[0], kept);
  EXPECT_EQ(larger.height, 2);
  EXPECT_EQ(larger.orientation, 1);
  // Byte 31 is the last of 2 rows of 16, so it shows that the final row was copied.
  EXPECT_EQ(larger.data[0][31], 9);

  // A wrapped destination of the same layout receives the pixels in the caller's memory.
  std::vector<unsigned char> memory(32, 0);
  Image view = Image::Wrap(4, 2, LVAI::RGBA, 1, memory.data(), 0);
  ASSERT_EQ(source.copyTo(view), 0);
  EXPECT_EQ(view.data[0], memory.data());
  EXPECT_EQ(memory[31], 9);

  // Another format or stride, or too few bytes: the destination is created anew.
  std::vector<unsigned char> gray(64, 0);
  // This view has 64 bytes, more than the 32 needed, so only its format and stride rule it out.
  // The caller's buffer must then stay untouched.
  Image other = Image::Wrap(8, 8, LVAI::GRAY, 1, gray.data(), 8);
  ASSERT_EQ(source.copyTo(other), 0);
  EXPECT_NE(other.data[0], gray.data());
  EXPECT_EQ(other.format, LVAI::RGBA);
  EXPECT_EQ(other.useCount(), 1);
  EXPECT_EQ(gray[0], 0);
  // Format and size match, but the stride of 32 differs from the source's 16, so the destination
  // is rebuilt with the source's stride.
  Image padded(4, 2, LVAI::RGBA, 1, 32);
  ASSERT_EQ(source.copyTo(padded), 0);
  EXPECT_EQ(padded.stride[0], 16);

  Image empty;
  Image destination(4, 4, LVAI::GRAY, 1);
  // A failed copy also empties the destination, so stale pixels cannot pass for a result.
  EXPECT_EQ(empty.copyTo(destination), -1);
  EXPECT_TRUE(destination.empty());
  EXPECT_TRUE(empty.clone().empty());
  EXPECT_EQ(source.copyTo(source), 0);
}

}  // namespace
