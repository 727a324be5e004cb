/*
 * Checks the life of a face lift warp, held as two float grids with one x and one y value for each
 * grid point. The grids are turned to another orientation, compressed and packed into one buffer,
 * read back, scaled to a destination size and at last used to resample an image. The tests compare
 * each step with a plain index formula or with numbers worked out by hand. Generated values and
 * pixels come from fixed seeds, so a failure repeats exactly.
 */
#include <android/log.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/Orientation.h"
#include "render/common/FaceLiftMaps.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

std::vector<uint32_t> Bits(const std::vector<float>& values) {
  std::vector<uint32_t> bits(values.size());
  if (!values.empty()) std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
  return bits;
}

// Deterministic values of every sign and magnitude, with no two alike.
std::vector<float> Values(size_t count, uint32_t seed) {
  std::vector<float> values(count);
  uint32_t state = seed;
  for (size_t i = 0; i < count; ++i) {
    // The unsigned state wraps around at 32 bits, which is well defined. The shift keeps the upper
    // 24 bits, which a float holds exactly; dividing by 2 to the power of 24 gives 0 up to but not
    // including 1, and the last step moves that to the range from -0.1 to 0.1.
    state = state * 1664525u + 1013904223u;
    values[i] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.2f;
  }
  return values;
}

// (row, column) of the source value that lands at (i, j) of the result, for a source of
// R rows and C columns.
using SourceIndex = std::function<std::pair<int, int>(int i, int j, int R, int C)>;

// What one transition code does to a pair of maps. With swapsSize the result has C rows and R
// columns, and the x and y buffers trade places as well. The negate flags belong to the map by its
// role before that trade, so negateX is about the former x map even when it ends up in the y
// buffer.
struct CodeCase {
  int code;
  bool swapsSize;
  bool negateX;
  bool negateY;
  SourceIndex source;
};

// Example for code 6 on 2 rows and 3 columns: the result at (0, 1) comes from row 1, column 3 - 1
// - 0 = 2, the last value of the source.
const std::vector<CodeCase>& CodeCases() {
  static const std::vector<CodeCase> cases = {
      {1, false, false, false, [](int i, int j, int, int) { return std::make_pair(i, j); }},
      {2, false, true, false,
       [](int i, int j, int, int C) { return std::make_pair(i, C - 1 - j); }},
      {3, false, true, true,
       [](int i, int j, int R, int C) { return std::make_pair(R - 1 - i, C - 1 - j); }},
      {4, false, false, true,
       [](int i, int j, int R, int) { return std::make_pair(R - 1 - i, j); }},
      {5, true, false, false, [](int i, int j, int, int) { return std::make_pair(j, i); }},
      {6, true, true, false, [](int i, int j, int, int C) { return std::make_pair(j, C - 1 - i); }},
      {7, true, true, true,
       [](int i, int j, int R, int C) { return std::make_pair(R - 1 - j, C - 1 - i); }},
      {8, true, false, true, [](int i, int j, int R, int) { return std::make_pair(R - 1 - j, i); }},
  };
  return cases;
}

// The result of one code on one map of R x C, by index.
std::vector<float> Reference(const std::vector<float>& map, int R, int C, const CodeCase& code,
                             bool negate) {
  // Walks over the result and asks where each value comes from, so each output cell is written
  // exactly once. The row length differs between the two sides: the source is indexed with C, the
  // result with outColumns.
  const int outRows = code.swapsSize ? C : R;
  const int outColumns = code.swapsSize ? R : C;
  std::vector<float> out(map.size());
  for (int i = 0; i < outRows; ++i) {
    for (int j = 0; j < outColumns; ++j) {
      const auto [r, c] = code.source(i, j, R, C);
      const float value = map[r * C + c];
      out[i * outColumns + j] = negate ? -value : value;
    }
  }
  return out;
}

// Orientations whose transition is `code`.
bool FindTransition(int code, int& from, int& to) {
  // The output parameters are the loop variables themselves, so on success they hold the first
  // pair that fits. When nothing fits both are left at 9, which is no valid orientation.
  for (from = 1; from <= 8; ++from) {
    for (to = 1; to <= 8; ++to) {
      if (LVCore::OrientationTransition(from, to) == code) return true;
    }
  }
  return false;
}

