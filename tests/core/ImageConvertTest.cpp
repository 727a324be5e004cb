/*
 * Checks ImageUtils conversions between fourteen pixel formats against references computed here,
 * not stored. A typical test builds a Canvas over its own memory, fills it from a seeded
 * generator, converts it and reads the result back through Row(). RGB to YUV is compared bit for
 * bit with integer formulas, while YUV to RGB goes through Decode(), which turns both images into
 * colours that FirstMismatch() compares within a tolerance. The table of unsupported pairs serves
 * both the log message tests and the run over all format pairs. The last tests cover the reuse of
 * destination memory, two-step conversions and malformed images.
 */
#include <android/log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Lucernova/Image.h"
#include "Lucernova/ImageUtils.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::Image;
using Lucernova::ImageUtils;
using Fmt = Image::ImageFormat;

constexpr Fmt kGRAY = Image::kImageFormat_GRAY;
constexpr Fmt kRGBA = Image::kImageFormat_RGBA;
constexpr Fmt kBGRA = Image::kImageFormat_BGRA;
constexpr Fmt kBGR = Image::kImageFormat_BGR;
constexpr Fmt kRGB = Image::kImageFormat_RGB;
constexpr Fmt kNV12 = Image::kImageFormat_NV12;
constexpr Fmt kNV21 = Image::kImageFormat_NV21;
constexpr Fmt kI420 = Image::kImageFormat_I420;
constexpr Fmt kYV12 = Image::kImageFormat_YV12;
constexpr Fmt kI422 = Image::kImageFormat_I422;
constexpr Fmt kYUY2 = Image::kImageFormat_YUY2;
constexpr Fmt kP010 = Image::kImageFormat_P010;
constexpr Fmt kBGR10A2 = Image::kImageFormat_BGR10A2;
constexpr Fmt kRGB10A2 = Image::kImageFormat_RGB10A2;

// Drives the tests that run over all formats or pairs; a format absent from this list is silently
// left out of them.
const Fmt kAllFormats[] = {kGRAY, kRGBA,  kBGRA, kBGR,  kRGB,  kNV12,    kNV21,
                           kI420, kYV12, kI422, kYUY2, kP010, kBGR10A2, kRGB10A2};

// The names go into failure traces, so the fallback for an unlisted value does not affect a
// result.
const char* Name(Fmt f) {
  switch (f) {
    case kGRAY: return "GRAY";
    case kRGBA: return "RGBA";
    case kBGRA: return "BGRA";
    case kBGR: return "BGR";
    case kRGB: return "RGB";
    case kNV12: return "NV12";
    case kNV21: return "NV21";
    case kI420: return "I420";
    case kYV12: return "YV12";
    case kI422: return "I422";
    case kYUY2: return "YUY2";
    case kP010: return "P010";
    case kBGR10A2: return "BGR10A2";
    case kRGB10A2: return "RGB10A2";
    default: return "?";
  }
}

// ---------------------------------------------------------------------------------------
// Test images over our own memory

struct PlaneLayout {
  // Bytes that carry pixels, without padding. The stride of a Canvas plane is this plus its pad.
  int rowBytes;
  int rows;
};

// What each plane of a format holds, written out here independently of the library.
std::vector<PlaneLayout> PlanesOf(Fmt f, int w, int h) {
  // Halves are rounded up so that the last column or row of an odd size still has a chroma sample.
  // A 5x3 NV12 image has a luma plane of 5 bytes by 3 rows and a chroma plane of 6 bytes by 2
  // rows.
  const int hw = (w + 1) / 2;
  const int hh = (h + 1) / 2;
  switch (f) {
    case kGRAY: return {{w, h}};
    case kRGBA: case kBGRA: case kBGR10A2: case kRGB10A2: return {{4 * w, h}};
    case kRGB: case kBGR: return {{3 * w, h}};
    // YUY2 packs two pixels into four bytes, so an odd width is filled up to a whole pair: width 5
    // takes 12 bytes, not 10.
    case kYUY2: return {{4 * hw, h}};
    case kNV12: case kNV21: return {{w, h}, {2 * hw, hh}};
    case kI420: case kYV12: return {{w, h}, {hw, hh}, {hw, hh}};
    case kI422: return {{w, h}, {hw, h}, {hw, h}};
    // Samples are two bytes wide. At width 5 a luma row is 10 bytes, and a chroma row of three U,
    // V pairs is 12.
    case kP010: return {{2 * w, h}, {4 * hw, hh}};
    // An unknown format has no planes, so loops over the layout do nothing.
    default: return {};
  }
}

// A pixel may legitimately hold this value too, which is why PaddingIntact() starts behind the
// pixel bytes of a row.
constexpr uint8_t kSentinel = 0xA5;

// Caller memory with `pad` spare bytes after every row, one exact-size block per plane so
// that the address sanitizer sees any write past a plane, and a sentinel in the padding.
struct Canvas {
  Fmt format = Image::kImageFormat_None;
  std::vector<PlaneLayout> layouts;
  // The image points into these blocks, so they must not be resized once it is made. Moving a
  // Canvas keeps the blocks where they are; the image of a copied Canvas would not refer to the
  // copy's own planes.
  std::vector<std::vector<uint8_t>> planes;
  int strides[3] = {0, 0, 0};
  Image image;

  // Checks the bytes from rowBytes up to the stride in each row, the last row included, so a
  // conversion that writes whole strides is caught.
  bool PaddingIntact() const {
    for (size_t p = 0; p < planes.size(); ++p) {
      for (int r = 0; r < layouts[p].rows; ++r) {
        for (int i = layouts[p].rowBytes; i < strides[p]; ++i) {
          if (planes[p][static_cast<size_t>(r) * strides[p] + i] != kSentinel) return false;
        }
      }
    }
    return true;
  }
};

Canvas MakeCanvas(Fmt f, int w, int h, int pad, int orientation = 1) {
  Canvas c;
  c.format = f;
  c.layouts = PlanesOf(f, w, h);
  unsigned char* p[3] = {nullptr, nullptr, nullptr};
  for (size_t i = 0; i < c.layouts.size(); ++i) {
    // An NV12 canvas of 5x3 with pad 2 gets strides 7 and 8, and so blocks of 21 and 16 bytes.
    c.strides[i] = c.layouts[i].rowBytes + pad;
    c.planes.emplace_back(static_cast<size_t>(c.strides[i]) * c.layouts[i].rows, kSentinel);
  }
  // Formats with fewer than three planes leave the remaining pointers null and their strides 0.
  for (size_t i = 0; i < c.planes.size(); ++i) p[i] = c.planes[i].data();
  // create_yv12() takes all pointers, then the orientation, then the strides, while create_any()
  // takes each pointer together with its stride. The argument orders must not be mixed up.
  if (f == kYV12) {
    c.image = Image::create_yv12(w, h, p[0], p[1], p[2], orientation, c.strides[0], c.strides[1],
                                 c.strides[2]);
  } else {
    c.image = Image::create_any(w, h, f, orientation, p[0], c.strides[0], p[1], c.strides[1],
                                p[2], c.strides[2]);
  }
  return c;
}

// The caller has to name a plane that the format has; nothing is checked here. The offset is
// computed as ptrdiff_t, so a large image does not overflow an int.
const uint8_t* Row(const Image& im, int plane, int row) {
  const unsigned char* base[3] = {im.plane0, im.plane1, im.plane2};
  const int stride[3] = {im.stride0, im.stride1, im.stride2};
  return base[plane] + static_cast<ptrdiff_t>(row) * stride[plane];
}

// Image exposes its planes as writable memory, so removing the const that Row() adds is valid, and
// the address arithmetic stays in one place.
uint8_t* MutableRow(Image& im, int plane, int row) {
  return const_cast<uint8_t*>(Row(im, plane, row));
}

