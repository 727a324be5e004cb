/*
 * Checks LVAI::cvtColor against an independent reference, bit for bit. Decode spreads the source
 * into tightly packed planes, ToRgb or ToYuv computes what the destination should hold, and
 * ExpectPlane compares that with the converted image. Colour arithmetic is written out here in
 * integers, while resampling of chroma planes is taken from libyuv. The other tests pin down what
 * formulas can't show: when buffers are shared, reused or replaced, and what is returned and
 * logged on refusal.
 */
#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "face/image/ImageOps.h"
#include "face/image/ImageOpsTestUtil.h"
#include "support/LogCapture.h"

namespace {

using lvtest::At;

bool IsColour(int f) { return f == LVAI::BGR || f == LVAI::RGB || f == LVAI::RGBA || f == LVAI::BGRA; }
// Chroma is halved in both directions for these three. I444 has full-size chroma and GRAY has
// none, so both give false.
bool IsHalf(int f) { return f == LVAI::NV12 || f == LVAI::NV21 || f == LVAI::I420; }

// One channel with no row padding: width doubles as the stride, so image strides must be resolved
// before the bytes get here. The accessors do no bounds check.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  uint8_t& at(int x, int y) { return bytes[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return bytes[static_cast<size_t>(y) * width + x]; }
};

Plane MakePlane(int w, int h, uint8_t fill = 0) {
  return {w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, fill)};
}

// A source read into separate planes: Y, U, V at their own resolution, or R, G, B, A.
struct Decoded {
  Plane y, u, v;
  Plane r, g, b, a;
  bool colour = false;
  bool half = false;
  bool gray = false;
};

// Only the planes that belong to the source's kind are filled; the others stay 0 x 0 and must not
// be indexed. The three flags tell ToRgb and ToYuv which ones exist.
Decoded Decode(const LVAI::Image& img) {
  Decoded d;
  const int w = img.width, h = img.height;
  const int f = img.format;
  if (IsColour(f)) {
    d.colour = true;
    const int n = lvtest::BytesOf(f);
    const bool rFirst = f == LVAI::RGB || f == LVAI::RGBA;
    d.r = MakePlane(w, h);
    d.g = MakePlane(w, h);
    d.b = MakePlane(w, h);
    // Three-byte formats never overwrite this fill, so they count as fully opaque when the
    // destination has an alpha channel.
    d.a = MakePlane(w, h, 255);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        d.r.at(x, y) = At(img.plane0, img.stride0, x, y, n, rFirst ? 0 : 2);
        d.g.at(x, y) = At(img.plane0, img.stride0, x, y, n, 1);
        d.b.at(x, y) = At(img.plane0, img.stride0, x, y, n, rFirst ? 2 : 0);
        if (n == 4) d.a.at(x, y) = At(img.plane0, img.stride0, x, y, n, 3);
      }
    }
    return d;
  }
  d.y = MakePlane(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d.y.at(x, y) = At(img.plane0, img.stride0, x, y);
  if (f == LVAI::GRAY) {
    d.gray = true;
    return d;
  }
  d.half = IsHalf(f);
  // Odd sizes round up so the last column and row still have a chroma sample: a 5 x 3 image gets 3
  // x 2 chroma.
  const int cw = d.half ? (w + 1) / 2 : w, chh = d.half ? (h + 1) / 2 : h;
  d.u = MakePlane(cw, chh);
  d.v = MakePlane(cw, chh);
  for (int y = 0; y < chh; ++y) {
    for (int x = 0; x < cw; ++x) {
      if (f == LVAI::NV12 || f == LVAI::NV21) {
        // Both formats interleave chroma in plane1 as two-byte pairs. NV12 stores U first and NV21
        // stores V first, so 1 - ui is the offset of the other one.
        const int ui = f == LVAI::NV12 ? 0 : 1;
        d.u.at(x, y) = At(img.plane1, img.stride1, x, y, 2, ui);
        d.v.at(x, y) = At(img.plane1, img.stride1, x, y, 2, 1 - ui);
      } else {
        d.u.at(x, y) = At(img.plane1, img.stride1, x, y);
        d.v.at(x, y) = At(img.plane2, img.stride2, x, y);
      }
    }
  }
  return d;
}