TEST(FaceLiftMapsTest, TransformFromOneToOneOrToABadOrientationChangesNothing) {
  std::vector<float> x = Values(6, 1);
  std::vector<float> y = Values(6, 2);
  const std::vector<float> x0 = x;
  const std::vector<float> y0 = y;
  // The arguments after the maps are the number of values, the two orientations, then columns and
  // rows. Valid orientations run from 1 to 8, so 9 and 0 are refused.
  TransformFaceLiftMaps(x.data(), y.data(), 6, 1, 1, 3, 2);
  TransformFaceLiftMaps(x.data(), y.data(), 6, 1, 9, 3, 2);
  TransformFaceLiftMaps(x.data(), y.data(), 6, 0, 6, 3, 2);
  // Fewer values than the grid holds: nothing is read or written.
  TransformFaceLiftMaps(x.data(), y.data(), 5, 1, 6, 3, 2);
  EXPECT_EQ(x, x0);
  EXPECT_EQ(y, y0);
}

// Mirroring reverses each row of both maps, but it turns only horizontal movement around: the x
// row 1, 2, 3 becomes -3, -2, -1, while the y row 10, 20, 30 becomes 30, 20, 10 with its signs
// kept.
TEST(FaceLiftMapsTest, MirrorNegatesTheXMapOnly) {
  int from = 0;
  int to = 0;
  ASSERT_TRUE(FindTransition(2, from, to));
  std::vector<float> x = {1, 2, 3, 4, 5, 6};
  std::vector<float> y = {10, 20, 30, 40, 50, 60};
  TransformFaceLiftMaps(x.data(), y.data(), 6, from, to, 3, 2);
  EXPECT_EQ(x, (std::vector<float>{-3, -2, -1, -6, -5, -4}));
  EXPECT_EQ(y, (std::vector<float>{30, 20, 10, 60, 50, 40}));
}

TEST(FaceLiftMapsTest, QuarterTurnSwapsTheGridAndTheBuffers) {
  int from = 0;
  int to = 0;
  ASSERT_TRUE(FindTransition(6, from, to));
  // 2 rows x 3 columns.
  std::vector<float> x = {1, 2, 3, 4, 5, 6};
  std::vector<float> y = {10, 20, 30, 40, 50, 60};
  // The first new row is the last old column read downwards, so 30, 60 of the y map goes to the x
  // buffer. The same places of the x map, 3 and 6, go negated to the y buffer. A turn by 90
  // degrees makes vertical movement horizontal, hence the trade of buffers.
  TransformFaceLiftMaps(x.data(), y.data(), 6, from, to, 3, 2);
  // 3 rows x 2 columns, turned counter-clockwise; the former y map in the x buffer.
  EXPECT_EQ(x, (std::vector<float>{30, 60, 20, 50, 10, 40}));
  EXPECT_EQ(y, (std::vector<float>{-3, -6, -2, -5, -1, -4}));
}

TEST(FaceLiftMapsTest, EveryCodeMatchesTheIndexReference) {
  const std::vector<CodeCase>& cases = CodeCases();
  ASSERT_EQ(cases.size(), 8u);
  // Rows and columns differ, so mixing up the two sizes gives a wrong result; on a square grid it
  // could pass unnoticed.
  const int R = 3;
  const int C = 5;
  for (const CodeCase& code : cases) {
    int from = 0;
    int to = 0;
    ASSERT_TRUE(FindTransition(code.code, from, to)) << code.code;
    std::vector<float> x = Values(R * C, 3);
    std::vector<float> y = Values(R * C, 4);
    // Both references are built before the call, because the transform overwrites x and y in
    // place.
    const std::vector<float> rx = Reference(x, R, C, code, code.negateX);
    const std::vector<float> ry = Reference(y, R, C, code, code.negateY);
    TransformFaceLiftMaps(x.data(), y.data(), R * C, from, to, C, R);
    EXPECT_EQ(x, code.swapsSize ? ry : rx) << code.code;
    EXPECT_EQ(y, code.swapsSize ? rx : ry) << code.code;
  }
}