// The index counts 16-bit samples, not pixels: in the chroma plane of P010, block bx has U at 2 *
// bx and V at 2 * bx + 1. Joining single bytes, low one first, works at any alignment and on any
// host byte order.
int Sample16(const Image& im, int plane, int index, int row) {
  const uint8_t* p = Row(im, plane, row) + 2 * index;
  return p[0] | p[1] << 8;
}

// Stores the low byte first, as Sample16() reads it; bits above the sixteenth are dropped.
void PutSample16(Image& im, int plane, int index, int row, int value) {
  uint8_t* p = MutableRow(im, plane, row) + 2 * index;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Word(const Image& im, int x, int y) {
  const uint8_t* p = Row(im, 0, y) + 4 * x;
  // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
  // by 24 does not fit a signed int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutWord(Image& im, int x, int y, uint32_t w) {
  uint8_t* p = MutableRow(im, 0, y) + 4 * x;
  // Writes the lowest byte first, so Word() gives the same value back.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
}

// Random content over every meaningful byte; P010 samples are 10-bit values in the high
// bits.
void FillRandom(Image& im, uint32_t seed) {
  // The standard fixes the sequence of mt19937 for a given seed, so a failing image comes out the
  // same on the next run.
  std::mt19937 rng(seed);
  const std::vector<PlaneLayout> layouts = PlanesOf(im.format, im.width, std::abs(im.height));
  for (size_t p = 0; p < layouts.size(); ++p) {
    for (int r = 0; r < layouts[p].rows; ++r) {
      if (im.format == kP010) {
        for (int i = 0; i < layouts[p].rowBytes / 2; ++i) {
          // Ten random bits moved up by six give samples from 0 to 0xFFC0 with the low six bits
          // clear.
          PutSample16(im, static_cast<int>(p), i, r, static_cast<int>(rng() & 0x3ff) << 6);
        }
      } else {
        uint8_t* row = MutableRow(im, static_cast<int>(p), r);
        // Stops at rowBytes, so the sentinel in the padding survives and can still be checked on a
        // source image.
        for (int i = 0; i < layouts[p].rowBytes; ++i) row[i] = static_cast<uint8_t>(rng());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Reference colour arithmetic, written from the stated formulas

struct RgbLayoutRef {
  Fmt format;
  int bytes;
  // Byte offsets of the channels within one pixel, so BGRA has red at 2. The four-byte formats
  // keep alpha at 3.
  int r, g, b;
};
const RgbLayoutRef kRgbLayouts[] = {
    {kRGBA, 4, 0, 1, 2}, {kBGRA, 4, 2, 1, 0}, {kRGB, 3, 0, 1, 2}, {kBGR, 3, 2, 1, 0}};

// The weights add up to 256, so a grey pixel keeps its value: 255 gives (65280 + 128) >> 8 = 255.
int RefY(int r, int g, int b) { return (77 * r + 150 * g + 29 * b + 128) >> 8; }
// The arguments are twice the channel mean, 0 to 510, as RgbReference::Chroma() supplies them. The
// weights cancel for grey, which leaves 0x8080 >> 8 = 128. The extremes are (32896 - 32130) >> 8 =
// 2 and (32896 + 32130) >> 8 = 254, so no clamp is needed.
int RefU(int sR, int sG, int sB) { return (63 * sB - 42 * sG - 21 * sR + 0x8080) >> 8; }
int RefV(int sR, int sG, int sB) { return (63 * sR - 53 * sG - 10 * sB + 0x8080) >> 8; }

struct Yuv8 {
  int y, u, v;
};

// Full-range luma and chroma of one packed RGB image, at 4:2:0 or 4:2:2 resolution.
class RgbReference {
 public:
  RgbReference(const Image& src, const RgbLayoutRef& l) : m_src(src), m_l(l) {}

  // The last argument is a byte offset from the layout, not a colour number; Luma() and Chroma()
  // look it up in m_l.
  int Channel(int x, int y, int c) const { return Row(m_src, 0, y)[x * m_l.bytes + c]; }
  int Luma(int x, int y) const {
    return RefY(Channel(x, y, m_l.r), Channel(x, y, m_l.g), Channel(x, y, m_l.b));
  }
  // Chroma of the block whose top-left pixel is (2 bx, top); `rows` is 2 for 4:2:0.
  std::pair<int, int> Chroma(int bx, int top, int rows) const {
    // With rows = 1 both y values are the same, so each pixel of the pair counts twice and the
    // 4:2:2 case shares the 4:2:0 arithmetic.
    const int x0 = 2 * bx;
    const int y1 = (rows == 2 && top + 1 < m_src.height) ? top + 1 : top;  // last odd row pairs with itself
    int s[3];
    const int ch[3] = {m_l.r, m_l.g, m_l.b};
    for (int i = 0; i < 3; ++i) {
      if (x0 + 1 < m_src.width) {
        const int sum = Channel(x0, top, ch[i]) + Channel(x0 + 1, top, ch[i]) +
                        Channel(x0, y1, ch[i]) + Channel(x0 + 1, y1, ch[i]);
        // Half the sum of four samples is twice their mean, the scale RefU() and RefV() expect.
        // Samples 10, 11, 12 and 14 add up to 47 and give 24.
        s[i] = (sum + 1) >> 1;
      } else {
        // The last column of an odd width: the two vertically adjacent samples.
        s[i] = Channel(x0, top, ch[i]) + Channel(x0, y1, ch[i]);
      }
    }
    return {RefU(s[0], s[1], s[2]), RefV(s[0], s[1], s[2])};
  }

 private:
  // Held by reference, so the source image must outlive this object.
  const Image& m_src;
  RgbLayoutRef m_l;
};

// Reads the 8-bit Y, U, V the image holds at (x, y); P010 gives its high bytes.
Yuv8 ReadYuv8(const Image& im, int x, int y) {
  // Pixels 2 * bx and 2 * bx + 1 share a chroma sample, so x = 4 and x = 5 both use block 2.
  const int bx = x / 2;
  switch (im.format) {
    case kNV12:
      return {Row(im, 0, y)[x], Row(im, 1, y / 2)[2 * bx], Row(im, 1, y / 2)[2 * bx + 1]};
    case kNV21:
      // NV21 stores V before U in each pair, the reverse of NV12.
      return {Row(im, 0, y)[x], Row(im, 1, y / 2)[2 * bx + 1], Row(im, 1, y / 2)[2 * bx]};
    case kI420:
    case kYV12:
      // YV12 is read like I420, with U in plane1, because that is how the converter treats it for
      // most targets; Yv12IsReadAsI420ExceptIntoI422 pins this down.
      return {Row(im, 0, y)[x], Row(im, 1, y / 2)[bx], Row(im, 2, y / 2)[bx]};
    case kI422:
      return {Row(im, 0, y)[x], Row(im, 1, y)[bx], Row(im, 2, y)[bx]};
    case kYUY2:
      // The bytes run Y, U, Y, V. Pixel 3 has its luma at byte 6 and shares U at byte 5 and V at
      // byte 7 with pixel 2.
      return {Row(im, 0, y)[2 * x], Row(im, 0, y)[4 * bx + 1], Row(im, 0, y)[4 * bx + 3]};
    case kP010:
      return {Sample16(im, 0, x, y) >> 8, Sample16(im, 1, 2 * bx, y / 2) >> 8,
              Sample16(im, 1, 2 * bx + 1, y / 2) >> 8};
    case kGRAY:
      // Gray has no chroma, and 128 is the neutral value.
      return {Row(im, 0, y)[x], 128, 128};
    default:
      // No 8-bit sample can equal -1, so an unexpected format fails a comparison instead of
      // matching by chance.
      return {-1, -1, -1};
  }
}

struct Rgbf {
  double r, g, b;
};

double Clamp(double v, double hi) { return std::min(std::max(v, 0.0), hi); }

Rgbf FullRange601(double y, double u, double v, double hi = 255, double mid = 128) {
  // The defaults suit 8-bit values; 10-bit codes pass hi = 1023 and mid = 512. With u and v at mid
  // all three channels equal y. With y = 100 and v = 228, red is 100 + 1.402 * 100 = 240.2.
  return {Clamp(y + 1.402 * (v - mid), hi),
          Clamp(y - 0.344136 * (u - mid) - 0.714136 * (v - mid), hi),
          Clamp(y + 1.772 * (u - mid), hi)};
}

// Limited-range BT.709 of 10-bit codes, in 8-bit units. libyuv's limited-range rows cap
// the U-to-B factor at 2.0 (128 in its 6-bit fixed point) instead of 2.112.
Rgbf Limited709(double y10, double u10, double v10) {
  // Code 64 becomes 0 and code 940 becomes about 1020, which the division by 4 below turns into
  // 255.
  const double y = 1.164384 * (y10 - 64);
  return {Clamp((y + 1.792741 * (v10 - 512)) / 4, 255),
          Clamp((y - 0.213249 * (u10 - 512) - 0.532909 * (v10 - 512)) / 4, 255),
          Clamp((y + 2.0 * (u10 - 512)) / 4, 255)};
}

// How a format's pixels read as colour, in 8-bit units with fractions for 10-bit data.
enum class Reading { kNormal, kLimited709, kYv12SwappedChroma };

// The reading matters for P010 and for the formats that fall to the default case; the packed RGB
// and gray cases ignore it.
Rgbf Decode(const Image& im, int x, int y, Reading reading = Reading::kNormal) {
  const uint8_t* p = Row(im, 0, y);
  switch (im.format) {
    case kGRAY: return {double(p[x]), double(p[x]), double(p[x])};
    case kRGBA: return {double(p[4 * x]), double(p[4 * x + 1]), double(p[4 * x + 2])};
    case kBGRA: return {double(p[4 * x + 2]), double(p[4 * x + 1]), double(p[4 * x])};
    case kRGB: return {double(p[3 * x]), double(p[3 * x + 1]), double(p[3 * x + 2])};
    case kBGR: return {double(p[3 * x + 2]), double(p[3 * x + 1]), double(p[3 * x])};
    case kBGR10A2: {
      const uint32_t w = Word(im, x, y);
      // Dividing by 4.0 keeps the fraction, so code 1023 reads as 255.75. Here red is in bits 20
      // to 29; RGB10A2 has it in bits 0 to 9.
      return {((w >> 20) & 1023) / 4.0, ((w >> 10) & 1023) / 4.0, (w & 1023) / 4.0};
    }
    case kRGB10A2: {
      const uint32_t w = Word(im, x, y);
      return {(w & 1023) / 4.0, ((w >> 10) & 1023) / 4.0, ((w >> 20) & 1023) / 4.0};
    }
    case kP010: {
      const int bx = x / 2;
      const double ys = Sample16(im, 0, x, y), us = Sample16(im, 1, 2 * bx, y / 2),
                   vs = Sample16(im, 1, 2 * bx + 1, y / 2);
      // Dividing by 64 undoes the shift by six and gives 10-bit codes, while the division by 256
      // in the next statement gives 8-bit units with a fraction.
      if (reading == Reading::kLimited709) return Limited709(ys / 64, us / 64, vs / 64);
      return FullRange601(ys / 256, us / 256, vs / 256);
    }
    default: {
      Yuv8 c = ReadYuv8(im, x, y);
      // Exchanging U and V after the read stands for a conversion that takes plane1 as V.
      if (reading == Reading::kYv12SwappedChroma) std::swap(c.u, c.v);
      return FullRange601(c.y, c.u, c.v);
    }
  }
}

// First difference beyond `tolerance` between two sets of colours, or "".
template <typename Expected, typename Actual>
std::string FirstMismatch(int w, int h, Expected expected, Actual actual, double tolerance) {
  // Both sides are callables, so a pixel is decoded when it is reached and the scan stops at the
  // first difference. Returning text lets a comparison with an empty string print the place and
  // both colours.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgbf e = expected(x, y);
      const Rgbf a = actual(x, y);
      if (std::fabs(e.r - a.r) > tolerance || std::fabs(e.g - a.g) > tolerance ||
          std::fabs(e.b - a.b) > tolerance) {
        std::ostringstream os;
        os << "at (" << x << "," << y << ") expected " << e.r << "," << e.g << "," << e.b
           << " got " << a.r << "," << a.g << "," << a.b;
        return os.str();
      }
    }
  }
  return "";
}

// ---------------------------------------------------------------------------------------
// The checks every conversion must pass

TEST(ImageConvertTest, RedBlockToI420GivesFullRangeLumaAndChroma) {
  uint8_t red[2 * 2 * 4];
  for (int i = 0; i < 4; ++i) {
    red[4 * i] = 255;
    red[4 * i + 1] = 0;
    red[4 * i + 2] = 0;
    red[4 * i + 3] = 255;
  }
  const Image src = Image::create_rgba(2, 2, red);
  Image dst;
  ASSERT_EQ(ImageUtils::convertToI420(src, dst), 0);
  ASSERT_EQ(dst.format, kI420);
  for (int y = 0; y < 2; ++y) {
    // Full-range luma of red is (77 * 255 + 128) >> 8 = 77; a scaling to 16..235 would give about
    // 81.
    for (int x = 0; x < 2; ++x) EXPECT_EQ(Row(dst, 0, y)[x], 77) << x << "," << y;
  }
  // Four samples of 255 halve to 510, so U is (32896 - 21 * 510) >> 8 = 86 and V is (32896 + 63 *
  // 510) >> 8 = 254.
  EXPECT_EQ(dst.plane1[0], 86);
  EXPECT_EQ(dst.plane2[0], 254);
}

TEST(ImageConvertTest, MidGreyNv12ToRgbaKeepsLumaUnexpanded) {
  uint8_t y[4] = {128, 128, 128, 128};
  uint8_t uv[2] = {128, 128};
  const Image src = Image::create_nv12(2, 2, y, uv);
  Image dst;
  ASSERT_EQ(ImageUtils::convertToRGBA(src, dst), 0);
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = Row(dst, 0, i / 2) + 4 * (i % 2);
    // Treating the input as limited range would stretch 128 to about 1.164 * (128 - 16) = 130, so
    // this value tells the two ranges apart.
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 128);
    EXPECT_EQ(p[2], 128);
    EXPECT_EQ(p[3], 255);
  }
}

TEST(ImageConvertTest, Nv12AndP010MoveBytesIntoAndOutOfTheHighByte) {
  Canvas nv12 = MakeCanvas(kNV12, 3, 3, 0);
  std::fill(nv12.planes[0].begin(), nv12.planes[0].end(), 0x80);
  std::fill(nv12.planes[1].begin(), nv12.planes[1].end(), 0x41);
  Image p010;
  ASSERT_EQ(ImageUtils::convertToP010(nv12.image, p010), 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Sample16(p010, 0, x, y), 0x8000);
  }
  // Row 1 is the last chroma row, the one that exists because the odd height 3 is rounded up. Its
  // two pairs make four samples.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Sample16(p010, 1, i, 1), 0x4100);

  Canvas src = MakeCanvas(kP010, 3, 3, 0);
  for (int y = 0; y < 3; ++y) {
    // The 0x40 in the low byte must disappear on the way to NV12.
    for (int x = 0; x < 3; ++x) PutSample16(src.image, 0, x, y, 0x8040);
  }
  for (int y = 0; y < 2; ++y) {
    // A low byte of 0xFF tells truncation from rounding: 0x41FF must become 0x41, where rounding
    // would give 0x42.
    for (int i = 0; i < 4; ++i) PutSample16(src.image, 1, i, y, 0x41FF);
  }
  Image back;
  ASSERT_EQ(ImageUtils::convertToNV12(src.image, back), 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Row(back, 0, y)[x], 0x80);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Row(back, 1, 1)[i], 0x41);
}