int Clamp8(int v) { return std::clamp(v, 0, 255); }

// Colour of every pixel from the decoded source.
void ToRgb(const Decoded& s, int w, int h, Plane& r, Plane& g, Plane& b, Plane& a) {
  // Colour to colour is only a reordering of channels. Going through YUV here would lose bits the
  // conversion is expected to keep.
  if (s.colour) {
    r = s.r;
    g = s.g;
    b = s.b;
    a = s.a;
    return;
  }
  r = MakePlane(w, h);
  g = MakePlane(w, h);
  b = MakePlane(w, h);
  a = MakePlane(w, h, 255);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int Y = s.y.at(x, y);
      if (s.gray) {
        r.at(x, y) = g.at(x, y) = b.at(x, y) = static_cast<uint8_t>(Y);
        continue;
      }
      // Half-size chroma is repeated, not interpolated: pixels 4 and 5 of a row both read chroma
      // column 2.
      const int cx = s.half ? x / 2 : x, cy = s.half ? y / 2 : y;
      const int U = s.u.at(cx, cy) - 128, V = s.v.at(cx, cy) - 128;
      // Luma scaled to roughly 64 times its value, matching the 6-bit shift below. For Y = 255
      // this gives 16319, and (16319 + 32) >> 6 is 255 again; the product stays below 2^31.
      const int y1 = (Y * 257 * 16320) >> 16;
      // Strong chroma leaves the byte range, so the clamp has to come before the cast. With Y =
      // 255 and a stored U of 255, the sum is 16319 + 14351 + 32 = 30702, which shifts to 479 and
      // is clamped to 255.
      b.at(x, y) = static_cast<uint8_t>(Clamp8((y1 + 113 * U + 32) >> 6));
      g.at(x, y) = static_cast<uint8_t>(Clamp8((y1 - 22 * U - 46 * V + 32) >> 6));
      r.at(x, y) = static_cast<uint8_t>(Clamp8((y1 + 90 * V + 32) >> 6));
    }
  }
}

// Serves both directions, shrinking I444 chroma and enlarging half-size chroma. Its result comes
// from libyuv itself, so a different filter mode in the conversion can show up as a mismatch.
Plane ScaleRef(const Plane& p, int w, int h) {
  Plane out = MakePlane(w, h);
  libyuv::ScalePlane(p.bytes.data(), p.width, p.width, p.height, out.bytes.data(), w, w, h,
                     libyuv::kFilterBilinear);
  return out;
}