TEST(FaceLiftMapsTest, CompressedMapComesBackBitForBit) {
  // Incompressible values, so the stream spans several 32768-byte chunks.
  std::vector<float> map = Values(30000, 5);
  // Negative zero, NaN and the smallest denormal are values that arithmetic or a float comparison
  // could alter or hide. They have to come back with the same bits.
  map[0] = -0.0f;
  map[1] = std::numeric_limits<float>::quiet_NaN();
  map[2] = std::numeric_limits<float>::denorm_min();
  const std::vector<std::vector<float>> cases = {map, std::vector<float>(7, 0.25f), {}};
  ASSERT_FALSE(cases.empty());
  for (const std::vector<float>& values : cases) {
    std::vector<uint8_t> stream = {0xAB};  // appended to, not replaced
    ASSERT_EQ(CompressFaceLiftMap(values.data(), static_cast<int>(values.size()), stream), 0);
    ASSERT_GT(stream.size(), 1u);
    EXPECT_EQ(stream[0], 0xAB);
    EXPECT_EQ(stream[1], 0x78);  // zlib header
    // The decoder appends just as the compressor does: the 9 stays in front, and the result grows
    // by exactly the number of values. Decoding starts one byte in, past the 0xAB that was there
    // before the stream. The empty map also goes through both calls and adds nothing.
    std::vector<float> decoded = {9.0f};
    ASSERT_EQ(DecompressFaceLiftMap(stream.data() + 1, stream.size() - 1, decoded), 0);
    ASSERT_EQ(decoded.size(), values.size() + 1);
    EXPECT_EQ(decoded[0], 9.0f);
    EXPECT_EQ(Bits(std::vector<float>(decoded.begin() + 1, decoded.end())), Bits(values));
  }
  std::vector<uint8_t> stream;
  EXPECT_EQ(CompressFaceLiftMap(nullptr, 3, stream), -1);
  EXPECT_EQ(CompressFaceLiftMap(map.data(), -1, stream), -1);
}

TEST(FaceLiftMapsTest, TruncatedOrCorruptStreamFailsKeepingWhatWasDecoded) {
  const std::vector<float> map = Values(30000, 6);
  std::vector<uint8_t> stream;
  ASSERT_EQ(CompressFaceLiftMap(map.data(), static_cast<int>(map.size()), stream), 0);

  std::vector<float> decoded;
  // A stream cut in half returns -1 but leaves the values decoded so far, and these are a true
  // prefix of the map. A caller must therefore check the result and not just whether the vector is
  // filled.
  EXPECT_EQ(DecompressFaceLiftMap(stream.data(), stream.size() / 2, decoded), -1);
  ASSERT_GT(decoded.size(), 0u);
  ASSERT_LT(decoded.size(), map.size());
  EXPECT_EQ(Bits(decoded), Bits(std::vector<float>(map.begin(), map.begin() + decoded.size())));

  // The stream complete but its checksum damaged.
  std::vector<uint8_t> damaged = stream;
  // A zlib stream ends with a checksum, so changing the last byte leaves the compressed data
  // intact and only the final comparison fails.
  damaged.back() ^= 0xFF;
  decoded.clear();
  EXPECT_EQ(DecompressFaceLiftMap(damaged.data(), damaged.size(), decoded), -1);

  // The first two bytes of a zlib stream, read as one big-endian number, must be a multiple of 31.
  // Here they give 258, which leaves 10, so decoding stops before any output.
  const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8};
  decoded.clear();
  EXPECT_EQ(DecompressFaceLiftMap(garbage.data(), garbage.size(), decoded), -1);
  EXPECT_TRUE(decoded.empty());
  EXPECT_EQ(DecompressFaceLiftMap(nullptr, 0, decoded), -1);
  EXPECT_TRUE(decoded.empty());
}