// ---------------------------------------------------------------------------------------
// Unsupported pairs and unknown formats

struct UnsupportedCase {
  // The pair as the caller requests it. The function named in the log can belong to another
  // target, as with P010 to YV12, which is reported by convertToI420.
  Fmt src;
  Fmt target;
  const char* function;
  const char* message;  // after "<function>-<line>: "
};

const UnsupportedCase kUnsupported[] = {
    {kP010, kGRAY, "convertToGray", "not support P010ToGray"},
    {kBGR10A2, kGRAY, "convertToGray", "not support BGR10A2ToGray"},
    {kRGB10A2, kGRAY, "convertToGray", "not support RGB10A2ToGray"},
    {kP010, kI420, "convertToI420", "not support P010ToI420"},
    {kBGR10A2, kI420, "convertToI420", "not support BGR10A2ToI420"},
    {kRGB10A2, kI420, "convertToI420", "not support RGB10A2ToI420"},
    {kP010, kYV12, "convertToI420", "not support P010ToI420"},
    {kP010, kI422, "convertToI422", "not support P010ToI422"},
    {kBGR10A2, kI422, "convertToI422", "not support BGR10A2ToI422"},
    {kRGB10A2, kI422, "convertToI422", "not support RGB10A2ToI422"},
    {kP010, kYUY2, "convertToYUY2", "not support P010ToYUY2"},
    {kBGR10A2, kYUY2, "convertToYUY2", "not support BGR10A2ToYUY2"},
    {kRGB10A2, kYUY2, "convertToYUY2", "not support RGB10A2ToYUY2"},
    {kGRAY, kP010, "convertToP010", "not support 0 to P010"},
    {kI420, kP010, "convertToP010", "not support 22 to P010"},
    {kYV12, kP010, "convertToP010", "not support 23 to P010"},
    {kI422, kP010, "convertToP010", "not support 31 to P010"},
    {kYUY2, kP010, "convertToP010", "not support 41 to P010"},
    {kGRAY, kBGR10A2, "convertToBGR10A2", "not support 0 to BGR10A2"},
    {kI420, kBGR10A2, "convertToBGR10A2", "not support 22 to BGR10A2"},
    {kYV12, kBGR10A2, "convertToBGR10A2", "not support 23 to BGR10A2"},
    {kI422, kBGR10A2, "convertToBGR10A2", "not support 31 to BGR10A2"},
    {kYUY2, kBGR10A2, "convertToBGR10A2", "not support 41 to BGR10A2"},
    {kGRAY, kRGB10A2, "convertToRGB10A2", "not support 0 to RGB10A2"},
    {kI420, kRGB10A2, "convertToRGB10A2", "not support 22 to RGB10A2"},
    {kYV12, kRGB10A2, "convertToRGB10A2", "not support 23 to RGB10A2"},
    {kI422, kRGB10A2, "convertToRGB10A2", "not support 31 to RGB10A2"},
    {kYUY2, kRGB10A2, "convertToRGB10A2", "not support 41 to RGB10A2"},
};

