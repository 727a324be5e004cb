/*
 * Checks orientation changes and resizing of images in the face formats. The table gives the
 * transform code between two orientations, kMoves turns a code into a flip and a turn, and
 * SourceOf maps a destination pixel back to the source pixel it must equal. ExpectMoved applies
 * that to one plane at a time, so packed pixels, chroma pairs and single chroma planes go through
 * the same check. The remaining tests cover when pixels are shared or a destination is reused, and
 * what is returned and logged for formats that cannot be handled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <string>
#include <vector>

#include "face/image/ImageOps.h"
#include "face/image/ImageOpsTestUtil.h"
#include "support/LogCapture.h"

namespace {

using lvtest::At;

// [from][to], rows and columns 1..8.
const int kTransitions[8][8] = {
    {1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 4, 3, 6, 5, 8, 7}, {3, 4, 1, 2, 7, 8, 5, 6},
    {4, 3, 2, 1, 8, 7, 6, 5}, {5, 8, 7, 6, 1, 4, 3, 2}, {8, 5, 6, 7, 4, 1, 2, 3},
    {7, 6, 5, 8, 3, 2, 1, 4}, {6, 7, 8, 5, 2, 3, 4, 1},
};

TEST(FaceResizeRotate, OrientationTransformTable) {
  int checked = 0;
  for (int from = 1; from <= 8; ++from) {
    for (int to = 1; to <= 8; ++to) {
      EXPECT_EQ(LVAI::orientationTransform(from, to), kTransitions[from - 1][to - 1])
          << from << " -> " << to;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 64);
  // An orientation outside 1..8 counts as 1: 9 to 6 answers like 1 to 6, and 6 to -3 like 6 to 1,
  // which is 8.
  EXPECT_EQ(LVAI::orientationTransform(0, 6), 6);
  EXPECT_EQ(LVAI::orientationTransform(9, 6), 6);
  EXPECT_EQ(LVAI::orientationTransform(6, -3), 8);
}

// How each transform code moves the pixels: a vertical flip first, then a clockwise turn.
struct Move {
  bool flip;
  // One of 0, 90, 180 or 270; SourceOf takes other values as no turn.
  int degrees;
};
// Indexed by transform code, with entry 0 only filling the place. Code 2 combines the flip with a
// half turn, which together mirror left to right.
const Move kMoves[9] = {{false, 0},  {false, 0},  {true, 180}, {false, 180}, {true, 0},
                        {true, 90},  {false, 270}, {true, 270}, {false, 90}};

// Source pixel read for destination (x, y) of a W x H plane.
void SourceOf(const Move& m, int W, int H, int x, int y, int& sx, int& sy) {
  // W and H are the source's, and the turn is undone first. For a 7 x 5 plane turned by 90,
  // destination (0, 0) reads source (0, 4), the bottom-left pixel.
  switch (m.degrees) {
    case 90: sx = y; sy = H - 1 - x; break;
    case 180: sx = W - 1 - x; sy = H - 1 - y; break;
    case 270: sx = W - 1 - y; sy = x; break;
    default: sx = x; sy = y; break;
  }
  // The flip came before the turn, so on the way back it is undone last, on a source row.
  if (m.flip) sy = H - 1 - sy;
}

// W and H are the source plane's size in units, and unit is the number of bytes that travel
// together. Bytes inside a unit must keep their order, and the first difference ends the check.
void ExpectMoved(const uint8_t* src, int ss, const uint8_t* dst, int ds, int W, int H, int unit,
                 const Move& m, const std::string& what) {
  const bool swaps = m.degrees == 90 || m.degrees == 270;
  // Quarter turns swap the destination's sides, so the loops run over the swapped size.
  const int w = swaps ? H : W, h = swaps ? W : H;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sx = 0, sy = 0;
      SourceOf(m, W, H, x, y, sx, sy);
      for (int c = 0; c < unit; ++c) {
        if (At(dst, ds, x, y, unit, c) != At(src, ss, sx, sy, unit, c)) {
          ADD_FAILURE() << what << " at (" << x << ", " << y << ")";
          return;
        }
      }
    }
  }
}

TEST(FaceResizeRotate, EveryFormatThroughEveryOrientationAndBack) {
  int checked = 0;
  for (int format : lvtest::AllFaceFormats()) {
    for (const lvtest::Size2 size : {lvtest::Size2{7, 5}, lvtest::Size2{6, 4}, lvtest::Size2{1, 1}}) {
      const LVAI::Image src = lvtest::RandomImage(format, size.width, size.height, format + size.width);
      for (int target = 1; target <= 8; ++target) {
        const std::string what = "format " + std::to_string(format) + " to " + std::to_string(target);
        LVAI::Image turned;
        ASSERT_EQ(LVAI::rotation(src, turned, target), 0) << what;
        EXPECT_EQ(turned.orientation, target);
        // The source starts at orientation 1, so row 0 of the table applies.
        const Move& m = kMoves[kTransitions[0][target - 1]];
        // Luma or packed pixels against the plain move; chroma planes in their own units.
        ExpectMoved(src.plane0, src.stride0, turned.plane0, turned.stride0, size.width, size.height,
                    lvtest::BytesOf(format), m, what + " plane 0");
        // Halved chroma rounds up: 7 x 5 luma has 4 x 3 chroma samples.
        const int cw = (size.width + 1) / 2, ch = (size.height + 1) / 2;
        // A pair moves as one unit of two bytes, so swapped U and V would fail here.
        if (format == LVAI::NV12 || format == LVAI::NV21)
          ExpectMoved(src.plane1, src.stride1, turned.plane1, turned.stride1, cw, ch, 2, m, what + " pairs");
        if (format == LVAI::I420 || format == LVAI::I444) {
          const int pw = format == LVAI::I420 ? cw : size.width, ph = format == LVAI::I420 ? ch : size.height;
          ExpectMoved(src.plane1, src.stride1, turned.plane1, turned.stride1, pw, ph, 1, m, what + " U");
          ExpectMoved(src.plane2, src.stride2, turned.plane2, turned.stride2, pw, ph, 1, m, what + " V");
        }
        LVAI::Image back = LVAI::rotate(turned, 1);
        ASSERT_EQ(back.width, size.width) << what;
        // Each entry ends in row bytes and rows. Zero row bytes mark a plane the format lacks, and
        // the loop skips it without reading through its pointers.
        const auto planes = {std::make_tuple(src.plane0, src.stride0, back.plane0, back.stride0, size.width * lvtest::BytesOf(format), size.height),
                             std::make_tuple(src.plane1, src.stride1, back.plane1, back.stride1,
                                             format == LVAI::I444 ? size.width : (format == LVAI::I420 ? cw : (format == LVAI::NV12 || format == LVAI::NV21 ? 2 * cw : 0)),
                                             format == LVAI::I444 ? size.height : ch),
                             std::make_tuple(src.plane2, src.stride2, back.plane2, back.stride2,
                                             format == LVAI::I444 ? size.width : (format == LVAI::I420 ? cw : 0),
                                             format == LVAI::I444 ? size.height : ch)};
        for (const auto& [a, as, b, bs, bytes, rows] : planes)
          if (bytes > 0) lvtest::ExpectPlaneEq(a, as, b, bs, bytes, rows, what + " and back");
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 9 * 3 * 8);
}

TEST(FaceResizeRotate, SharingAndRefusal) {
  LVAI::Image src = lvtest::RandomImage(LVAI::RGBA, 4, 3, 1);
  src.orientation = 6;
  LVAI::Image same;
  EXPECT_EQ(LVAI::rotation(src, same, 6), 0);
  // With equal orientations no pixels are copied; the result points at the source's plane.
  EXPECT_EQ(same.plane0, src.plane0);
  // Orientation 6 back to 1 is transform 8, a clockwise quarter turn.
  LVAI::Image up;
  EXPECT_EQ(LVAI::rotation(src, up, 1), 0);
  EXPECT_EQ(up.width, 3);
  EXPECT_EQ(up.height, 4);
  ExpectMoved(src.plane0, src.stride0, up.plane0, up.stride0, 4, 3, 4, kMoves[8], "6 to 1");

  // Rotating into the image itself keeps the pixels it reads.
  LVAI::Image self = lvtest::RandomImage(LVAI::GRAY, 5, 5, 2);
  // The expected pixels need storage of their own, because self is both source and destination of
  // the call.
  const LVAI::Image before = self.clone();
  EXPECT_EQ(LVAI::rotation(self, self, 3), 0);
  ExpectMoved(before.plane0, before.stride0, self.plane0, self.stride0, 5, 5, 1, kMoves[3], "in place");

  lvtest::LogCapture log;
  LVAI::Image other(4, 4, 2, 1);
  LVAI::Image out;
  // Format 2 cannot be rotated: the call returns -1 and logs the format, the current orientation
  // and the target.
  EXPECT_EQ(LVAI::rotation(other, out, 6), -1);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"failed rotation pixelformat(2) : (1) to (6)"});
}

TEST(FaceResizeRotate, ResizeKeepsChromaOrderAndReusesItsDestination) {
  LVAI::Image nv21(64, 48, LVAI::NV21, 1);
  std::fill(nv21.plane0, nv21.plane0 + 64 * 48, 90);
  // Constant planes survive averaging unchanged, so the halved image must show 200 before 50;
  // swapped or mixed chroma bytes would change that.
  for (int i = 0; i < 64 * 24; i += 2) {
    nv21.plane1[i] = 200;
    nv21.plane1[i + 1] = 50;
  }
  LVAI::Image half;
  LVAI::resize(nv21, half, 32, 24);
  ASSERT_EQ(half.format, LVAI::NV21);
  ASSERT_EQ(half.width, 32);
  EXPECT_EQ(half.plane0[5], 90);
  EXPECT_EQ(half.plane1[0], 200);
  EXPECT_EQ(half.plane1[1], 50);

  unsigned char* kept = half.plane0;
  // The destination already has the right size and format, so its buffer is kept. The returned
  // image shares it, which the 7 written through one and read through the other proves.
  LVAI::Image shared = LVAI::resize(nv21, 32, 24, &half);
  EXPECT_EQ(half.plane0, kept);
  shared.plane0[0] = 7;
  EXPECT_EQ(half.plane0[0], 7);
  // The size fits but the format does not: the destination takes on the source's format.
  LVAI::Image gray(32, 24, LVAI::GRAY, 1);
  LVAI::resize(nv21, gray, 32, 24);
  EXPECT_EQ(gray.format, LVAI::NV21);

  for (int format : lvtest::AllFaceFormats()) {
    const LVAI::Image flat = lvtest::RandomImage(format, 9, 7, 3);
    // Only plane 0 is compared, which is the luma or the packed pixels.
    const LVAI::Image same = LVAI::resize(flat, 9, 7);
    ASSERT_EQ(same.format, format);
    lvtest::ExpectPlaneEq(flat.plane0, flat.stride0, same.plane0, same.stride0,
                          9 * lvtest::BytesOf(format), 7, "resize to the same size, " + std::to_string(format));
  }

  lvtest::LogCapture log;
  LVAI::Image other(4, 4, 770, 1);
  LVAI::Image out = LVAI::resize(other, 2, 2);
  // A format without a resize still appears on the result, and one log line names it.
  EXPECT_EQ(out.format, 770);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Un impl resize: 770"});
}

}  // namespace