TEST(FaceLiftMapsTest, ResizeInterpolatesWithoutRescalingTheValues) {
  const std::vector<float> x = {0.0f, 1.0f};
  const std::vector<float> y = {0.5f, 0.5f};
  // Filled with -1, which no interpolation of the inputs can give, so a cell that was not written
  // shows up.
  std::vector<float> xOut(8, -1.0f);
  std::vector<float> yOut(8, -1.0f);
  // The width doubles, yet the x values still run from 0 to 1 and the constant y stays 0.5:
  // resizing only interpolates, and turning values into destination pixels is left to
  // FaceLiftMapsToDestination. The one source row serves both output rows.
  ASSERT_EQ(ResizeFaceLiftMaps(x.data(), y.data(), 2, 1, xOut.data(), yOut.data(), 4, 2), 0);
  // Pixel centres: the 4 columns sample the 2 at -0.25, 0.25, 0.75 and 1.25, clamped to 0..1.
  const std::vector<float> row = {0.0f, 0.25f, 0.75f, 1.0f};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(xOut[r * 4 + c], row[c]) << r << "," << c;
      EXPECT_FLOAT_EQ(yOut[r * 4 + c], 0.5f);
    }
  }
  EXPECT_EQ(ResizeFaceLiftMaps(x.data(), nullptr, 2, 1, xOut.data(), yOut.data(), 4, 2), -1);
  EXPECT_EQ(ResizeFaceLiftMaps(x.data(), y.data(), 0, 1, xOut.data(), yOut.data(), 4, 2), -1);
}

// A w x h image of `channels` bytes a pixel with rows padded to `stride`.
struct Pixels {
  int width;
  int height;
  int channels;
  int stride;
  std::vector<uint8_t> bytes;

  Pixels(int w, int h, int c, int padding = 0, uint32_t seed = 7)
      : width(w), height(h), channels(c), stride(w * c + padding) {
    // Padding bytes keep the value 0xEE while pixel bytes get generated ones; the inner loop stops
    // at w * c and never reaches the padding.
    bytes.assign(static_cast<size_t>(stride) * h, 0xEE);
    uint32_t state = seed;
    for (int y = 0; y < h; ++y) {
      for (int i = 0; i < w * c; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[y * stride + i] = static_cast<uint8_t>(state >> 24);
      }
    }
  }
  // The image works on the bytes of this object, so results written through it appear in the
  // vector. The object must therefore outlive its view and must not resize the vector meanwhile.
  // Four channels give RGBA, any other number gives gray.
  Image View() {
    return channels == 4 ? Image::create_rgba(width, height, bytes.data(), 1, stride)
                         : Image::create_gray(width, height, bytes.data(), 1, stride);
  }
  uint8_t At(int x, int y, int c) const { return bytes[y * stride + x * channels + c]; }
};

TEST(FaceLiftMapsTest, ZeroOffsetsCopyAndHalfPixelLeftAveragesWithTheLeftNeighbour) {
  const std::vector<int> channelCases = {1, 4};
  ASSERT_FALSE(channelCases.empty());
  for (int channels : channelCases) {
    const int w = 6;
    const int h = 5;
    // The source's rows are padded, the destination's are not: each is read by its own.
    Pixels source(w, h, channels, 3);
    Pixels target(w, h, channels, 0, 99);
    Image src = source.View();
    Image dst = target.View();
    std::vector<float> zero(w * h, 0.0f);
    ASSERT_EQ(ReplaceMpaPix(src, dst, zero.data(), zero.data(), true), 0);
    for (int y = 0; y < h; ++y) {
      for (int i = 0; i < w * channels; ++i) {
        EXPECT_EQ(target.bytes[y * target.stride + i], source.bytes[y * source.stride + i]);
      }
    }

    // An offset of -0.5 samples halfway between a pixel and its left neighbour, with half the
    // weight on each. The result is cut down to an integer: 10 and 13 give 11.
    std::vector<float> left(w * h, -0.5f);
    ASSERT_EQ(ReplaceMpaPix(src, dst, left.data(), zero.data(), true), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < channels; ++c) {
          // In the first column the position is clamped to the pixel itself. The last column and
          // the last row are copied from the source whatever the map says.
          const bool kept = x == 0 || x == w - 1 || y == h - 1;
          const int expected =
              kept ? source.At(x, y, c) : (source.At(x, y, c) + source.At(x - 1, y, c)) / 2;
          EXPECT_EQ(target.At(x, y, c), expected) << channels << ": " << x << "," << y;
        }
      }
    }
  }
}