// "<function>-<line>: <message>" with a decimal line number.
bool IsMessage(const std::string& text, const std::string& function, const std::string& message) {
  const std::string head = function + "-";
  // compare() copes with a text shorter than the head, which then simply does not match.
  if (text.compare(0, head.size(), head) != 0) return false;
  size_t i = head.size();
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // Demands at least one digit but accepts any number, so moving lines in the library does not
  // break the tests. The rest of the text must match to its end.
  return i > digits && text.substr(i) == ": " + message;
}

bool IsUnsupported(Fmt src, Fmt target) {
  for (const UnsupportedCase& c : kUnsupported) {
    // A YV12 target counts as unsupported wherever I420 is, so the table does not need a YV12 row
    // for each source.
    if (c.src == src && (c.target == target || (target == kYV12 && c.target == kI420))) {
      return true;
    }
  }
  return false;
}

TEST(ImageConvertTest, UnsupportedPairsLogTheirMessageAndStillPrepareTheDestination) {
  for (const UnsupportedCase& c : kUnsupported) {
    SCOPED_TRACE(std::string(Name(c.src)) + " -> " + Name(c.target));
    // The pixels are left unset because no conversion should read them. Orientation 8 differs from
    // the usual 1, so its transfer to the destination is visible.
    Image src(6, 3, c.src, 8);
    Image dst;
    // A new capture for each case keeps earlier messages out, and the verbose level would also
    // reveal any extra message.
    lvtest::LogCapture cap(LVCore::kLogVerbose);
    EXPECT_EQ(ImageUtils::convert(src, dst, c.target), -1);
    const std::vector<lvtest::LogEntry> entries = cap.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(entries[0].tag, "LucernovaSDK");
    EXPECT_TRUE(IsMessage(entries[0].text, c.function, c.message)) << entries[0].text;
    // The call returns -1 and still leaves a destination of the requested format and size, so a
    // caller cannot detect this failure by looking for an empty image.
    EXPECT_FALSE(dst.empty());
    EXPECT_EQ(dst.format, c.target);
    EXPECT_EQ(dst.width, 6);
    EXPECT_EQ(dst.height, 3);
    EXPECT_EQ(dst.orientation, 8);
  }
}

TEST(ImageConvertTest, UnsupportedMessagesFollowTheLogThreshold) {
  Image src(4, 2, kP010, 1);
  Image dst;
  // At the fatal threshold the error message is held back, but the return value must still report
  // the failure.
  lvtest::LogCapture cap(LVCore::kLogFatal);
  EXPECT_EQ(ImageUtils::convertToI420(src, dst), -1);
  EXPECT_TRUE(cap.Entries().empty());
}

TEST(ImageConvertTest, UnknownSourceFormatsFailSilently) {
  Image unknown(4, 2, static_cast<Fmt>(77), 1, 16, 0, 0);
  const Image none;
  // The cast gives both list elements the type const Image*; without it the initializer list has
  // no common type to deduce.
  for (const Image* src : {static_cast<const Image*>(&unknown), &none}) {
    for (Fmt target : kAllFormats) {
      Image dst;
      lvtest::LogCapture cap(LVCore::kLogVerbose);
      EXPECT_EQ(ImageUtils::convert(*src, dst, target), -1) << Name(target);
      // Unlike the listed unsupported pairs, which log one message each, an unknown source format
      // fails without logging.
      EXPECT_TRUE(cap.Entries().empty()) << Name(target);
    }
  }
}

TEST(ImageConvertTest, ConvertDispatchesOnTheFormatAndRejectsUnknownTargets) {
  Canvas src = MakeCanvas(kRGBA, 6, 4, 0);
  FillRandom(src.image, 7);

  Image i420;
  ASSERT_EQ(ImageUtils::convertToI420(src.image, i420), 0);
  Image yv12;
  ASSERT_EQ(ImageUtils::convert(src.image, yv12, kYV12), 0);
  EXPECT_EQ(yv12.format, kYV12);
  // I420 plane order under the YV12 label: U in plane1.
  for (int r = 0; r < 2; ++r) {
    // Three bytes are a whole chroma row at width 6, and height 4 gives the two rows.
    EXPECT_EQ(0, std::memcmp(Row(yv12, 1, r), Row(i420, 1, r), 3));
    EXPECT_EQ(0, std::memcmp(Row(yv12, 2, r), Row(i420, 2, r), 3));
  }

  // Its own size, format and orientation all differ from the source's, so any preparation of the
  // destination would show. An unknown target must be rejected before that step, unlike an
  // unsupported pair.
  Image untouched(2, 2, kGRAY, 3);
  unsigned char* plane = untouched.plane0;
  for (int bad : {-1, 1, 24, 99}) {
    EXPECT_EQ(ImageUtils::convert(src.image, untouched, static_cast<Fmt>(bad)), -1) << bad;
    EXPECT_EQ(untouched.plane0, plane);
    EXPECT_EQ(untouched.format, kGRAY);
    EXPECT_EQ(untouched.width, 2);
    EXPECT_EQ(untouched.orientation, 3);
  }
}

// ---------------------------------------------------------------------------------------
// Packed RGB to YUV: bit-exact against the formulas