// Expected Y, U, V of a YUV destination (U and V at the destination's chroma size).
void ToYuv(const Decoded& s, int w, int h, int dstFormat, Plane& Y, Plane& U, Plane& V) {
  const bool half = IsHalf(dstFormat);
  const int cw = half ? (w + 1) / 2 : w, chh = half ? (h + 1) / 2 : h;
  if (s.colour) {
    Y = MakePlane(w, h);
    // The weights add up to 256, so equal R, G and B keep their value, and 128 rounds to nearest.
    // Pure red gives (77 * 255 + 128) >> 8 = 77.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        Y.at(x, y) = static_cast<uint8_t>((77 * s.r.at(x, y) + 150 * s.g.at(x, y) + 29 * s.b.at(x, y) + 128) >> 8);
    U = MakePlane(cw, chh);
    V = MakePlane(cw, chh);
    for (int y = 0; y < chh; ++y) {
      for (int x = 0; x < cw; ++x) {
        if (!half) {
          const int r = s.r.at(x, y), g = s.g.at(x, y), b = s.b.at(x, y);
          // The negative weights cancel the positive one, so any gray pixel yields 32896 >> 8 =
          // 128, the neutral value. The extremes are 1 and 255, which is why no clamp is needed.
          U.at(x, y) = static_cast<uint8_t>((127 * b - 84 * g - 43 * r + 32896) >> 8);
          V.at(x, y) = static_cast<uint8_t>((127 * r - 107 * g - 20 * b + 32896) >> 8);
          continue;
        }
        // Twice the mean of the block; an odd last column is the sum of its two rows, an odd
        // last row pairs with itself.
        const int x0 = 2 * x, y0 = 2 * y, y1 = std::min(2 * y + 1, h - 1);
        // Keeping twice the mean saves one bit of precision, and the weights below are about half
        // of the full-size ones to compensate. A block of 10, 20, 30, 40 gives (100 + 1) >> 1 =
        // 50, twice its mean of 25.
        auto sum2 = [&](const Plane& p) {
          if (x0 + 1 < w)
            return (p.at(x0, y0) + p.at(x0 + 1, y0) + p.at(x0, y1) + p.at(x0 + 1, y1) + 1) >> 1;
          return p.at(x0, y0) + p.at(x0, y1);
        };
        const int R2 = sum2(s.r), G2 = sum2(s.g), B2 = sum2(s.b);
        U.at(x, y) = static_cast<uint8_t>((63 * B2 - 42 * G2 - 21 * R2 + 32896) >> 8);
        V.at(x, y) = static_cast<uint8_t>((63 * R2 - 53 * G2 - 10 * B2 + 32896) >> 8);
      }
    }
    return;
  }
  // Luma is carried over unchanged between all non-colour formats; only chroma differs in layout
  // or size.
  Y = s.y;
  if (s.gray) {
    U = MakePlane(cw, chh, 128);
    V = MakePlane(cw, chh, 128);
  } else if (s.half == half) {
    // Equal chroma resolution means the samples are only moved, for example from interleaved NV12
    // pairs to the separate I420 planes.
    U = s.u;
    V = s.v;
  } else if (half) {
    // Planar and interleaved destinations are reduced by different libyuv routines. Each branch
    // has to use its own one, since a bit-exact comparison leaves no room for differences in
    // rounding or edge handling.
    if (dstFormat == LVAI::I420) {
      U = ScaleRef(s.u, cw, chh);
      V = ScaleRef(s.v, cw, chh);
    } else {
      // 2 x 2 means interleaved.
      std::vector<uint8_t> uv(static_cast<size_t>(cw) * 2 * chh);
      libyuv::HalfMergeUVPlane(s.u.bytes.data(), w, s.v.bytes.data(), w, uv.data(), 2 * cw, w, h);
      U = MakePlane(cw, chh);
      V = MakePlane(cw, chh);
      for (int i = 0; i < cw * chh; ++i) {
        U.bytes[i] = uv[2 * i];
        V.bytes[i] = uv[2 * i + 1];
      }
    }
  } else {
    U = ScaleRef(s.u, cw, chh);
    V = ScaleRef(s.v, cw, chh);
  }
}

// Stops at the first wrong pixel, so a broken conversion reports one failure per plane instead of
// one per pixel. Bytes beyond the expected width are not looked at.
void ExpectPlane(const Plane& expected, const uint8_t* plane, int stride, int bytes, int c,
                 const std::string& what) {
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      const int a = At(plane, stride, x, y, bytes, c);
      if (a != expected.at(x, y)) {
        ADD_FAILURE() << what << " at (" << x << ", " << y << "): " << a << ", expected "
                      << int(expected.at(x, y));
        return;
      }
    }
  }
}