TEST(FaceLiftMapsTest, BilinearSampleMatchesTheFormulaAndOutsidePositionsAreClamped) {
  const int w = 5;
  const int h = 4;
  Pixels source(w, h, 4);
  Pixels target(w, h, 4, 0, 3);
  Image src = source.View();
  Image dst = target.View();
  // Absolute positions: (1, 1) samples (2.25, 0.5); (2, 1) far right and below; (3, 0) far
  // up and left; (0, 2) not a number; (1, 0) its own position.
  std::vector<float> x(w * h);
  std::vector<float> y(w * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      x[r * w + c] = static_cast<float>(c);
      y[r * w + c] = static_cast<float>(r);
    }
  }
  x[1 * w + 1] = 2.25f;
  y[1 * w + 1] = 0.5f;
  x[1 * w + 2] = 1e9f;
  y[1 * w + 2] = 77.0f;
  x[0 * w + 3] = -40.0f;
  y[0 * w + 3] = -3.0f;
  x[2 * w + 0] = std::numeric_limits<float>::quiet_NaN();
  y[3 * w + 4] = -100.0f;  // last row: copied whatever the map says
  // With false as the last argument the maps hold positions in the source, not offsets. Positions
  // outside are clamped to the nearest edge: (1e9, 77) reads the pixel (4, 3) and (-40, -3) reads
  // (0, 0).
  ASSERT_EQ(ReplaceMpaPix(src, dst, x.data(), y.data(), false), 0);
  for (int c = 0; c < 4; ++c) {
    // For x = 2.25 column 2 weighs 0.75 and column 3 weighs 0.25; y = 0.5 then takes rows 0 and 1
    // in equal parts. The cast drops the fraction and does not round.
    const float top = 0.75f * source.At(2, 0, c) + 0.25f * source.At(3, 0, c);
    const float bottom = 0.75f * source.At(2, 1, c) + 0.25f * source.At(3, 1, c);
    EXPECT_EQ(target.At(1, 1, c), static_cast<int>(top * 0.5f + bottom * 0.5f)) << c;
    EXPECT_EQ(target.At(2, 1, c), source.At(w - 1, h - 1, c));
    EXPECT_EQ(target.At(3, 0, c), source.At(0, 0, c));
    EXPECT_EQ(target.At(0, 2, c), source.At(0, 2, c));
    EXPECT_EQ(target.At(4, 3, c), source.At(4, 3, c));
    EXPECT_EQ(target.At(4, 1, c), source.At(4, 1, c));
  }

  // In place: the samples are read from the image as it was.
  Pixels inPlace = source;
  Image both = inPlace.View();
  std::vector<float> left(w * h, -0.5f);
  std::vector<float> zero(w * h, 0.0f);
  ASSERT_EQ(ReplaceMpaPix(both, both, left.data(), zero.data(), true), 0);
  // The left neighbour of pixel 3 is pixel 2, which the same call rewrites. With 10, 20 and 40 in
  // a row, pixel 2 becomes 15 and pixel 3 must become 30; reading the new pixel 2 would give 27.
  EXPECT_EQ(inPlace.At(3, 1, 0), (source.At(3, 1, 0) + source.At(2, 1, 0)) / 2);
  EXPECT_EQ(inPlace.At(2, 1, 0), (source.At(2, 1, 0) + source.At(1, 1, 0)) / 2);
}

TEST(FaceLiftMapsTest, UnsupportedOrMismatchedImagesAreRefused) {
  Pixels bgraPixels(4, 4, 4);
  Pixels targetPixels(4, 4, 4, 0, 5);
  const std::vector<uint8_t> before = targetPixels.bytes;
  std::vector<float> zero(16, 0.0f);
  Image dst = targetPixels.View();
  {
    Image bgra = Image::create_bgra(4, 4, bgraPixels.bytes.data());
    lvtest::LogCapture log;
    // The sizes and the number of bytes a pixel fit the destination, so the format alone is the
    // reason for the refusal.
    EXPECT_EQ(ReplaceMpaPix(bgra, dst, zero.data(), zero.data(), true), -1);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_ERROR);
    const std::string text = log.Entries()[0].text;
    const std::string tail = "], Only Supported RGBA/Gray Format!";
    EXPECT_EQ(text.rfind("[ReplaceMpaPix][", 0), 0u) << text;
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  // One source differs in width and the other in format; both end in the same message about a
  // mismatch.
  Pixels small(3, 4, 4);
  Pixels gray(4, 4, 1);
  const std::vector<Image> sources = {small.View(), gray.View()};
  ASSERT_FALSE(sources.empty());
  for (const Image& src : sources) {
    lvtest::LogCapture log;
    EXPECT_EQ(ReplaceMpaPix(src, dst, zero.data(), zero.data(), true), -1);
    EXPECT_TRUE(log.Contains("does not match the destination 4x4"));
  }
  Pixels source(4, 4, 4);
  Image src = source.View();
  EXPECT_EQ(ReplaceMpaPix(src, dst, nullptr, zero.data(), true), -1);
  // Every refusal up to here came before the first write, so the destination is still what it was
  // at the start.
  EXPECT_EQ(targetPixels.bytes, before);
  Image empty;
  empty.format = Image::kImageFormat_RGBA;
  Image emptyDst = empty;
  // An image that was given nothing but a format is a success with nothing to do, even with null
  // maps, whereas the real image above is refused for a null map.
  EXPECT_EQ(ReplaceMpaPix(empty, emptyDst, nullptr, nullptr, true), 0);
}