struct Size {
  int w, h;
};
// 1x1 has no neighbour in either direction and 5x3 has an odd edge on both sides. Width 33 leaves
// one pixel over after 32, which exercises the remainder of code that works in blocks.
const Size kSizes[] = {{1, 1}, {2, 2}, {5, 3}, {33, 7}, {64, 2}};

// The first pixel where the image's Y/U/V differ from the reference of `src`, or "".
std::string CompareWithRgbReference(const Image& src, const RgbLayoutRef& l, const Image& dst) {
  const RgbReference ref(src, l);
  std::ostringstream os;
  const bool p010 = dst.format == kP010;
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      const int expY = ref.Luma(x, y);
      if (dst.format == kGRAY) {
        if (Row(dst, 0, y)[x] != expY) os << "Y at " << x << "," << y;
        // A gray image has no chroma to compare.
        continue;
      }
      // In 4:2:2 each row has its own chroma, so the block is one row high. In 4:2:0, y / 2 * 2
      // finds the upper row of the block: y = 5 gives 4.
      const bool is422 = dst.format == kI422 || dst.format == kYUY2;
      const std::pair<int, int> uv =
          is422 ? ref.Chroma(x / 2, y, 1) : ref.Chroma(x / 2, y / 2 * 2, 2);
      const Yuv8 got = ReadYuv8(dst, x, y);
      if (got.y != expY || got.u != uv.first || got.v != uv.second) {
        os << "at " << x << "," << y << " expected " << expY << "/" << uv.first << "/"
           << uv.second << " got " << got.y << "/" << got.u << "/" << got.v;
      }
      if (p010) {
        // Nothing below the high byte.
        const int bx = x / 2;
        // ReadYuv8() shifts the low byte away, so stray bits there would pass the comparison above
        // unnoticed.
        if ((Sample16(dst, 0, x, y) & 0xff) || (Sample16(dst, 1, 2 * bx, y / 2) & 0xff) ||
            (Sample16(dst, 1, 2 * bx + 1, y / 2) & 0xff)) {
          os << "low byte set at " << x << "," << y;
        }
      }
      if (!os.str().empty()) return os.str();
    }
  }
  return os.str();
}

TEST(ImageConvertTest, PackedRgbToYuvFollowsTheFullRangeFormulasExactly) {
  const Fmt targets[] = {kGRAY, kI420, kYV12, kNV12, kNV21, kI422, kYUY2, kP010};
  uint32_t seed = 1;
  for (const RgbLayoutRef& l : kRgbLayouts) {
    for (const Size& size : kSizes) {
      Canvas src = MakeCanvas(l.format, size.w, size.h, 5);
      // The seed moves on with each source, so layouts and sizes do not share the same content.
      FillRandom(src.image, seed++);
      for (Fmt target : targets) {
        SCOPED_TRACE(std::string(Name(l.format)) + " -> " + Name(target) + " " +
                     std::to_string(size.w) + "x" + std::to_string(size.h));
        // An empty destination makes the conversion allocate the image itself; the canvas further
        // down covers caller memory.
        Image owned;
        ASSERT_EQ(ImageUtils::convert(src.image, owned, target), 0);
        EXPECT_EQ(CompareWithRgbReference(src.image, l, owned), "");

        // A padded caller-memory destination is written in place and only within its rows.
        Canvas dst = MakeCanvas(target, size.w, size.h, target == kP010 ? 6 : 3);
        // P010 gets an even pad above, so that its stride stays a whole number of 16-bit samples.
        const unsigned char* plane0 = dst.image.plane0;
        ASSERT_EQ(ImageUtils::convert(src.image, dst.image, target), 0);
        EXPECT_EQ(dst.image.plane0, plane0);
        EXPECT_EQ(dst.image.stride0, dst.strides[0]);
        EXPECT_EQ(dst.image.format, target);
        EXPECT_EQ(CompareWithRgbReference(src.image, l, dst.image), "");
        EXPECT_TRUE(dst.PaddingIntact());
        EXPECT_TRUE(src.PaddingIntact());
      }
    }
  }
}

TEST(ImageConvertTest, NegativeHeightReadsTheSourceBottomUp) {
  const int w = 5, h = 3;
  Canvas up = MakeCanvas(kRGBA, w, h, 0);
  FillRandom(up.image, 99);
  // The same rows in reverse order, described with a negative height.
  Canvas flippedRows = MakeCanvas(kRGBA, w, h, 0);
  for (int y = 0; y < h; ++y) {
    std::memcpy(MutableRow(flippedRows.image, 0, y), Row(up.image, 0, h - 1 - y), 4 * w);
  }
  // The pointer still names the first stored row and the stride stays positive; the negative
  // height alone says that this row is the bottom of the picture.
  const Image bottomUp = Image::create_rgba(w, -h, flippedRows.planes[0].data(), 1, 4 * w);

  for (Fmt target : {kGRAY, kI420, kNV21, kYUY2, kP010}) {
    SCOPED_TRACE(Name(target));
    Canvas fromUp = MakeCanvas(target, w, h, 0);
    ASSERT_EQ(ImageUtils::convert(up.image, fromUp.image, target), 0);
    Canvas fromBottomUp = MakeCanvas(target, w, h, 0);
    Image view = fromBottomUp.image;
    // The destination gets the same negative height as the source so that the sizes match and the
    // canvas memory is written in place instead of being replaced. The copied view refers to that
    // memory, so the result is read from fromBottomUp.planes.
    view.height = -h;
    ASSERT_EQ(ImageUtils::convert(bottomUp, view, target), 0);
    // Whole planes can be compared because the canvases were made without padding.
    EXPECT_EQ(fromUp.planes, fromBottomUp.planes);
  }
}