void ExpectConverted(const LVAI::Image& src, const LVAI::Image& dst, int format,
                     const std::string& what) {
  // These come first because the plane reads below rely on the format and size. A failed ASSERT
  // leaves only this function, so the calling test carries on.
  ASSERT_EQ(dst.format, format) << what;
  ASSERT_EQ(dst.width, src.width) << what;
  ASSERT_EQ(dst.height, src.height) << what;
  const Decoded s = Decode(src);
  const int w = src.width, h = src.height;
  if (IsColour(format)) {
    Plane r, g, b, a;
    ToRgb(s, w, h, r, g, b, a);
    const int n = lvtest::BytesOf(format);
    const bool rFirst = format == LVAI::RGB || format == LVAI::RGBA;
    ExpectPlane(r, dst.plane0, dst.stride0, n, rFirst ? 0 : 2, what + " R");
    ExpectPlane(g, dst.plane0, dst.stride0, n, 1, what + " G");
    ExpectPlane(b, dst.plane0, dst.stride0, n, rFirst ? 2 : 0, what + " B");
    if (n == 4) ExpectPlane(a, dst.plane0, dst.stride0, n, 3, what + " A");
    return;
  }
  Plane Y, U, V;
  // A gray destination needs just Y. Passing I444 avoids averaging chroma blocks whose result
  // would be dropped.
  ToYuv(s, w, h, format == LVAI::GRAY ? LVAI::I444 : format, Y, U, V);
  ExpectPlane(Y, dst.plane0, dst.stride0, 1, 0, what + " Y");
  switch (format) {
    case LVAI::GRAY: break;
    case LVAI::NV12:
    case LVAI::NV21:
      ExpectPlane(U, dst.plane1, dst.stride1, 2, format == LVAI::NV12 ? 0 : 1, what + " U");
      ExpectPlane(V, dst.plane1, dst.stride1, 2, format == LVAI::NV12 ? 1 : 0, what + " V");
      break;
    default:
      ExpectPlane(U, dst.plane1, dst.stride1, 1, 0, what + " U");
      ExpectPlane(V, dst.plane2, dst.stride2, 1, 0, what + " V");
      break;
  }
}

TEST(FaceColorConvert, EveryPairEqualsTheFormulasBitForBit) {
  const auto& formats = lvtest::AllFaceFormats();
  ASSERT_EQ(formats.size(), 9u);
  int checked = 0;
  for (const lvtest::Size2& size : lvtest::CheckSizes()) {
    for (int from : formats) {
      const LVAI::Image src = lvtest::RandomImage(from, size.width, size.height, from * 31 + size.width);
      for (int to : formats) {
        LVAI::Image dst;
        const std::string what = std::to_string(from) + " -> " + std::to_string(to) + " at " +
                                 std::to_string(size.width) + "x" + std::to_string(size.height);
        ASSERT_EQ(LVAI::cvtColor(src, dst, static_cast<LVAI::PixelFormat>(to)), 0) << what;
        ExpectConverted(src, dst, to, what);
        ++checked;
      }
    }
  }
  // Four sizes times 9 x 9 format pairs; a shortened size list would fail here instead of quietly
  // testing less.
  EXPECT_EQ(checked, 4 * 81);
}

TEST(FaceColorConvert, SameFormatAndGrayFromYuvShareTheSource) {
  LVAI::Image nv12 = lvtest::RandomImage(LVAI::NV12, 8, 6, 3);
  LVAI::Image same;
  ASSERT_EQ(LVAI::cvtColor(nv12, same, LVAI::NV12), 0);
  // No pixels are copied for an identical format: both images point at one buffer, so the write
  // through one below is visible through the other.
  EXPECT_EQ(same.plane0, nv12.plane0);
  same.plane0[0] = 99;
  EXPECT_EQ(nv12.plane0[0], 99);

  const LVAI::Image gray = LVAI::cvtColor(nv12, LVAI::GRAY);
  EXPECT_EQ(gray.format, LVAI::GRAY);
  // The luma plane of a YUV image already is the gray image, so it is shared and the chroma fields
  // are cleared.
  EXPECT_EQ(gray.plane0, nv12.plane0);
  EXPECT_EQ(gray.plane1, nullptr);
  EXPECT_EQ(gray.stride1, 0);
  EXPECT_EQ(gray.width, 8);

  // The value form with a null destination gives a new image of the source's size.
  const LVAI::Image bgr = LVAI::cvtColor(lvtest::RandomImage(LVAI::NV21, 6, 4, 1), LVAI::BGR);
  EXPECT_EQ(bgr.format, LVAI::BGR);
  EXPECT_EQ(bgr.width, 6);
  EXPECT_EQ(bgr.height, 4);
}