TEST(FaceLiftMapsTest, NearZeroBandsAreReadAsNoOffset) {
  // Each band includes its lower end and excludes its upper end, by signed value. So 9.65e-5 is in
  // and 9.75e-5 is out, but on the negative side -9.75e-5 is in and -9.65e-5 is out. Exact zero is
  // in no band.
  const std::vector<std::pair<float, bool>> cases = {
      {9.65e-5f, true},    {9.7e-5f, true},    {9.75e-5f, false},  {9.6e-5f, false},
      {-9.7e-5f, true},    {-9.75e-5f, true},  {-9.65e-5f, false}, {1.28e-4f, true},
      {1.275e-4f, true},   {1.285e-4f, false}, {-1.28e-4f, true},  {-1.285e-4f, true},
      {-1.275e-4f, false}, {0.0f, false},      {1e-3f, false},
  };
  ASSERT_FALSE(cases.empty());
  for (const auto& [value, none] : cases) EXPECT_EQ(IsFaceLiftNoOffset(value), none) << value;
}

TEST(FaceLiftMapsTest, OffsetModeScalesByTheDestinationSize) {
  std::vector<float> x = {0.1f, -0.2f, 9.7e-5f, 0.0f, 0.5f, 1.28e-4f};
  std::vector<float> y = {0.1f, 9.7e-5f, -0.2f, -1.28e-4f, 0.25f, 0.0f};
  // The grid is 3 x 2 and the destination 6 x 8, so x is multiplied by 6 and y by 8. Values inside
  // the bands become exactly 0 and do not turn into small shifts.
  FaceLiftMapsToDestination(x.data(), y.data(), 3, 2, 6, 8, true);
  EXPECT_EQ(x, (std::vector<float>{0.1f * 6, -0.2f * 6, 0.0f, 0.0f, 0.5f * 6, 0.0f}));
  EXPECT_EQ(y, (std::vector<float>{0.1f * 8, 0.0f, -0.2f * 8, 0.0f, 0.25f * 8, 0.0f}));

  // A destination smaller than the grid keeps the normalised values.
  std::vector<float> kept = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  std::vector<float> keptY = kept;
  // The width 2 is below the 3 columns, and in the next call the height 1 is below the 2 rows. One
  // side that is too small is enough, and both modes then return without a change.
  FaceLiftMapsToDestination(kept.data(), keptY.data(), 3, 2, 2, 8, true);
  FaceLiftMapsToDestination(kept.data(), keptY.data(), 3, 2, 6, 1, false);
  EXPECT_EQ(kept, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
  EXPECT_EQ(keptY, kept);
}

TEST(FaceLiftMapsTest, AbsoluteModeAddsTheGridOfTheDestination) {
  {
    std::vector<float> x = {0.1f, 9.7e-5f, 0.0f, 0.0f, 0.0f, -0.1f};
    std::vector<float> y = {0.0f, 0.5f, 0.0f, -9.7e-5f, 0.0f, 0.0f};
    lvtest::LogCapture log;
    // With equal sizes each value is its offset in pixels plus its own column or row, and no
    // warning is logged. The last x is 2 - 0.1 * 3 = 1.7; the band value in column 1 gives exactly
    // 1.
    FaceLiftMapsToDestination(x.data(), y.data(), 3, 2, 3, 2, false);
    EXPECT_FALSE(log.Contains("Non-offset mode"));
    EXPECT_EQ(x, (std::vector<float>{0.1f * 3, 1.0f, 2.0f, 0.0f, 1.0f, 2.0f + -0.1f * 3}));
    EXPECT_EQ(y, (std::vector<float>{0.0f, 0.5f * 2, 0.0f, 1.0f, 1.0f, 1.0f}));
  }
  // Built at 4 x 4 and brought to 2 x 2: pixel centres 0.5 and 2.5.
  std::vector<float> x(4, 0.0f);
  std::vector<float> y(4, 0.25f);
  lvtest::LogCapture log;
  // Column 1 of 2 lands at (1 + 0.5) * 4 / 2 - 0.5 = 2.5. The y offset 0.25 * 4 = 1 is added to
  // the row centres 0.5 and 2.5, which gives 1.5 and 3.5.
  FaceLiftMapsToDestination(x.data(), y.data(), 2, 2, 4, 4, false);
  EXPECT_TRUE(log.Contains("GetFaceLiftMapping-"));
  EXPECT_TRUE(
      log.Contains(": Non-offset mode: sampling will be biased when resize to dst size. "
                   "2=>4"));
  EXPECT_EQ(log.Entries().at(0).priority, ANDROID_LOG_WARN);
  EXPECT_EQ(x, (std::vector<float>{0.5f, 2.5f, 0.5f, 2.5f}));
  EXPECT_EQ(y, (std::vector<float>{1.5f, 1.5f, 3.5f, 3.5f}));
}

// Reads four bytes with the lowest first; the caller must make sure that at + 3 is inside the
// vector. The top byte is made unsigned before the shift, because a byte of 128 or more moved up
// by 24 bits does not fit a signed int.
int32_t ReadLe(const std::vector<unsigned char>& bytes, size_t at) {
  return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                              static_cast<uint32_t>(bytes[at + 3]) << 24);
}