TEST(ImageConvertTest, PackedRgbToTenBitReplicatesTheTopBits) {
  const int w = 7, h = 2;
  for (const RgbLayoutRef& l : kRgbLayouts) {
    Canvas src = MakeCanvas(l.format, w, h, 2);
    FillRandom(src.image, 5);
    for (Fmt target : {kBGR10A2, kRGB10A2}) {
      SCOPED_TRACE(std::string(Name(l.format)) + " -> " + Name(target));
      Image dst;
      ASSERT_EQ(ImageUtils::convert(src.image, dst, target), 0);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = Row(src.image, 0, y) + x * l.bytes;
          // Repeating the top two bits at the bottom maps the full range onto the full range: 0
          // stays 0, 255 becomes 1020 + 3 = 1023, and 128 becomes 512 + 2 = 514.
          auto ten = [](int c) { return static_cast<uint32_t>((c << 2) | (c >> 6)); };
          const uint32_t r = ten(p[l.r]), g = ten(p[l.g]), b = ten(p[l.b]);
          // Four-byte formats keep the top two bits of their alpha, so 200 becomes 3. Three-byte
          // formats have none and get 3, fully opaque.
          const uint32_t a = l.bytes == 4 ? p[3] >> 6 : 3;
          const uint32_t expected = target == kBGR10A2 ? (b | g << 10 | r << 20 | a << 30)
                                                       : (r | g << 10 | b << 20 | a << 30);
          ASSERT_EQ(Word(dst, x, y), expected) << x << "," << y;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// 10-bit RGB to P010

uint32_t PackAR30(int r, int g, int b) {
  // Puts blue in the low bits and red at bit 20, the order Decode() reads for BGR10A2, with both
  // alpha bits set.
  return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 10 |
         static_cast<uint32_t>(r) << 20 | 3u << 30;
}

TEST(ImageConvertTest, TenBitRgbToP010FollowsTheTenBitFormulas) {
  for (const Size& size : kSizes) {
    Canvas src = MakeCanvas(kBGR10A2, size.w, size.h, 4);
    FillRandom(src.image, static_cast<uint32_t>(size.w * 31 + size.h));
    // Full white and full black stay in range.
    PutWord(src.image, 0, 0, PackAR30(1023, 1023, 1023));
    // At 1x1 this is the pixel that was just set to white, so there the test runs on black.
    PutWord(src.image, size.w - 1, size.h - 1, PackAR30(0, 0, 0));
    // Shift 20 selects red, 10 green and 0 blue. It reads the BGR10A2 canvas for both inputs, so
    // they share one set of expected values.
    auto at = [&](int x, int y, int shift) {
      return static_cast<int>((Word(src.image, x, y) >> shift) & 1023);
    };
    // The same pixels with R and B exchanged.
    Canvas swapped = MakeCanvas(kRGB10A2, size.w, size.h, 0);
    for (int y = 0; y < size.h; ++y) {
      for (int x = 0; x < size.w; ++x) {
        // Passing blue in the place of red to PackAR30() leaves red in the low bits, which is the
        // RGB10A2 order.
        PutWord(swapped.image, x, y, PackAR30(at(x, y, 0), at(x, y, 10), at(x, y, 20)));
      }
    }
    for (const Image* input : {&src.image, &swapped.image}) {
      SCOPED_TRACE(std::string(Name(input->format)) + " " + std::to_string(size.w) + "x" +
                   std::to_string(size.h));
      Canvas dst = MakeCanvas(kP010, size.w, size.h, 2);
      ASSERT_EQ(ImageUtils::convertToP010(*input, dst.image), 0);
      EXPECT_TRUE(dst.PaddingIntact());
      for (int y = 0; y < size.h; ++y) {
        for (int x = 0; x < size.w; ++x) {
          const int r = at(x, y, 20), g = at(x, y, 10), b = at(x, y, 0);
          // The weights add up to 128, and the added 128 is one whole step after the shift by 7.
          // White therefore gives 1024, which min() brings back to 1023, and black gives 1.
          const int luma = std::min((38 * r + 75 * g + 15 * b + 128) >> 7, 1023);
          ASSERT_EQ(Sample16(dst.image, 0, x, y), luma << 6) << x << "," << y;
        }
      }
      for (int by = 0; by < (size.h + 1) / 2; ++by) {
        for (int bx = 0; bx < (size.w + 1) / 2; ++bx) {
          int sum[3] = {0, 0, 0};  // r, g, b over the block, edges repeated
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              // At the right and bottom edge the last pixel is repeated: at width 5, block 2 takes
              // column 4 twice.
              const int x = std::min(2 * bx + dx, size.w - 1);
              const int y = std::min(2 * by + dy, size.h - 1);
              sum[0] += at(x, y, 20);
              sum[1] += at(x, y, 10);
              sum[2] += at(x, y, 0);
            }
          }
          // This is the plain rounded mean, not twice the mean as in RgbReference::Chroma(), so
          // the weights below are about double those of RefU() and RefV().
          const int aR = (sum[0] + 2) >> 2, aG = (sum[1] + 2) >> 2, aB = (sum[2] + 2) >> 2;
          // 0x20080 is 512 * 256 plus 128 for rounding. The weights cancel for grey, which gives
          // 512, and the extremes come to 4 and 1020, inside ten bits.
          const int u = (127 * aB - 84 * aG - 43 * aR + 0x20080) >> 8;
          const int v = (127 * aR - 107 * aG - 20 * aB + 0x20080) >> 8;
          ASSERT_EQ(Sample16(dst.image, 1, 2 * bx, by), u << 6) << bx << "," << by;
          ASSERT_EQ(Sample16(dst.image, 1, 2 * bx + 1, by), v << 6) << bx << "," << by;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// YUV to RGB

// libyuv's fixed-point rows stay within this many levels of the exact matrices; its
// 10-bit rows keep only the top 8 bits of chroma, which costs up to one more level.
constexpr double kMatrixTolerance = 2.5;
// In 8-bit levels; a comparison in 10-bit codes has to multiply it by four.
constexpr double kTenBitMatrixTolerance = 3.5;

TEST(ImageConvertTest, EightBitYuvToRgbUsesFullRangeBt601PerChromaBlock) {
  const Fmt sources[] = {kNV12, kNV21, kI420, kYV12, kI422, kYUY2};
  const Fmt targets[] = {kRGBA, kBGRA, kRGB, kBGR};
  // The odd width leaves the last column with a chroma sample of its own, and the odd height does
  // the same for the last row of the 4:2:0 formats.
  const Size size{33, 5};
  uint32_t seed = 40;
  for (Fmt s : sources) {
    Canvas src = MakeCanvas(s, size.w, size.h, 3);
    FillRandom(src.image, seed++);
    for (Fmt t : targets) {
      SCOPED_TRACE(std::string(Name(s)) + " -> " + Name(t));
      Canvas dst = MakeCanvas(t, size.w, size.h, 1);
      ASSERT_EQ(ImageUtils::convert(src.image, dst.image, t), 0);
      EXPECT_TRUE(dst.PaddingIntact());
      // Decode() gives each pixel the chroma of its own block. With random chroma, neighbouring
      // blocks differ widely, so a conversion that blended them would exceed the tolerance.
      EXPECT_EQ(FirstMismatch(
                    size.w, size.h, [&](int x, int y) { return Decode(src.image, x, y); },
                    [&](int x, int y) { return Decode(dst.image, x, y); }, kMatrixTolerance),
                "");
      // Decode() ignores alpha, so opacity is checked separately.
      if (t == kRGBA || t == kBGRA) {
        for (int y = 0; y < size.h; ++y) {
          for (int x = 0; x < size.w; ++x) ASSERT_EQ(Row(dst.image, 0, y)[4 * x + 3], 255);
        }
      }
    }
  }
}

TEST(ImageConvertTest, P010ToEightBitRgbUsesLimitedRangeBt709) {
  const Size size{33, 5};
  Canvas src = MakeCanvas(kP010, size.w, size.h, 4);
  // The random codes also fall outside the nominal 64 to 940 range, so clamping is exercised at
  // both ends.
  FillRandom(src.image, 11);
  for (Fmt t : {kRGBA, kBGRA, kRGB, kBGR}) {
    SCOPED_TRACE(Name(t));
    Canvas dst = MakeCanvas(t, size.w, size.h, 2);
    ASSERT_EQ(ImageUtils::convert(src.image, dst.image, t), 0);
    EXPECT_TRUE(dst.PaddingIntact());
    EXPECT_EQ(FirstMismatch(
                  size.w, size.h,
                  [&](int x, int y) { return Decode(src.image, x, y, Reading::kLimited709); },
                  [&](int x, int y) { return Decode(dst.image, x, y); }, kTenBitMatrixTolerance),
              "");
  }
}

TEST(ImageConvertTest, P010ToTenBitRgbUsesFullRangeBt601WithUBeforeV) {
  const Size size{33, 5};
  Canvas src = MakeCanvas(kP010, size.w, size.h, 0);
  FillRandom(src.image, 12);
  for (Fmt t : {kBGR10A2, kRGB10A2}) {
    SCOPED_TRACE(Name(t));
    Image dst;
    ASSERT_EQ(ImageUtils::convert(src.image, dst, t), 0);
    // In 10-bit codes: the sample's top 10 bits through the full-range matrix.
    EXPECT_EQ(FirstMismatch(
                  size.w, size.h,
                  [&](int x, int y) {
                    const int bx = x / 2;
                    // The shift by six recovers the 10-bit codes, and 1023 and 512 are the
                    // matching ceiling and neutral chroma.
                    return FullRange601(Sample16(src.image, 0, x, y) >> 6,
                                        Sample16(src.image, 1, 2 * bx, y / 2) >> 6,
                                        Sample16(src.image, 1, 2 * bx + 1, y / 2) >> 6, 1023,
                                        512);
                  },
                  [&](int x, int y) {
                    const Rgbf c = Decode(dst, x, y);
                    // Decode() returns quarter codes, so multiplying by 4 restores 10-bit codes.
                    // The tolerance is scaled the same way, to 4 * 3.5 = 14 codes.
                    return Rgbf{c.r * 4, c.g * 4, c.b * 4};
                  },
                  4 * kTenBitMatrixTolerance),
              "");
  }
}

// ---------------------------------------------------------------------------------------
// YUV to YUV

TEST(ImageConvertTest, GrayIntoYuvFillsEveryChromaSampleWith128) {
  const int w = 5, h = 3;
  Canvas gray = MakeCanvas(kGRAY, w, h, 2);
  FillRandom(gray.image, 3);
  for (Fmt t : {kNV12, kNV21, kI420, kYV12, kI422, kYUY2}) {
    SCOPED_TRACE(Name(t));
    Canvas dst = MakeCanvas(t, w, h, 2);
    ASSERT_EQ(ImageUtils::convert(gray.image, dst.image, t), 0);
    EXPECT_TRUE(dst.PaddingIntact());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Going through the pixels reaches each chroma sample, the rounded-up last column and row
        // included.
        const Yuv8 c = ReadYuv8(dst.image, x, y);
        ASSERT_EQ(c.y, Row(gray.image, 0, y)[x]) << x << "," << y;
        ASSERT_EQ(c.u, 128) << x << "," << y;
        ASSERT_EQ(c.v, 128) << x << "," << y;
      }
    }
  }
}

// Every plane row of two images of one format holds the same bytes.
bool SamePixels(const Image& a, const Image& b) {
  if (a.format != b.format || a.width != b.width || a.height != b.height) return false;
  // Compares rowBytes per row, so different strides and padding do not count. The orientation is
  // not compared either.
  const std::vector<PlaneLayout> layouts = PlanesOf(a.format, a.width, a.height);
  for (size_t p = 0; p < layouts.size(); ++p) {
    for (int r = 0; r < layouts[p].rows; ++r) {
      const int plane = static_cast<int>(p);
      if (std::memcmp(Row(a, plane, r), Row(b, plane, r), layouts[p].rowBytes) != 0) return false;
    }
  }
  return true;
}

TEST(ImageConvertTest, Yv12IsReadAsI420ExceptIntoI422) {
  const int w = 7, h = 5;
  Canvas yv12 = MakeCanvas(kYV12, w, h, 2);
  FillRandom(yv12.image, 21);
  const Image& y = yv12.image;
  // Describes the same memory with the same plane order under the I420 label, so U is taken from
  // plane1.
  const Image asI420 = Image::create_i420(w, h, y.plane0, y.plane1, y.plane2, 1, y.stride0,
                                          y.stride1, y.stride2);
  // The chroma strides trade places together with their planes, so each pointer keeps its own
  // stride.
  const Image exchanged = Image::create_i420(w, h, y.plane0, y.plane2, y.plane1, 1, y.stride0,
                                             y.stride2, y.stride1);
  for (Fmt t : kAllFormats) {
    if (IsUnsupported(kYV12, t)) continue;
    SCOPED_TRACE(Name(t));
    Image fromYv12;
    Image fromI420;
    ASSERT_EQ(ImageUtils::convert(y, fromYv12, t), 0);
    // For I422 the converter takes plane1 of YV12 as V, so the matching I420 view is the one with
    // its chroma planes exchanged.
    ASSERT_EQ(ImageUtils::convert(t == kI422 ? exchanged : asI420, fromI420, t), 0);
    EXPECT_TRUE(SamePixels(fromYv12, fromI420));
  }
}

// Every pair of formats either converts, with the colours kept within the tolerance of
// the subsampling, or is one of the listed unsupported pairs.
TEST(ImageConvertTest, EverySupportedPairKeepsTheColours) {
  // Smooth strong colours, so chroma subsampling moves a pixel by a level or two while a
  // channel or U/V mix-up moves it by tens; odd sizes exercise the edge rules.
  const int w = 15, h = 9;
  Canvas pattern = MakeCanvas(kRGBA, w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = MutableRow(pattern.image, 0, y) + 4 * x;
      // Over 15x9 pixels the channels span 200 to 172, 60 to 82 and 110 to 140. They stay well
      // apart and none of them wraps.
      p[0] = static_cast<uint8_t>(200 - 2 * x);
      p[1] = static_cast<uint8_t>(60 + x + y);
      p[2] = static_cast<uint8_t>(110 + x + 2 * y);
      p[3] = 255;
    }
  }
  for (Fmt s : kAllFormats) {
    Image src;
    // RGBA converts to each of the formats, so this step must succeed for all of them. The result
    // becomes the source, and expected colours are decoded from it and not from the pattern, so
    // losses of this first step do not count against the second.
    ASSERT_EQ(ImageUtils::convert(pattern.image, src, s), 0) << Name(s);
    for (Fmt t : kAllFormats) {
      SCOPED_TRACE(std::string(Name(s)) + " -> " + Name(t));
      Image dst;
      lvtest::LogCapture cap(LVCore::kLogVerbose);
      const int result = ImageUtils::convert(src, dst, t);
      if (IsUnsupported(s, t)) {
        EXPECT_EQ(result, -1);
        // An unsupported pair must log exactly one message, and a supported one none.
        EXPECT_EQ(cap.Entries().size(), 1u);
        continue;
      }
      ASSERT_EQ(result, 0);
      EXPECT_TRUE(cap.Entries().empty());
      ASSERT_EQ(dst.format, t);
      ASSERT_EQ(dst.width, w);
      ASSERT_EQ(dst.height, h);

      const bool toEightBitRgb = t == kRGBA || t == kBGRA || t == kRGB || t == kBGR;
      // Two cases read the source differently from the normal rule: P010 into 8-bit RGB is taken
      // as limited-range BT.709, and YV12 into I422 has its chroma planes exchanged. P010 into
      // 10-bit RGB keeps the full-range reading.
      Reading reading = Reading::kNormal;
      if (s == kP010 && toEightBitRgb) reading = Reading::kLimited709;
      if (s == kYV12 && t == kI422) reading = Reading::kYv12SwappedChroma;
      auto expected = [&](int x, int y) {
        const Rgbf c = Decode(src, x, y, reading);
        // Only luma survives in a gray target, so the expected colour is reduced to grey with
        // weights that add up to 1.
        if (t != kGRAY) return c;
        const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
        return Rgbf{luma, luma, luma};
      };
      EXPECT_EQ(FirstMismatch(w, h, expected, [&](int x, int y) { return Decode(dst, x, y); },
                              4.0),
                "");
    }
  }
}

// ---------------------------------------------------------------------------------------
// Destinations

TEST(ImageConvertTest, MatchingDestinationKeepsItsMemoryAndStridesAndTakesTheOrientation) {
  const int w = 6, h = 4;
  Canvas src = MakeCanvas(kBGRA, w, h, 0, 6);
  FillRandom(src.image, 8);
  for (Fmt t : {kNV21, kI420, kYV12, kP010, kRGB}) {
    SCOPED_TRACE(Name(t));
    Canvas dst = MakeCanvas(t, w, h, 10, 1);
    // Records the pointers and strides before the call, to show afterwards that the caller's
    // memory was kept.
    const Image before = dst.image;
    ASSERT_EQ(ImageUtils::convert(src.image, dst.image, t), 0);
    EXPECT_EQ(dst.image.plane0, before.plane0);
    EXPECT_EQ(dst.image.plane1, before.plane1);
    EXPECT_EQ(dst.image.plane2, before.plane2);
    EXPECT_EQ(dst.image.stride0, before.stride0);
    EXPECT_EQ(dst.image.stride1, before.stride1);
    EXPECT_EQ(dst.image.format, t);
    // The source has orientation 6 and the destination started with 1, so the value must have been
    // carried over.
    EXPECT_EQ(dst.image.orientation, 6);
    // The canvas starts out full of the sentinel, so a changed first byte shows that the pixels
    // went into this memory.
    EXPECT_NE(dst.planes[0][0], kSentinel);
    EXPECT_TRUE(dst.PaddingIntact());
  }
}

TEST(ImageConvertTest, MismatchedDestinationIsCreatedWithDefaultStrides) {
  Canvas src = MakeCanvas(kRGBA, 10, 3, 8, 5);
  FillRandom(src.image, 9);
  Image dst(4, 4, kGRAY, 1);  // wrong size and format
  ASSERT_EQ(ImageUtils::convertToRGBA(src.image, dst), 0);
  EXPECT_EQ(dst.format, kRGBA);
  EXPECT_EQ(dst.width, 10);
  EXPECT_EQ(dst.height, 3);
  EXPECT_EQ(dst.stride0, 48);
  EXPECT_EQ(dst.orientation, 5);
  // Ten RGBA pixels are 40 bytes; the rest of the 48-byte row is padding and is not compared.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(Row(dst, 0, y), Row(src.image, 0, y), 40));
}

TEST(ImageConvertTest, SameFormatCopiesOfP010AndTenBitRgbKeepTheSourceStrides) {
  const int w = 10, h = 3;
  // Padded rows that are no default stride of either format.
  for (Fmt f : {kP010, kBGR10A2, kRGB10A2}) {
    SCOPED_TRACE(Name(f));
    Canvas src = MakeCanvas(f, w, h, 6);
    FillRandom(src.image, 4);
    Image dst;
    ASSERT_EQ(ImageUtils::convert(src.image, dst, f), 0);
    // At width 10 with pad 6 the source strides are 46 bytes for the 10-bit RGB formats and 26 for
    // both planes of P010.
    EXPECT_EQ(dst.stride0, src.strides[0]);
    if (f == kP010) {
      EXPECT_EQ(dst.stride1, src.strides[1]);
    }
    const std::vector<PlaneLayout> layouts = PlanesOf(f, w, h);
    for (size_t p = 0; p < layouts.size(); ++p) {
      for (int r = 0; r < layouts[p].rows; ++r) {
        EXPECT_EQ(0, std::memcmp(Row(dst, static_cast<int>(p), r),
                                 Row(src.image, static_cast<int>(p), r), layouts[p].rowBytes));
      }
    }
  }
  // Other formats get the default strides.
  Canvas nv12 = MakeCanvas(kNV12, w, h, 6);
  Image copy;
  ASSERT_EQ(ImageUtils::convertToNV12(nv12.image, copy), 0);
  EXPECT_EQ(copy.stride0, 16);
}

// ---------------------------------------------------------------------------------------
// Two-step conversions and bad input

TEST(ImageConvertTest, TwoStepConversionsRunBothStepsAndReturnTheOrOfTheirResults) {
  const int w = 6, h = 2;
  Canvas gray = MakeCanvas(kGRAY, w, h, 0);
  FillRandom(gray.image, 2);

  // Success: the same bytes as the two steps made by hand.
  Image yuy2;
  // Gray reaches YUY2 by way of I422, which the manual steps below repeat.
  ASSERT_EQ(ImageUtils::convertToYUY2(gray.image, yuy2), 0);
  Image i422;
  Image byHand;
  ASSERT_EQ(ImageUtils::convertToI422(gray.image, i422), 0);
  ASSERT_EQ(ImageUtils::convertToYUY2(i422, byHand), 0);
  for (int y = 0; y < h; ++y) EXPECT_EQ(0, std::memcmp(Row(yuy2, 0, y), Row(byHand, 0, y), 2 * w));

  // The first step fails (no luma) while the second succeeds: still a failure, and the
  // second step has run into the destination.
  const Image noPixels = Image::create_gray(w, h, nullptr);
  Image dst;
  EXPECT_EQ(ImageUtils::convertToYUY2(noPixels, dst), -1);
  // The destination is prepared although the call fails, so -1 does not mean that it was left
  // alone.
  EXPECT_EQ(dst.format, kYUY2);
  EXPECT_FALSE(dst.empty());

  // The second step fails: its destination rows are too short to hold a row.
  std::vector<uint8_t> small(64, kSentinel);
  // A row of six YUY2 pixels needs 12 bytes and the stride says 4. The 64-byte block could hold
  // both rows, so it is the stride that must be refused.
  Image tooShort = Image::create_yuy2(w, h, small.data(), 1, 4);
  EXPECT_EQ(ImageUtils::convertToYUY2(gray.image, tooShort), -1);
  // Format and size match the request, so the destination is kept and not replaced by one with a
  // valid stride.
  EXPECT_EQ(tooShort.plane0, small.data());
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == kSentinel; }));
}

