/*
 * Checks rotation, resizing and warping of images in many pixel formats against results computed
 * independently by small helpers. Shapes describes the planes of a format; At, Packed and the fill
 * functions build on it, so tests can address samples without caring about strides. Expected
 * rotations come from mapping upright positions through StoredPosition, expected warps from
 * shifted samples or an inverted matrix. Other tests cover destinations that are the source
 * itself, share its pixels or already fit, and refused calls, which must leave the destination as
 * it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "core/Orientation.h"
#include "support/ExifPositions.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;
using Format = Image::ImageFormat;

// One plane as the tests see it: `units` samples of `unit` bytes per row.
struct PlaneShape {
  // Bytes that move together: 2 for an NV12 chroma pair, 4 for a P010 pair or a YUY2 group of two
  // pixels. Turning by units keeps U and V in order.
  int unit;
  int units;
  int rows;
};

// Chroma sizes round up, so 7 luma columns need 4 chroma columns, as 8 do. Meant for sizes that
// are not negative.
int HalfUp(int v) { return (v + 1) / 2; }

// Lists the planes in memory order. A format without a case gives an empty list, so At and Packed
// must not be called for it.
std::vector<PlaneShape> Shapes(Format f, int w, int h) {
  switch (f) {
    case Image::kImageFormat_GRAY: return {{1, w, h}};
    case Image::kImageFormat_RGBA:
    case Image::kImageFormat_BGRA:
    case Image::kImageFormat_BGR10A2:
    case Image::kImageFormat_RGB10A2: return {{4, w, h}};
    case Image::kImageFormat_RGB:
    case Image::kImageFormat_BGR: return {{3, w, h}};
    case Image::kImageFormat_NV12:
    case Image::kImageFormat_NV21: return {{1, w, h}, {2, HalfUp(w), HalfUp(h)}};
    case Image::kImageFormat_I420:
    case Image::kImageFormat_YV12:
      return {{1, w, h}, {1, HalfUp(w), HalfUp(h)}, {1, HalfUp(w), HalfUp(h)}};
    // 4:2:2 halves only the width; the chroma planes keep all h rows.
    case Image::kImageFormat_I422: return {{1, w, h}, {1, HalfUp(w), h}, {1, HalfUp(w), h}};
    case Image::kImageFormat_YUY2: return {{4, HalfUp(w), h}};
    case Image::kImageFormat_P010: return {{2, w, h}, {4, HalfUp(w), HalfUp(h)}};
    default: return {};
  }
}

std::vector<PlaneShape> Shapes(const Image& img) {
  return Shapes(img.format, img.width, img.height);
}

// An index other than 0 or 1 selects plane2, the same rule as in Stride below; callers keep i
// below the number of shapes.
unsigned char* Plane(const Image& img, int i) {
  return i == 0 ? img.plane0 : i == 1 ? img.plane1 : img.plane2;
}
int Stride(const Image& img, int i) {
  return i == 0 ? img.stride0 : i == 1 ? img.stride1 : img.stride2;
}

// x counts units, not pixels or bytes: in a 7-pixel-wide NV12 image the chroma x runs from 0 to 3.
// With x = 0 the result is the start of the row, which several callers then index by byte.
unsigned char* At(const Image& img, int plane, int x, int y) {
  const PlaneShape s = Shapes(img)[static_cast<size_t>(plane)];
  return Plane(img, plane) + static_cast<ptrdiff_t>(y) * Stride(img, plane) + x * s.unit;
}

// The meaningful bytes of one plane, rows packed together.
std::vector<uint8_t> Packed(const Image& img, int plane) {
  // Row padding is left out, so images with different strides compare equal when their pixels do.
  const PlaneShape s = Shapes(img)[static_cast<size_t>(plane)];
  std::vector<uint8_t> out;
  for (int y = 0; y < s.rows; ++y) {
    const unsigned char* row = Plane(img, plane) + static_cast<ptrdiff_t>(y) * Stride(img, plane);
    out.insert(out.end(), row, row + s.unit * s.units);
  }
  return out;
}

// The same seed, format and size give the same pixels whatever the strides are, because only
// meaningful bytes draw a number. Padding is not written.
void FillRandom(Image& img, uint32_t seed) {
  std::mt19937 rng(seed);
  const auto shapes = Shapes(img);
  for (size_t p = 0; p < shapes.size(); ++p)
    for (int y = 0; y < shapes[p].rows; ++y)
      for (int b = 0; b < shapes[p].unit * shapes[p].units; ++b)
        At(img, static_cast<int>(p), 0, y)[b] = static_cast<uint8_t>(rng());
}

Image Random(Format f, int w, int h, int orientation = 1, uint32_t seed = 7) {
  Image img(w, h, f, orientation);
  FillRandom(img, seed);
  return img;
}

// Each plane repeats one sample (given as its bytes).
using Samples = std::vector<std::vector<uint8_t>>;

// Needs one entry in samples per plane, each as long as that plane's unit, since its full length
// is copied at every position.
Image Uniform(Format f, int w, int h, const Samples& samples, int orientation = 1) {
  Image img(w, h, f, orientation);
  const auto shapes = Shapes(img);
  for (size_t p = 0; p < shapes.size(); ++p)
    for (int y = 0; y < shapes[p].rows; ++y)
      for (int x = 0; x < shapes[p].units; ++x)
        std::memcpy(At(img, static_cast<int>(p), x, y), samples[p].data(), samples[p].size());
  return img;
}

// Empty string when every byte of every plane is within `tolerance` of `samples`, else
// the first miss.
std::string CheckUniform(const Image& img, const Samples& samples, int tolerance = 0) {
  // Callers compare the result with an empty string, so a failure prints the plane, position, byte
  // and value found.
  const auto shapes = Shapes(img);
  for (size_t p = 0; p < shapes.size(); ++p)
    for (int y = 0; y < shapes[p].rows; ++y)
      for (int x = 0; x < shapes[p].units; ++x)
        for (size_t b = 0; b < samples[p].size(); ++b) {
          const int got = At(img, static_cast<int>(p), x, y)[b];
          if (std::abs(got - samples[p][b]) > tolerance)
            return "plane " + std::to_string(p) + " at (" + std::to_string(x) + ", " +
                   std::to_string(y) + ") byte " + std::to_string(b) + ": " + std::to_string(got);
        }
  return "";
}

using lvtest::StoredPosition;

// The packed bytes plane `plane` of `src` should have once it is stored with orientation `to`.
std::vector<uint8_t> ExpectedTurn(const Image& src, int plane, int to) {
  // Visits each upright position, asks StoredPosition where it lies under the old and the new
  // orientation, and copies one unit between the two. Both maps reach every sample once, so the
  // output is filled completely.
  const PlaneShape s = Shapes(src)[static_cast<size_t>(plane)];
  const int from = src.orientation;
  // Orientations 5 to 8 store the picture sideways, so stored rows are upright columns. A 7 x 5
  // plane stored with orientation 6 is 5 x 7 upright, and turning it to 1 gives output rows of 5
  // units.
  const int wu = from >= 5 ? s.rows : s.units;
  const int hu = from >= 5 ? s.units : s.rows;
  const int outUnits = to >= 5 ? hu : wu;
  std::vector<uint8_t> out(static_cast<size_t>(s.unit * s.units * s.rows));
  for (int y = 0; y < hu; ++y) {
    for (int x = 0; x < wu; ++x) {
      const auto sp = StoredPosition(from, x, y, wu, hu);
      const auto dp = StoredPosition(to, x, y, wu, hu);
      // The output has no padding, so its row step is outUnits and not a stride.
      std::memcpy(&out[static_cast<size_t>((dp.second * outUnits + dp.first) * s.unit)],
                  At(src, plane, sp.first, sp.second), static_cast<size_t>(s.unit));
    }
  }
  return out;
}

// The enum's number, enough to tell the formats apart in a trace.
std::string Name(Format f) { return std::to_string(static_cast<int>(f)); }

// ---- rotate -------------------------------------------------------------------------

// Formats whose planes all turn as plain sample grids.
const Format kPlainTurnFormats[] = {
    Image::kImageFormat_GRAY, Image::kImageFormat_RGBA, Image::kImageFormat_BGRA,
    Image::kImageFormat_RGB,  Image::kImageFormat_BGR,  Image::kImageFormat_NV12,
    Image::kImageFormat_NV21, Image::kImageFormat_I420, Image::kImageFormat_YV12,
    Image::kImageFormat_P010,
};

// Turns a large image to orientation 6 and back. Comparing both steps finds a pair of wrong turns
// that cancel each other out.
TEST(ImageGeometryTest, RotateToSixTurnsAQuarterCounterclockwiseAndBackRestoresEveryByte) {
  for (Format f : kPlainTurnFormats) {
    SCOPED_TRACE("format " + Name(f));
    const Image src = Random(f, 640, 480);
    Image turned;
    ASSERT_EQ(ImageUtils::rotate(src, turned, 6), 0);
    EXPECT_EQ(turned.width, 480);
    EXPECT_EQ(turned.height, 640);
    EXPECT_EQ(turned.orientation, 6);
    EXPECT_EQ(turned.format, f);
    // Orientation 6 stores the picture turned 270 degrees clockwise: the top row of the
    // result is the source's right column, read top to bottom.
    EXPECT_EQ(std::memcmp(At(turned, 0, 0, 0), At(src, 0, 639, 0), 1), 0);
    // The two ends of the top row come from the top and bottom of the source's last column, which
    // tells this turn from the opposite one before the full comparison.
    EXPECT_EQ(std::memcmp(At(turned, 0, 479, 0), At(src, 0, 639, 479), 1), 0);
    for (size_t p = 0; p < Shapes(src).size(); ++p)
      EXPECT_EQ(Packed(turned, static_cast<int>(p)), ExpectedTurn(src, static_cast<int>(p), 6))
          << "plane " << p;

    Image back;
    // The result carries orientation 6, and rotate takes its starting point from that field, so
    // asking for 1 undoes the turn.
    ASSERT_EQ(ImageUtils::rotate(turned, back, 1), 0);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 480);
    EXPECT_EQ(back.orientation, 1);
    for (size_t p = 0; p < Shapes(src).size(); ++p)
      EXPECT_EQ(Packed(back, static_cast<int>(p)), Packed(src, static_cast<int>(p)))
          << "plane " << p;
  }
}

// An even size and an odd one, whose chroma planes have a half-covered last row and column.
const std::pair<int, int> kTurnSizes[] = {{8, 6}, {7, 5}};

// Covers all 64 pairs of orientations for each format and size, so each combination of flip and
// turn is compared with ExpectedTurn.
TEST(ImageGeometryTest, EveryOrientationPairMatchesTheExifDefinitions) {
  for (Format f : kPlainTurnFormats) {
    for (const auto& size : kTurnSizes) {
      const int w = size.first, h = size.second;
      for (int from = 1; from <= 8; ++from) {
        const Image src = Random(f, w, h, from, static_cast<uint32_t>(from));
        for (int to = 1; to <= 8; ++to) {
          SCOPED_TRACE("format " + Name(f) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       " from " + std::to_string(from) + " to " + std::to_string(to));
          Image dst;
          ASSERT_EQ(ImageUtils::rotate(src, dst, to), 0);
          // Width and height change places only if exactly one of the two orientations is
          // sideways: 1 to 6 swaps them, 6 to 8 does not.
          const bool swapped = (from >= 5) != (to >= 5);
          EXPECT_EQ(dst.width, swapped ? h : w);
          EXPECT_EQ(dst.height, swapped ? w : h);
          EXPECT_EQ(dst.orientation, to);
          for (size_t p = 0; p < Shapes(src).size(); ++p)
            EXPECT_EQ(Packed(dst, static_cast<int>(p)),
                      ExpectedTurn(src, static_cast<int>(p), to))
                << "plane " << p;
          // The turned image scales like any other, to an odd and an even size.
          Image scaled;
          EXPECT_EQ(ImageUtils::resize(dst, scaled, 5, 3), 0);
          EXPECT_EQ(ImageUtils::resize(dst, scaled, 12, 10), 0);
        }
      }
    }
  }
}

TEST(ImageGeometryTest, RotateRefusesOrientationsOutsideOneToEightAndLeavesTheDestination) {
  const Image src = Random(Image::kImageFormat_GRAY, 8, 6);
  // Differs from the source in format, size and orientation, so even a partial write to the
  // destination would show.
  Image dst = Random(Image::kImageFormat_RGBA, 3, 2, 4);
  const std::vector<uint8_t> before = Packed(dst, 0);
  for (int bad : {0, 9, -6}) {
    EXPECT_EQ(ImageUtils::rotate(src, dst, bad), -1) << bad;
  }
  // Only the orientation field of this copy changes; src keeps its own value.
  Image badSource = src;
  badSource.orientation = 0;
  EXPECT_EQ(ImageUtils::rotate(badSource, dst, 1), -1);
  EXPECT_EQ(ImageUtils::rotate(Image(), dst, 1), -1) << "empty source";
  EXPECT_EQ(dst.width, 3);
  EXPECT_EQ(dst.format, Image::kImageFormat_RGBA);
  EXPECT_EQ(dst.orientation, 4);
  EXPECT_EQ(Packed(dst, 0), before);
}

// Orientation 3 is a half turn, which keeps the size, so the destination already fits. Writing
// straight into it would overwrite source pixels that are still to be read.
TEST(ImageGeometryTest, RotateInPlaceAndIntoASharingImageWorkThroughACopy) {
  for (Format f : {Image::kImageFormat_GRAY, Image::kImageFormat_NV12, Image::kImageFormat_I420,
                   Image::kImageFormat_RGB}) {
    SCOPED_TRACE("format " + Name(f));
    const Image original = Random(f, 9, 6);
    Image expected;
    ASSERT_EQ(ImageUtils::rotate(original, expected, 3), 0);

    // clone gives each attempt its own pixels, so the first rotation cannot disturb the second or
    // the reference.
    Image img = original.clone();
    ASSERT_EQ(ImageUtils::rotate(img, img, 3), 0);
    Image sharing = original.clone();
    Image alias = sharing;  // same pixels, another object
    ASSERT_EQ(ImageUtils::rotate(sharing, alias, 3), 0);
    for (size_t p = 0; p < Shapes(original).size(); ++p) {
      EXPECT_EQ(Packed(img, static_cast<int>(p)), Packed(expected, static_cast<int>(p)));
      EXPECT_EQ(Packed(alias, static_cast<int>(p)), Packed(expected, static_cast<int>(p)));
    }
  }
}

// Interleaved chroma wider than one band of the quarter-turn path, with a partial last
// band, and padded strides, odd ones and (for P010) ones that are not whole 4-byte pairs.
struct PairedChromaCase {
  // The chroma plane of these formats holds interleaved pairs, the unit that the quarter turn has
  // to keep whole.
  Format format;
  int width;
  int height;
  int pad;  // bytes added to every default row of source and destination
};

// 262 P010 pixels make 131 pairs of 4 bytes, so a pad of 2 gives a chroma stride of 526, no
// multiple of 4. 517 NV21 pixels make 259 pairs of 2 bytes, and a pad of 5 gives an odd 523.
const PairedChromaCase kPairedChromaCases[] = {
    {Image::kImageFormat_NV12, 300, 38, 0}, {Image::kImageFormat_NV21, 517, 9, 5},
    {Image::kImageFormat_NV12, 35, 261, 3}, {Image::kImageFormat_P010, 262, 10, 2},
    {Image::kImageFormat_P010, 263, 7, 12}, {Image::kImageFormat_P010, 9, 270, 0},
};

// A `w` x `h` image of format `f` whose rows are `pad` bytes longer than they need, every
// byte set to 0xEE.
Image Padded(Format f, int w, int h, int pad, int orientation) {
  const auto shapes = Shapes(f, w, h);
  // Planes that the format lacks keep a stride of 0.
  int strides[3] = {0, 0, 0};
  for (size_t p = 0; p < shapes.size(); ++p) strides[p] = shapes[p].unit * shapes[p].units + pad;
  // Explicit strides replace the default ones, so the padding is exactly what the caller asked
  // for.
  Image img(w, h, f, orientation, strides[0], strides[1], strides[2]);
  for (size_t p = 0; p < shapes.size(); ++p)
    std::memset(Plane(img, static_cast<int>(p)), 0xEE,
                static_cast<size_t>(Stride(img, static_cast<int>(p))) *
                    static_cast<size_t>(shapes[p].rows));
  return img;
}

// Rotates each case into an empty image and into a padded one of the right size. Both must hold
// the same pixels, and the padded one must keep its buffer and its padding.
TEST(ImageGeometryTest, InterleavedChromaTurnsExactlyAcrossBandsAndPaddedRows) {
  ASSERT_GT(std::size(kPairedChromaCases), 0u);
  for (const PairedChromaCase& c : kPairedChromaCases) {
    // One upright and one sideways start; together with the eight targets they give both swapped
    // and unswapped sizes.
    for (int from : {1, 7}) {
      Image src = Padded(c.format, c.width, c.height, c.pad, from);
      // Confirms that the image took the requested stride; otherwise the padding checks would look
      // at the wrong bytes.
      ASSERT_EQ(Stride(src, 1) - Shapes(src)[1].unit * Shapes(src)[1].units, c.pad);
      // Overwrites 0xEE only in the meaningful bytes, so the source padding keeps the marker.
      FillRandom(src, static_cast<uint32_t>(c.width + from));
      for (int to = 1; to <= 8; ++to) {
        SCOPED_TRACE("format " + Name(c.format) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " pad " + std::to_string(c.pad) + " from " +
                     std::to_string(from) + " to " + std::to_string(to));
        const bool swapped = (from >= 5) != (to >= 5);
        const int outW = swapped ? c.height : c.width;
        const int outH = swapped ? c.width : c.height;
        Image made;
        ASSERT_EQ(ImageUtils::rotate(src, made, to), 0);
        // A fitting destination with padded rows is written in place, its padding untouched.
        Image kept = Padded(c.format, outW, outH, c.pad, 1);
        const unsigned char* keptPlane = kept.plane1;
        ASSERT_EQ(ImageUtils::rotate(src, kept, to), 0);
        // An unchanged pointer shows that the result was written into the existing plane and not
        // into a new one.
        EXPECT_EQ(kept.plane1, keptPlane);
        const auto shapes = Shapes(kept);
        for (size_t p = 0; p < shapes.size(); ++p) {
          const std::vector<uint8_t> expected = ExpectedTurn(src, static_cast<int>(p), to);
          EXPECT_EQ(Packed(made, static_cast<int>(p)), expected) << "plane " << p;
          EXPECT_EQ(Packed(kept, static_cast<int>(p)), expected) << "plane " << p;
          const int used = shapes[p].unit * shapes[p].units;
          // Counts bytes that lost their 0xEE marker, over the bytes between the used part of each
          // row and its stride.
          int touched = 0;
          for (int y = 0; y < shapes[p].rows; ++y)
            for (int b = used; b < used + c.pad; ++b)
              touched += At(kept, static_cast<int>(p), 0, y)[b] != 0xEE;
          EXPECT_EQ(touched, 0) << "padding bytes written in plane " << p;
        }
      }
    }
  }
}

// A 6 x 4 source turned to orientation 8 is 4 x 6, exactly the size of the destination, so no new
// buffer is needed.
TEST(ImageGeometryTest, RotateReusesAFittingDestinationIncludingCallerMemory) {
  const Image src = Random(Image::kImageFormat_GRAY, 6, 4);
  // A 4 x 6 destination over caller memory with a padded stride.
  std::vector<uint8_t> memory(10 * 6, 0xEE);
  // The image uses the vector's memory directly, so memory must outlive dst. With a stride of 10,
  // columns 4 to 9 of each row are padding.
  Image dst = Image::create_gray(4, 6, memory.data(), 1, 10);
  ASSERT_EQ(ImageUtils::rotate(src, dst, 8), 0);
  EXPECT_EQ(dst.plane0, memory.data());
  EXPECT_EQ(dst.stride0, 10);
  EXPECT_EQ(dst.orientation, 8);
  EXPECT_EQ(Packed(dst, 0), ExpectedTurn(src, 0, 8));
  for (int y = 0; y < 6; ++y)
    for (int x = 4; x < 10; ++x) EXPECT_EQ(memory[static_cast<size_t>(y * 10 + x)], 0xEE);
}

// A YUY2 group holds two side-by-side pixels with shared chroma, and a quarter turn would put them
// on top of each other. The result is therefore planar, with the same horizontal chroma halving.
TEST(ImageGeometryTest, RotateAndResizeOfYuy2GiveI422) {
  // Y0 = Y1 = 60, U = 100, V = 200 everywhere.
  const Image yuy2 = Uniform(Image::kImageFormat_YUY2, 10, 6, {{60, 100, 60, 200}});
  // One value per plane: luma, U, V. Interpolating equal values changes nothing, so the
  // comparisons below use no tolerance.
  const Samples i422 = {{60}, {100}, {200}};

  Image turned;
  ASSERT_EQ(ImageUtils::rotate(yuy2, turned, 6), 0);
  EXPECT_EQ(turned.format, Image::kImageFormat_I422);
  EXPECT_EQ(turned.width, 6);
  EXPECT_EQ(turned.height, 10);
  EXPECT_EQ(turned.orientation, 6);
  EXPECT_EQ(CheckUniform(turned, i422), "");

  Image resized;
  ASSERT_EQ(ImageUtils::resize(yuy2, resized, 20, 9), 0);
  EXPECT_EQ(resized.format, Image::kImageFormat_I422);
  EXPECT_EQ(resized.width, 20);
  EXPECT_EQ(resized.height, 9);
  EXPECT_EQ(CheckUniform(resized, i422), "");
}

TEST(ImageGeometryTest, RotateOfI422TurnsLumaAndKeepsEachChromaPlane) {
  Image src = Uniform(Image::kImageFormat_I422, 10, 6, {{0}, {90}, {170}});
  // This also puts noise into the chroma planes, so the loop below resets them: 10 pixels wide
  // means 5 chroma bytes in each of the 6 rows.
  FillRandom(src, 3);
  // Random luma, uniform chroma (the chroma planes are resampled when they turn).
  for (int p = 1; p <= 2; ++p)
    for (int y = 0; y < 6; ++y) std::memset(At(src, p, 0, y), p == 1 ? 90 : 170, 5);
  for (int to : {3, 6, 8}) {
    SCOPED_TRACE("to " + std::to_string(to));
    Image dst;
    ASSERT_EQ(ImageUtils::rotate(src, dst, to), 0);
    EXPECT_EQ(dst.format, Image::kImageFormat_I422);
    // Luma has full resolution and must turn exactly, while chroma is checked only as a constant.
    EXPECT_EQ(Packed(dst, 0), ExpectedTurn(src, 0, to));
    const auto shapes = Shapes(dst);
    for (int p = 1; p <= 2; ++p)
      EXPECT_EQ(Packed(dst, p),
                std::vector<uint8_t>(static_cast<size_t>(shapes[p].units * shapes[p].rows),
                                     p == 1 ? 90 : 170));
  }
}

// The luma of a YUY2 image as a GRAY image (Y0 and Y1 of each 4-byte group).
Image LumaOfYuy2(const Image& yuy2) {
  // Pixel x lies in group x / 2, at byte 0 if even and byte 2 if odd: pixel 5 is byte 2 of group
  // 2. With 7 columns the second luma byte of the last group belongs to no pixel.
  Image gray(yuy2.width, yuy2.height, Image::kImageFormat_GRAY, yuy2.orientation);
  for (int y = 0; y < yuy2.height; ++y)
    for (int x = 0; x < yuy2.width; ++x) *At(gray, 0, x, y) = At(yuy2, 0, x / 2, y)[(x % 2) * 2];
  return gray;
}

// The orientation f that a pure vertical flip (transform 4) takes `from` to: turning from
// there to `to` needs no flip, so routing through it splits a flip + quarter turn in two.
int PureFlipOf(int from) {
  // Tries all eight orientations. The 0 returned when none fits is an orientation that rotate
  // refuses, so a caller's assertion would fail.
  for (int f = 1; f <= 8; ++f)
    if (LVCore::OrientationTransition(from, f) == 4) return f;
  return 0;
}

// Luma is compared exactly for every pair. Chroma is compared exactly when width and height keep
// their places, and with a two-step rotation when a flip comes before the quarter turn. Plain
// quarter turns get no chroma check here; the smooth-field test below covers them for I422.
TEST(ImageGeometryTest, I422AndYuy2ReachEveryOrientationWithTheirLumaInPlace) {
  // Quarter turns resample 4:2:2 chroma; flips and half turns move it sample for sample.
  for (Format f : {Image::kImageFormat_I422, Image::kImageFormat_YUY2}) {
    for (const auto& size : kTurnSizes) {
      const int w = size.first, h = size.second;
      for (int from = 1; from <= 8; ++from) {
        const Image src = Random(f, w, h, from, static_cast<uint32_t>(from) + 20);
        // The planar form of the source, needed because results are I422 for both formats and
        // chroma can be compared only plane by plane.
        Image planar;
        if (f == Image::kImageFormat_YUY2) {
          ASSERT_EQ(ImageUtils::convertToI422(src, planar), 0);
        } else {
          planar = src;
        }
        // Stays empty for I422, whose plane 0 can be passed to ExpectedTurn directly.
        const Image luma = f == Image::kImageFormat_YUY2 ? LumaOfYuy2(src) : Image();
        for (int to = 1; to <= 8; ++to) {
          SCOPED_TRACE("format " + Name(f) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       " from " + std::to_string(from) + " to " + std::to_string(to));
          Image dst;
          ASSERT_EQ(ImageUtils::rotate(src, dst, to), 0);
          const bool swapped = (from >= 5) != (to >= 5);
          EXPECT_EQ(dst.format, Image::kImageFormat_I422);
          EXPECT_EQ(dst.width, swapped ? h : w);
          EXPECT_EQ(dst.height, swapped ? w : h);
          EXPECT_EQ(dst.orientation, to);
          EXPECT_EQ(Packed(dst, 0), f == Image::kImageFormat_YUY2 ? ExpectedTurn(luma, 0, to)
                                                                   : ExpectedTurn(src, 0, to));
          LVCore::OrientationTransform transform{};
          // Asks the library's own table how it splits this transition; bFlipFirst then selects
          // the comparison below.
          ASSERT_TRUE(LVCore::GetOrientationTransform(LVCore::OrientationTransition(from, to),
                                                      transform));
          // Without a swap no resampling takes place, so each chroma sample must arrive unchanged.
          if (!swapped) {
            for (int p = 1; p <= 2; ++p)
              EXPECT_EQ(Packed(dst, p), ExpectedTurn(planar, p, to)) << "plane " << p;
          } else if (transform.bFlipFirst) {
            // Flip first, then the quarter turn: the same as the two steps one at a time.
            Image flipped;
            Image twoSteps;
            // The first step moves chroma sample for sample, and the second is a turn without a
            // flip. Their combined result therefore has to match the single call on all three
            // planes.
            ASSERT_EQ(ImageUtils::rotate(planar, flipped, PureFlipOf(from)), 0);
            ASSERT_EQ(ImageUtils::rotate(flipped, twoSteps, to), 0);
            for (int p = 0; p <= 2; ++p) EXPECT_EQ(Packed(dst, p), Packed(twoSteps, p)) << p;
          }
          Image scaled;
          EXPECT_EQ(ImageUtils::resize(dst, scaled, 5, 3), 0);
          EXPECT_EQ(ImageUtils::resize(src, scaled, 12, 10), 0);
          EXPECT_EQ(scaled.format, Image::kImageFormat_I422);
        }
      }
    }
  }
}

TEST(ImageGeometryTest, I422ChromaTurnsWithTheLumaItBelongsTo) {
  // Chroma from a smooth field over upright luma positions: after any turn each chroma
  // sample still holds about the field's value where its two luma pixels now come from.
  const int w = 16, h = 12;
  // Different slopes in x and y make a swapped axis or a missed flip change the values.
  auto field = [](double x, double y) { return 60.0 + 3.0 * x + 5.0 * y; };
  // The upright position of the stored point (sx, sy) of orientation k (the inverse of
  // StoredPosition, over continuous coordinates).
  auto upright = [](int k, double sx, double sy, int wu, int hu) -> std::pair<double, double> {
    // For k = 6 and an upright width of 16, stored point (0, 0) gives (15, 0), the upper right
    // corner.
    switch (k) {
      case 1: return {sx, sy};
      case 2: return {wu - 1 - sx, sy};
      case 3: return {wu - 1 - sx, hu - 1 - sy};
      case 4: return {sx, hu - 1 - sy};
      case 5: return {sy, sx};
      case 6: return {wu - 1 - sy, sx};
      case 7: return {wu - 1 - sy, hu - 1 - sx};
      default: return {sy, hu - 1 - sx};
    }
  };
  int checked = 0;
  for (int from = 1; from <= 8; ++from) {
    // The upright picture is 16 x 12 in every round; orientations from 5 up store it as 12 x 16.
    const int sw = from >= 5 ? h : w, sh = from >= 5 ? w : h;
    Image src = Random(Image::kImageFormat_I422, sw, sh, from);
    for (int p = 1; p <= 2; ++p)
      for (int y = 0; y < sh; ++y)
        for (int k = 0; k < sw / 2; ++k) {
          // Chroma sample k covers luma columns 2k and 2k + 1, so its centre lies at 2k + 0.5;
          // sample 3 sits at 6.5. Rows are not halved in 4:2:2.
          const auto u = upright(from, 2 * k + 0.5, y, w, h);
          *At(src, p, k, y) = static_cast<uint8_t>(std::lround(field(u.first, u.second)));
        }
    for (int to = 1; to <= 8; ++to) {
      SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
      Image dst;
      ASSERT_EQ(ImageUtils::rotate(src, dst, to), 0);
      double worst = 0.0;
      for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < dst.height; ++y)
          for (int k = 0; k < dst.width / 2; ++k) {
            // The same centre rule applied to the result: the field is evaluated where this
            // sample's two pixels now come from.
            const auto u = upright(to, 2 * k + 0.5, y, w, h);
            worst = std::max(worst, std::fabs(*At(dst, p, k, y) - field(u.first, u.second)));
            ++checked;
          }
      // A wrong flip or turn misses by tens of levels; resampling costs at most a sample.
      EXPECT_LE(worst, 4.0);
    }
  }
  // 64 pairs, two planes and 96 samples each, since 8 x 12 and 6 x 16 are both 96. This makes sure
  // that no pair was skipped.
  EXPECT_EQ(checked, 64 * 2 * w * h / 2);
}

// Both calls must fail and log one line each, naming the format.
TEST(ImageGeometryTest, TenBitPackedFormatsAreRefusedByRotateAndResize) {
  for (Format f : {Image::kImageFormat_BGR10A2, Image::kImageFormat_RGB10A2}) {
    const std::string name = f == Image::kImageFormat_BGR10A2 ? "BGR10A2" : "RGB10A2";
    SCOPED_TRACE(name);
    const Image src = Random(f, 8, 4);
    // Created after the source image, so it collects only what the two calls below write.
    lvtest::LogCapture cap;
    Image dst;
    EXPECT_EQ(ImageUtils::resize(src, dst, 4, 2), -1);
    EXPECT_EQ(ImageUtils::rotate(src, dst, 6), -1);
    const auto entries = cap.Entries();
    // Entries come in call order, resize first, which the indexed checks after the loop rely on.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
      EXPECT_EQ(e.priority, 6);
      EXPECT_EQ(e.tag, "LucernovaSDK");
      EXPECT_NE(e.text.find("-"), std::string::npos);
      EXPECT_NE(e.text.find(": not support " + name), std::string::npos) << e.text;
    }
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    EXPECT_EQ(entries[0].text.rfind("resize-", 0), 0u) << entries[0].text;
    EXPECT_EQ(entries[1].text.rfind("rotate-", 0), 0u) << entries[1].text;
  }
}

// ---- resize -------------------------------------------------------------------------

struct UniformCase {
  // A format together with one sample per plane, in the layout that Uniform and CheckUniform take.
  Format format;
  Samples samples;
};

// The bytes within a sample differ, and so do the planes, so swapped channels or swapped U and V
// show. That is why NV12 and NV21, and likewise I420 and YV12, list the same two chroma values in
// opposite order.
const UniformCase kUniformCases[] = {
    {Image::kImageFormat_GRAY, {{50}}},
    {Image::kImageFormat_RGBA, {{10, 20, 30, 40}}},
    {Image::kImageFormat_BGRA, {{40, 30, 20, 10}}},
    {Image::kImageFormat_RGB, {{10, 20, 30}}},
    {Image::kImageFormat_BGR, {{30, 20, 10}}},
    {Image::kImageFormat_NV12, {{50}, {100, 200}}},
    {Image::kImageFormat_NV21, {{50}, {200, 100}}},
    {Image::kImageFormat_I420, {{50}, {100}, {200}}},
    {Image::kImageFormat_YV12, {{50}, {200}, {100}}},
    {Image::kImageFormat_I422, {{50}, {100}, {200}}},
    // Little-endian 16-bit samples 0x5040, then the pair 0x8000, 0x20C0.
    {Image::kImageFormat_P010, {{0x40, 0x50}, {0x00, 0x80, 0xC0, 0x20}}},
};

// Resampling a constant gives the same constant, so errors here come from mixed-up planes, strides
// or channels. The targets cover odd sizes, enlarging, and shrinking down to 3 x 2.
TEST(ImageGeometryTest, ResizeKeepsEveryPlaneOfAUniformImageInItsFormat) {
  for (const UniformCase& c : kUniformCases) {
    for (const auto& size : {std::pair<int, int>{13, 9}, {64, 48}, {3, 2}}) {
      SCOPED_TRACE("format " + Name(c.format) + " to " + std::to_string(size.first) + "x" +
                   std::to_string(size.second));
      // Orientation 3 is set so that a result falling back to the default of 1 would fail.
      const Image src = Uniform(c.format, 22, 14, c.samples, 3);
      Image dst;
      ASSERT_EQ(ImageUtils::resize(src, dst, size.first, size.second), 0);
      EXPECT_EQ(dst.format, c.format);
      EXPECT_EQ(dst.width, size.first);
      EXPECT_EQ(dst.height, size.second);
      EXPECT_EQ(dst.orientation, 3);
      // libyuv's SIMD column filters for ARGB and UV pairs lose up to 2 levels.
      EXPECT_EQ(CheckUniform(dst, c.samples, 2), "");
    }
  }
}

// Unchanged dimensions must give an exact copy with no filtering loss, hence random pixels and a
// byte comparison.
TEST(ImageGeometryTest, ResizeToTheSameSizeCopiesPaddedRowsExactly) {
  for (const UniformCase& c : kUniformCases) {
    SCOPED_TRACE("format " + Name(c.format));
    // Strides larger than the defaults, so a stride mix-up shows.
    Image src(15, 9, c.format, 1, 96, 64, 64);
    FillRandom(src, 11);
    Image dst;
    ASSERT_EQ(ImageUtils::resize(src, dst, 15, 9), 0);
    for (size_t p = 0; p < Shapes(src).size(); ++p)
      EXPECT_EQ(Packed(dst, static_cast<int>(p)), Packed(src, static_cast<int>(p))) << p;
  }
}

TEST(ImageGeometryTest, ResizeInterpolatesARampLinearly) {
  // A horizontal ramp 0, 4, 8, ... doubled in width stays a ramp of slope 2.
  for (Format f : {Image::kImageFormat_GRAY, Image::kImageFormat_RGB}) {
    SCOPED_TRACE("format " + Name(f));
    Image src(32, 4, f, 1);
    const int bpp = Shapes(src)[0].unit;
    // Every channel of a pixel gets the same value. The largest is 4 x 31 = 124, so the ramp does
    // not wrap.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) std::memset(At(src, 0, x, y), 4 * x, static_cast<size_t>(bpp));
    Image dst;
    ASSERT_EQ(ImageUtils::resize(src, dst, 64, 8), 0);
    for (int y = 0; y < 8; ++y) {
      // Two columns at each side are left out, since the ramp has no further source pixels to
      // interpolate with there.
      for (int x = 2; x < 62; ++x) {
        for (int b = 0; b < bpp; ++b) {
          // Output column 10 reads source position 10.5 / 2 - 0.5 = 4.75, where the ramp has 4.75
          // x 4 = 19, which is 2 x 10 - 1.
          const double expected = 2.0 * x - 1.0;  // pixel centres: (x + 0.5) / 2 - 0.5
          EXPECT_NEAR(At(dst, 0, x, y)[b], expected, 2.0) << x << "," << y;
        }
      }
    }
  }
}

// P010 chroma at exactly half size: each sample the 2 x 2 mean rounded half to even, the
// bytes OpenCV's bilinear resize gives there; other sizes are OpenCV's result as they stand.
// Full 16-bit samples, padded rows and pair counts off the 4-pair blocks are included.
TEST(ImageGeometryTest, ResizeOfP010ChromaMatchesOpenCVsBilinearResize) {
  // In the first three cases the chroma is exactly halved, as from 20 x 12 to 10 x 6. In the
  // others it is not: 30 x 10 to 15 x 5 takes the chroma from 15 x 5 to 8 x 3.
  const struct {
    int w, h, outW, outH;
  } cases[] = {{40, 24, 20, 12}, {44, 28, 22, 14}, {28, 12, 14, 6},
               {30, 10, 15, 5},  {42, 26, 21, 13}, {36, 20, 13, 7}};
  int compared = 0;
  std::mt19937 rng(71);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.outW) +
                 "x" + std::to_string(c.outH));
    // Luma takes 2 bytes per pixel and chroma 4 per pair; the added 32 and 24 bytes are padding.
    Image src(c.w, c.h, Image::kImageFormat_P010, 1, 2 * c.w + 32, 4 * HalfUp(c.w) + 24, 0);
    FillRandom(src, rng());
    Image dst;
    ASSERT_EQ(ImageUtils::resize(src, dst, c.outW, c.outH), 0);
    // A view onto the chroma plane without a copy: two 16-bit channels per pair, with the row step
    // in bytes. src must stay alive while it is used.
    const cv::Mat in(HalfUp(c.h), HalfUp(c.w), CV_16UC2, src.plane1,
                     static_cast<size_t>(src.stride1));
    cv::Mat expected;
    cv::resize(in, expected, cv::Size(HalfUp(c.outW), HalfUp(c.outH)), 0, 0, cv::INTER_LINEAR);
    for (int y = 0; y < expected.rows; ++y) {
      // Compared row by row, because the two results may have different strides.
      ASSERT_EQ(0, std::memcmp(expected.ptr(y), dst.plane1 + static_cast<size_t>(y) * dst.stride1,
                               4 * static_cast<size_t>(expected.cols)))
          << "chroma row " << y;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// The new size needs another buffer in the same object, so the source pixels must remain readable
// until the last row has been scaled.
TEST(ImageGeometryTest, ResizeOfAnImageIntoItselfReadsTheOriginalPixels) {
  for (const UniformCase& c : kUniformCases) {
    SCOPED_TRACE("format " + Name(c.format));
    Image img = Uniform(c.format, 20, 12, c.samples);
    ASSERT_EQ(ImageUtils::resize(img, img, 9, 5), 0);
    EXPECT_EQ(img.width, 9);
    EXPECT_EQ(CheckUniform(img, c.samples, 2), "");
  }
}

// Covers zero and negative sizes, an empty source and a missing plane. An unchanged pointer, width
// and content show that the refusal came before the destination was prepared.
TEST(ImageGeometryTest, ResizeRefusesBadSizesAndEmptySourcesWithoutTouchingTheDestination) {
  const Image src = Random(Image::kImageFormat_GRAY, 8, 8);
  Image dst = Random(Image::kImageFormat_GRAY, 4, 4);
  const unsigned char* plane = dst.plane0;
  const std::vector<uint8_t> before = Packed(dst, 0);
  for (const auto& size : {std::pair<int, int>{0, 4}, {4, 0}, {-3, 4}, {4, -1}})
    EXPECT_EQ(ImageUtils::resize(src, dst, size.first, size.second), -1);
  EXPECT_EQ(ImageUtils::resize(Image(), dst, 4, 4), -1);
  // Describes itself as NV12 but has no chroma plane, so a resize that looked only at luma would
  // go on and read through null.
  Image noChroma = Image::create_nv12(8, 8, src.plane0, nullptr, 1, 16, 16);
  EXPECT_EQ(ImageUtils::resize(noChroma, dst, 4, 4), -1);
  EXPECT_EQ(dst.plane0, plane);
  EXPECT_EQ(dst.width, 4);
  EXPECT_EQ(Packed(dst, 0), before);
}

// ---- warps --------------------------------------------------------------------------

const float kIdentity[6] = {1, 0, 0, 0, 1, 0};

// The identity matrix leaves the source in the upper left corner. Outside it luma is 0 and chroma
// 128, which is neutral black; chroma 0 would give a strong colour tint.
TEST(ImageGeometryTest, WarpOfNv12IntoALargerImageFillsLumaZeroAndChroma128) {
  const Image src = Random(Image::kImageFormat_NV12, 16, 10);
  Image dst;
  ASSERT_EQ(ImageUtils::warpAffine(src, dst, 24, 16, kIdentity), 0);
  EXPECT_EQ(dst.format, Image::kImageFormat_NV12);
  EXPECT_EQ(dst.width, 24);
  EXPECT_EQ(dst.height, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      EXPECT_EQ(*At(dst, 0, x, y), (x < 16 && y < 10) ? *At(src, 0, x, y) : 0) << x << "," << y;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      // The 16 x 10 luma area corresponds to 8 x 5 chroma pairs.
      const bool inside = x < 8 && y < 5;
      for (int b = 0; b < 2; ++b)
        EXPECT_EQ(At(dst, 1, x, y)[b], inside ? At(src, 1, x, y)[b] : 128) << x << "," << y;
    }
  }
}

// A shift by (4, 2) luma pixels moves chroma by (2, 1) samples; fills as the border says.
void ExpectShifted(const Image& src, const Image& dst) {
  // Expects src and dst to have the same format and size. The assertion ends only this helper, so
  // a caller carries on after a mismatch.
  const auto shapes = Shapes(src);
  for (size_t p = 0; p < shapes.size(); ++p) {
    const int dx = p == 0 ? 4 : 2, dy = p == 0 ? 2 : 1;
    const int fill = p == 0 ? 0 : 128;
    for (int y = 0; y < shapes[p].rows; ++y) {
      for (int x = 0; x < shapes[p].units; ++x) {
        const bool inside = x >= dx && y >= dy;
        for (int b = 0; b < shapes[p].unit; ++b) {
          // The matrix moves source pixels to the right and down, so output (x, y) is compared
          // with source (x - dx, y - dy).
          const int expected = inside ? At(src, static_cast<int>(p), x - dx, y - dy)[b] : fill;
          ASSERT_EQ(At(dst, static_cast<int>(p), x, y)[b], expected)
              << "plane " << p << " at " << x << "," << y;
        }
      }
    }
  }
}

// Both matrices describe the same whole-pixel shift, so no blending occurs and the two results can
// be checked byte for byte by one helper.
TEST(ImageGeometryTest, AffineAndPerspectiveShiftsMoveEveryPlane) {
  const float affine[6] = {1, 0, 4, 0, 1, 2};
  const float perspective[9] = {1, 0, 4, 0, 1, 2, 0, 0, 1};
  for (Format f : {Image::kImageFormat_GRAY, Image::kImageFormat_RGBA, Image::kImageFormat_BGRA,
                   Image::kImageFormat_RGB, Image::kImageFormat_BGR, Image::kImageFormat_NV12,
                   Image::kImageFormat_NV21, Image::kImageFormat_I420}) {
    SCOPED_TRACE("format " + Name(f));
    const Image src = Random(f, 20, 12, 5);
    Image a;
    Image b;
    ASSERT_EQ(ImageUtils::warpAffine(src, a, 20, 12, affine), 0);
    ASSERT_EQ(ImageUtils::warpPerspective(src, b, 20, 12, perspective), 0);
    EXPECT_EQ(a.orientation, 5);
    EXPECT_EQ(b.format, f);
    ExpectShifted(src, a);
    ExpectShifted(src, b);
  }
}

// Solves the 3 x 3 system, giving the source point that the map sends to (x, y).
std::pair<double, double> InverseMap(const float* m, double x, double y) {
  // The nine values are taken row by row. The determinant must not be zero, as the inverse divides
  // by it.
  double a[3][3];
  for (int i = 0; i < 9; ++i) a[i / 3][i % 3] = m[i];
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  double inv[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Taking the other rows and columns in cyclic order puts the cofactor signs in place without
      // a separate sign factor. Deriving the rows from c and the columns from r transposes the
      // matrix at the same time.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  }
  // The homogeneous coordinate, by which both results are divided. For a plain shift by (4, 2) it
  // is 1, and (10, 7) comes back as (6, 5).
  const double w = inv[2][0] * x + inv[2][1] * y + inv[2][2];
  return {(inv[0][0] * x + inv[0][1] * y + inv[0][2]) / w,
          (inv[1][0] * x + inv[1][1] * y + inv[1][2]) / w};
}

TEST(ImageGeometryTest, PerspectiveWarpOfI420KeepsChromaOnItsLuma) {
  // Linear fields over luma coordinates: a bilinear warp reproduces them closely, so each
  // output sample is compared with the field at the point the map brings there.
  const int w = 64, h = 64;
  // All three fields stay within a byte: luma reaches 10 + 63 + 126 = 199, U at most 133, and V
  // falls no lower than 107.
  auto lumaField = [](double x, double y) { return 10.0 + x + 2.0 * y; };
  auto uField = [](double x, double y) { return 40.0 + 1.5 * x + 0.0 * y; };
  auto vField = [](double x, double y) { return 200.0 - 1.5 * y + 0.0 * x; };
  Image src(w, h, Image::kImageFormat_I420, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      *At(src, 0, x, y) = static_cast<uint8_t>(std::lround(lumaField(x, y)));
  // Chroma sample (x, y) takes the field at luma point (2x, 2y), the same placement that the
  // chroma comparison below uses.
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      *At(src, 1, x, y) = static_cast<uint8_t>(std::lround(uField(2 * x, 2 * y)));
      *At(src, 2, x, y) = static_cast<uint8_t>(std::lround(vField(2 * x, 2 * y)));
    }
  }
  // A strong projective term: the chroma map must follow it, not only the translation.
  const float m[9] = {0.9f, 0.05f, 3.0f, -0.04f, 0.95f, 2.0f, 0.004f, 0.003f, 1.0f};
  Image dst;
  ASSERT_EQ(ImageUtils::warpPerspective(src, dst, w, h, m), 0);
  int checked[3] = {0, 0, 0};
  for (int p = 0; p < 3; ++p) {
    const int step = p == 0 ? 1 : 2;
    for (int y = 0; y < h / step; ++y) {
      for (int x = 0; x < w / step; ++x) {
        // Output chroma is placed at even luma points as well, so chroma (5, 3) is looked up at
        // (10, 6).
        const auto q = InverseMap(m, step * x, step * y);
        // Points close to the edge are skipped, since bilinear filtering there can mix in the
        // border fill, which the fields do not describe.
        if (q.first < 2 || q.second < 2 || q.first > w - 4 || q.second > h - 4) continue;
        const double expected = p == 0   ? lumaField(q.first, q.second)
                                : p == 1 ? uField(q.first, q.second)
                                         : vField(q.first, q.second);
        EXPECT_NEAR(*At(dst, p, x, y), expected, 2.5) << "plane " << p << " at " << x << "," << y;
        ++checked[p];
      }
    }
  }
  // Each chroma plane has 32 x 32 = 1,024 samples. The lower limit keeps the test from passing
  // with nearly all points skipped.
  EXPECT_GT(checked[1], 300);
  EXPECT_GT(checked[2], 300);
}

TEST(ImageGeometryTest, WarpsRefuseANullMatrixAndLeaveTheDestinationUntouched) {
  const Image src = Random(Image::kImageFormat_GRAY, 8, 8);
  // Unlike the source and the requested sizes in format, size and orientation, so preparing the
  // destination too early would be noticed.
  Image dst = Random(Image::kImageFormat_RGBA, 5, 3, 2);
  const unsigned char* plane = dst.plane0;
  const std::vector<uint8_t> before = Packed(dst, 0);
  EXPECT_EQ(ImageUtils::warpAffine(src, dst, 16, 16, nullptr), -1);
  EXPECT_EQ(ImageUtils::warpPerspective(src, dst, 16, 16, nullptr), -1);
  EXPECT_EQ(ImageUtils::warpAffineGray(src, 8, 8, dst, 5, 3, nullptr), -1);
  EXPECT_EQ(ImageUtils::warpAffine(Image(), dst, 16, 16, kIdentity), -1);
  EXPECT_EQ(ImageUtils::warpAffine(src, dst, 0, 16, kIdentity), -1);
  EXPECT_EQ(ImageUtils::warpAffine(src, dst, 16, -2, kIdentity), -1);
  EXPECT_EQ(dst.plane0, plane);
  EXPECT_EQ(dst.format, Image::kImageFormat_RGBA);
  EXPECT_EQ(dst.width, 5);
  EXPECT_EQ(dst.orientation, 2);
  EXPECT_EQ(Packed(dst, 0), before);
}

// Both warps must refuse these formats with the same message, which carries the number of the
// format. YV12 is among them although I420, with the same plane sizes, is accepted.
TEST(ImageGeometryTest, WarpsOfOtherFormatsReportThePixelFormat) {
  const float perspective[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (Format f : {Image::kImageFormat_YV12, Image::kImageFormat_I422, Image::kImageFormat_YUY2,
                   Image::kImageFormat_P010, Image::kImageFormat_BGR10A2}) {
    SCOPED_TRACE("format " + Name(f));
    const Image src = Random(f, 8, 6);
    // Starts after the source has been built, so just the two warp messages are counted.
    lvtest::LogCapture cap;
    Image a;
    Image b;
    EXPECT_EQ(ImageUtils::warpAffine(src, a, 8, 6, kIdentity), -1);
    EXPECT_EQ(ImageUtils::warpPerspective(src, b, 8, 6, perspective), -1);
    const std::string message =
        "unsupport warp to image with pixelformat (" + std::to_string(static_cast<int>(f)) + ")";
    const auto entries = cap.Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
      EXPECT_EQ(e.priority, 3) << "debug level";
      EXPECT_EQ(e.text, message);
    }
  }
}

// Size and format stay the same, so the buffer could be reused. With a shift to the right and
// down, a warp without a copy would read pixels it had already overwritten.
TEST(ImageGeometryTest, WarpOfAnImageIntoItselfReadsTheOriginalPixels) {
  const float shift[6] = {1, 0, 4, 0, 1, 2};
  const Image original = Random(Image::kImageFormat_NV21, 20, 12);
  Image img = original.clone();
  ASSERT_EQ(ImageUtils::warpAffine(img, img, 20, 12, shift), 0);
  ExpectShifted(original, img);
}

// ---- warpAffineGray -----------------------------------------------------------------

TEST(ImageGeometryTest, WarpAffineGrayKeepsPixelsOutsideTheMappedArea) {
  // Unlike the other warps, this one takes a frame size before the destination, and it leaves
  // pixels without a source alone instead of filling them.
  const Image src = Random(Image::kImageFormat_GRAY, 16, 12);
  const float shift[6] = {1, 0, 3, 0, 1, 2};
  Image dst;
  ASSERT_EQ(ImageUtils::warpAffineGray(src, 16, 12, dst, 16, 12, shift), 0);
  EXPECT_EQ(dst.format, Image::kImageFormat_GRAY);
  EXPECT_EQ(dst.orientation, 1);
  // A frame of the destination's size leaves the matrix as it is.
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The shift by (3, 2) leaves three columns and two rows without a source; they show the
      // zeros of the new buffer.
      if (x < 3 || y < 2) {
        EXPECT_EQ(*At(dst, 0, x, y), 0) << "fresh destination starts at 0";
      } else if (x < 15 && y < 11) {
        EXPECT_EQ(*At(dst, 0, x, y), *At(src, 0, x - 3, y - 2));
      }
    }
  }

  // A second call into the same destination leaves what lies outside the map alone.
  for (int y = 0; y < 12; ++y) std::memset(At(dst, 0, 0, y), 77, 16);
  // Shifts the other way, so the uncovered part now lies at the right and the bottom. Output (x,
  // y) reads source (x + 5, y + 4).
  const float back[6] = {1, 0, -5, 0, 1, -4};
  ASSERT_EQ(ImageUtils::warpAffineGray(src, 16, 12, dst, 16, 12, back), 0);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The last source row and column have no bilinear neighbour, so they map as
      // outside too.
      if (x >= 10 || y >= 7) {
        // Source column 15 has no right neighbour, so x + 5 must stay below 15, which gives x <
        // 10. Likewise y + 4 < 11 gives y < 7.
        EXPECT_EQ(*At(dst, 0, x, y), 77) << x << "," << y;
      } else {
        EXPECT_EQ(*At(dst, 0, x, y), *At(src, 0, x + 5, y + 4)) << x << "," << y;
      }
    }
  }
}

// The matrix is expressed for the frame and is rescaled by destination size over frame size: 16 /
// 32 = 0.5 turns the factor 2 into 1.
TEST(ImageGeometryTest, WarpAffineGrayScalesAFrameMatrixOntoTheDestination) {
  const Image src = Random(Image::kImageFormat_GRAY, 16, 12);
  // Given for a frame twice the destination's size (the frame size's sign is ignored),
  // a doubling map becomes the identity on the 16 x 12 destination.
  const float doubling[6] = {2, 0, 0, 0, 2, 0};
  for (const auto& frame : {std::pair<int, int>{32, 24}, {-32, 24}, {32, -24}}) {
    Image dst;
    ASSERT_EQ(ImageUtils::warpAffineGray(src, frame.first, frame.second, dst, 16, 12, doubling), 0);
    // Stops one short of the last row and column, which have no bilinear neighbour and so are not
    // written.
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 15; ++x) ASSERT_EQ(*At(dst, 0, x, y), *At(src, 0, x, y)) << x << "," << y;
  }
}

TEST(ImageGeometryTest, WarpAffineGrayReadsPaddedRowsLikePackedOnes) {
  const Image padded = Random(Image::kImageFormat_GRAY, 13, 9);  // stride 16
  // Padding is the point of this test, so it stops if the default stride for 13 columns is not 16.
  ASSERT_EQ(padded.stride0, 16);
  std::vector<uint8_t> packed = Packed(padded, 0);
  // Uses the memory of packed with a stride of 13, so that vector has to outlive the image.
  const Image tight = Image::create_gray(13, 9, packed.data(), 1, 13);
  // Slight scaling, skew and fractional offsets make the warp blend neighbouring pixels and rows,
  // so a wrong stride would change the result.
  const float m[6] = {0.8f, 0.1f, 1.5f, -0.1f, 0.9f, 2.25f};
  Image a;
  Image b;
  ASSERT_EQ(ImageUtils::warpAffineGray(padded, 13, 9, a, 11, 7, m), 0);
  ASSERT_EQ(ImageUtils::warpAffineGray(tight, 13, 9, b, 11, 7, m), 0);
  EXPECT_EQ(Packed(a, 0), Packed(b, 0));
}

TEST(ImageGeometryTest, WarpAffineGrayRefusesBadInputBeforeTouchingTheDestination) {
  const Image gray = Random(Image::kImageFormat_GRAY, 8, 8);
  const Image rgba = Random(Image::kImageFormat_RGBA, 8, 8);
  Image dst = Random(Image::kImageFormat_GRAY, 4, 4);
  const unsigned char* plane = dst.plane0;
  const std::vector<uint8_t> before = Packed(dst, 0);
  struct Case {
    const Image* src;
    int frameW, frameH, w, h;
  };
  // In order: a zero frame width, a zero frame height, a zero and a negative destination size, and
  // a source that is not GRAY. The sizes asked for differ from the 4 x 4 destination, so an early
  // reallocation would show.
  const Case cases[] = {
      {&gray, 0, 8, 6, 6},  {&gray, 8, 0, 6, 6}, {&gray, 8, 8, 0, 6},
      {&gray, 8, 8, 6, -1}, {&rgba, 8, 8, 6, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ImageUtils::warpAffineGray(*c.src, c.frameW, c.frameH, dst, c.w, c.h, kIdentity), -1);
  EXPECT_EQ(ImageUtils::warpAffineGray(Image(), 8, 8, dst, 6, 6, kIdentity), -1);
  EXPECT_EQ(dst.plane0, plane);
  EXPECT_EQ(dst.width, 4);
  EXPECT_EQ(Packed(dst, 0), before);
}

}  // namespace