TEST(FaceLiftMapsTest, PacketNeedsStrictlyMoreRoomAndReadsBack) {
  const std::vector<float> x = Values(12, 8);
  const std::vector<float> y = Values(12, 9);
  std::vector<unsigned char> out(4096, 0);
  // Goes in as the room in the buffer and comes back as the length of the packet: two 4-byte
  // stream lengths, then the x stream and the y stream.
  int size = static_cast<int>(out.size());
  ASSERT_EQ(PackFaceLiftMaps(x.data(), y.data(), 12, out.data(), size), 0);
  const int32_t nX = ReadLe(out, 0);
  const int32_t nY = ReadLe(out, 4);
  EXPECT_GT(nX, 0);
  EXPECT_GT(nY, 0);
  EXPECT_EQ(size, nX + nY + 8);

  std::vector<float> rx;
  std::vector<float> ry;
  ASSERT_EQ(UnpackFaceLiftMaps(out.data(), 4, 3, rx, ry), 0);
  EXPECT_EQ(Bits(rx), Bits(x));
  EXPECT_EQ(Bits(ry), Bits(y));

  const int length = size;
  std::vector<unsigned char> exact(length, 0);
  // Room for exactly the packet is refused: the size comes back as 0 and the buffer is not
  // touched. One byte more is enough, and the size is then the packet length and not the room.
  size = length;
  EXPECT_EQ(PackFaceLiftMaps(x.data(), y.data(), 12, exact.data(), size), -1);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(exact, std::vector<unsigned char>(length, 0));
  size = length + 1;
  std::vector<unsigned char> roomy(length + 1, 0);
  EXPECT_EQ(PackFaceLiftMaps(x.data(), y.data(), 12, roomy.data(), size), 0);
  EXPECT_EQ(size, length);
  // A map that cannot be compressed leaves the size alone.
  size = 77;
  EXPECT_EQ(PackFaceLiftMaps(nullptr, y.data(), 12, roomy.data(), size), -1);
  EXPECT_EQ(size, 77);
}