TEST(ImageConvertTest, BadImagesFailWithoutTouchingMemory) {
  const int w = 8, h = 4;
  // All cases point into this one block, which stays full of the sentinel if nothing writes to it.
  std::vector<uint8_t> bytes(4 * w * h, kSentinel);

  struct Case {
    const char* name;
    Image src;
    Fmt target;
  };
  uint8_t* p = bytes.data();
  // Some strides miss by a little: 31 bytes for a 32-byte RGBA row, chroma strides of 3 where I420
  // needs 4, and 14 bytes for a 16-byte P010 luma row. The copy cases request the source's own
  // format, so plain copying is held to the same checks as conversion.
  const Case cases[] = {
      {"RowsShorterThanAPixelRow", Image::create_rgba(w, h, p, 1, 4 * w - 1), kNV12},
      {"RowsShorterThanAPixelRowCopy", Image::create_rgba(w, h, p, 1, 4 * w - 1), kRGBA},
      {"ZeroWidth", Image::create_rgba(0, h, p, 1, 16), kI420},
      {"NegativeWidth", Image::create_rgba(-w, h, p, 1, 4 * w), kP010},
      {"ZeroHeight", Image::create_rgba(w, 0, p, 1, 4 * w), kYUY2},
      {"NoChromaPlane", Image::create_nv12(w, h, p, nullptr), kRGBA},
      {"NoChromaPlaneCopy", Image::create_nv12(w, h, p, nullptr), kNV12},
      {"NoChromaPlaneToP010", Image::create_nv12(w, h, p, nullptr), kP010},
      {"NoLumaPlane", Image::create_gray(w, h, nullptr), kGRAY},
      {"NoPixelsAtAllCopy", Image::create_bgr(w, h, nullptr), kBGR},
      {"ChromaRowsTooShort", Image::create_i420(w, h, p, p, p, 1, w, 3, 3), kNV12},
      {"P010RowsTooShort", Image::create_p010(w, h, p, p, 1, 2 * w - 2, 2 * w), kNV12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image dst;
    EXPECT_EQ(ImageUtils::convert(c.src, dst, c.target), -1);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kSentinel; }));
  }

  // An image converted into itself would lose its pixels to the new destination.
  Image self(w, h, kNV12, 1);
  // Remembered so that the checks below can tell whether the refused calls replaced the image's
  // memory.
  const unsigned char* plane = self.plane0;
  EXPECT_EQ(ImageUtils::convertToRGBA(self, self), -1);
  EXPECT_EQ(ImageUtils::convertToYV12(self, self), -1);
  EXPECT_EQ(self.plane0, plane);
  EXPECT_EQ(self.format, kNV12);
}

TEST(ImageConvertTest, GrayToI422NeedsBothChromaPlanes) {
  const int w = 4, h = 2;
  Canvas gray = MakeCanvas(kGRAY, w, h, 0);
  Canvas dst = MakeCanvas(kI422, w, h, 0);
  // The V stride is given but its pointer is null. Gray to I422 has to write neutral chroma into
  // both planes, so it cannot succeed.
  Image noV = Image::create_i422(w, h, dst.planes[0].data(), dst.planes[1].data(), nullptr, 1,
                                 dst.strides[0], dst.strides[1], dst.strides[2]);
  EXPECT_EQ(ImageUtils::convertToI422(gray.image, noV), -1);
  // The unchanged pointer shows that the incomplete destination was refused as it stood and not
  // swapped for a newly allocated one.
  EXPECT_EQ(noV.plane0, dst.planes[0].data());
}

}  // namespace