TEST(FaceColorConvert, KnownValuesAndDestinationReuse) {
  LVAI::Image nv12(2, 2, LVAI::NV12, 1);
  const uint8_t lumas[3] = {255, 0, 16};
  const uint8_t expected[3] = {255, 0, 16};
  for (int i = 0; i < 3; ++i) {
    std::fill(nv12.plane0, nv12.plane0 + 4, lumas[i]);
    // Neutral chroma removes the U and V terms, leaving B = G = R = Y. Luma 16 must stay 16, not
    // become 0, which shows that luma is treated as full range.
    nv12.plane1[0] = nv12.plane1[1] = 128;
    LVAI::Image bgr;
    ASSERT_EQ(LVAI::cvtColor(nv12, bgr, LVAI::BGR), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(bgr.plane0[c], expected[i]) << "luma " << int(lumas[i]);
  }
  LVAI::Image red(1, 1, LVAI::BGR, 1);
  red.plane0[0] = 0;
  red.plane0[1] = 0;
  red.plane0[2] = 255;
  LVAI::Image gray;
  ASSERT_EQ(LVAI::cvtColor(red, gray, LVAI::GRAY), 0);
  EXPECT_EQ(gray.plane0[0], 77);

  // A destination of the right size and format keeps its buffer and strides and takes the
  // source's orientation; one of another width is re-created.
  LVAI::Image src = lvtest::RandomImage(LVAI::RGBA, 10, 4, 8);
  src.orientation = 6;
  // A row of ten BGR pixels takes 30 bytes. The stride of 40 makes a kept buffer distinguishable
  // from a re-created one, whose stride is 30 as seen with the narrow image.
  LVAI::Image dst(10, 4, LVAI::BGR, 1, 40);
  unsigned char* kept = dst.plane0;
  ASSERT_EQ(LVAI::cvtColor(src, dst, LVAI::BGR), 0);
  EXPECT_EQ(dst.plane0, kept);
  EXPECT_EQ(dst.stride0, 40);
  EXPECT_EQ(dst.orientation, 6);
  ExpectConverted(src, dst, LVAI::BGR, "reused");
  LVAI::Image narrow(9, 4, LVAI::BGR, 1);
  ASSERT_EQ(LVAI::cvtColor(src, narrow, LVAI::BGR), 0);
  EXPECT_EQ(narrow.width, 10);
  EXPECT_EQ(narrow.stride0, 30);

  // Converting an image into itself keeps the pixels it is read from.
  LVAI::Image self = lvtest::RandomImage(LVAI::BGRA, 5, 3, 4);
  // The expected values need a deep copy, because self no longer holds the BGRA pixels after the
  // call.
  const LVAI::Image before = self.clone();
  ASSERT_EQ(LVAI::cvtColor(self, self, LVAI::RGB), 0);
  ExpectConverted(before, self, LVAI::RGB, "in place");
}

TEST(FaceColorConvert, UnsupportedFormatsAreReported) {
  lvtest::LogCapture log;
  const LVAI::Image src = lvtest::RandomImage(LVAI::BGR, 4, 4, 2);
  LVAI::Image dst(4, 4, LVAI::GRAY, 1);
  unsigned char* before = dst.plane0;
  // An unknown target is refused before the destination is touched, so its buffer and format
  // survive.
  EXPECT_EQ(LVAI::cvtColor(src, dst, static_cast<LVAI::PixelFormat>(2)), -1);
  EXPECT_EQ(dst.plane0, before);
  EXPECT_EQ(dst.format, LVAI::GRAY);
  LVAI::Image odd(4, 4, 770, 1);
  LVAI::Image out;
  EXPECT_EQ(LVAI::cvtColor(odd, out, LVAI::RGBA), -1);
  EXPECT_EQ(out.format, LVAI::RGBA) << "prepared before the source is examined";
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The number logged is the format that was refused: the target in the first call, the source in
  // the second.
  EXPECT_EQ(entries[0].text, "Un impl cvtColor: 2");
  EXPECT_EQ(entries[1].text, "Un impl cvtColor: 770");
  EXPECT_EQ(entries[0].tag, "KelAI");
  EXPECT_EQ(entries[0].priority, 6);
  // An empty source of a known format converts nothing and reports nothing.
  LVAI::Image empty;
  empty.format = LVAI::BGR;
  EXPECT_EQ(LVAI::cvtColor(empty, out, LVAI::RGB), -1);
  EXPECT_EQ(log.Entries().size(), 2u);
}

}  // namespace