TEST(FaceLiftMapsTest, PacketStreamsOfTheWrongLengthAreLogged) {
  const std::vector<float> y = Values(6, 10);
  std::vector<uint8_t> yStream;
  ASSERT_EQ(CompressFaceLiftMap(y.data(), 4, yStream), 0);  // two values short
  std::vector<unsigned char> packet(8, 0);
  const int32_t nY = static_cast<int32_t>(yStream.size());
  // Writes the y stream length with the lowest byte first, at offset 4. The x length before it
  // stays 0, so this packet has no x stream at all.
  for (int i = 0; i < 4; ++i) packet[4 + i] = static_cast<unsigned char>(nY >> (8 * i));
  packet.insert(packet.end(), yStream.begin(), yStream.end());

  std::vector<float> rx;
  std::vector<float> ry;
  lvtest::LogCapture log;
  // A stream that is missing or too short is not an error for the caller: the result is 0, and
  // each map is filled up with zeros to the 6 values of the grid.
  ASSERT_EQ(UnpackFaceLiftMaps(packet.data(), 3, 2, rx, ry), 0);
  EXPECT_EQ(rx, std::vector<float>(6, 0.0f));
  EXPECT_EQ(ry, (std::vector<float>{y[0], y[1], y[2], y[3], 0.0f, 0.0f}));
  int mismatches = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    // Other messages may stand between the expected ones, so only lines with this prefix are
    // counted. There is one for each map: 0 values for x and 4 for y, against 6.
    if (e.text.rfind("RunFaceLiftImage ", 0) != 0) continue;
    ++mismatches;
    EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
    const std::string tail = e.text.substr(e.text.find(':'));
    EXPECT_TRUE(tail == ": 3*2=6 == 0" || tail == ": 3*2=6 == 4") << e.text;
  }
  EXPECT_EQ(mismatches, 2);

  // A negative stream length is refused before anything is read behind the header.
  std::vector<unsigned char> negative = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  lvtest::LogCapture refused;
  EXPECT_EQ(UnpackFaceLiftMaps(negative.data(), 3, 2, rx, ry), -1);
  EXPECT_TRUE(refused.Contains(": 3*2=6 == 0"));
  EXPECT_EQ(UnpackFaceLiftMaps(nullptr, 3, 2, rx, ry), -1);
}

TEST(FaceLiftMapsTest, PacketWarpResizesTheMapsToTheSource) {
  const int gw = 2;
  const int gh = 2;
  // A constant map stays constant when it is resized from 2 x 2 to 6 x 4, so each pixel gets the
  // offset -0.5 and the half-pixel formula of the earlier test applies again.
  std::vector<float> x(gw * gh, -0.5f);
  std::vector<float> y(gw * gh, 0.0f);
  std::vector<unsigned char> packet(1024);
  int size = static_cast<int>(packet.size());
  ASSERT_EQ(PackFaceLiftMaps(x.data(), y.data(), gw * gh, packet.data(), size), 0);

  Pixels source(6, 4, 1);
  Pixels target(6, 4, 1, 0, 4);
  const std::vector<uint8_t> before = target.bytes;
  Image src = source.View();
  Image dst = target.View();
  // A grid without columns or rows means that there is no warp: the call succeeds and leaves the
  // destination alone, without copying the source into it.
  EXPECT_EQ(RunFaceLiftPacket(packet.data(), 0, gh, true, src, dst), 0);
  EXPECT_EQ(RunFaceLiftPacket(packet.data(), gw, 0, true, src, dst), 0);
  EXPECT_EQ(target.bytes, before);

  ASSERT_EQ(RunFaceLiftPacket(packet.data(), gw, gh, true, src, dst), 0);
  for (int yy = 0; yy < 4; ++yy) {
    for (int xx = 0; xx < 6; ++xx) {
      const bool kept = xx == 0 || xx == 5 || yy == 3;
      const int expected =
          kept ? source.At(xx, yy, 0) : (source.At(xx, yy, 0) + source.At(xx - 1, yy, 0)) / 2;
      EXPECT_EQ(target.At(xx, yy, 0), expected) << xx << "," << yy;
    }
  }
  Pixels bgraPixels(6, 4, 4);
  Image bgra = Image::create_bgra(6, 4, bgraPixels.bytes.data());
  // The packet itself is good, so the -1 comes from the image format, passed on from the warp to
  // the caller.
  EXPECT_EQ(RunFaceLiftPacket(packet.data(), gw, gh, true, bgra, dst), -1);
}

}  // namespace
}  // namespace Lucernova
