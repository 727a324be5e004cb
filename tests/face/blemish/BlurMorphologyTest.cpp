/*
 * Checks the in-place blur and the mask operations (dilation, erosion, hole filling, grey
 * reconstruction) against two kinds of expectation: small results written out by hand, and slow
 * direct computations in the helpers here. The randomised tests draw a plane from a seeded
 * generator, keep a copy or compute the expected result before the in-place call, and then ask for
 * byte-for-byte equality. Each of those tests also counts its combinations, so a loop that
 * silently runs too few times fails. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "face/blemish/StackBlur.h"

namespace {

using ManualSpotless::CStackBlur;

// Takes the generator by reference and advances it, so successive calls give different planes.
// Adding or moving a call changes the data that later calls in the same test receive.
std::vector<uint8_t> RandomPlane(std::mt19937& rng, std::size_t count) {
  // The distribution is over int because the standard does not allow uint8_t as its type; the cast
  // on each draw loses nothing in 0..255.
  std::uniform_int_distribution<int> value(0, 255);
  std::vector<uint8_t> plane(count);
  for (uint8_t& v : plane) v = static_cast<uint8_t>(value(rng));
  return plane;
}

// One separable pass of the triangular kernel over lines of n samples `step` apart, the sum
// taken directly and divided by (r + 1)^2 with truncation, positions clamped to the line.
void DirectPass(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, int lines, int n,
                int lineStep, int step, int r) {
  // The two step arguments choose the direction: lineStep = width with step = 1 walks along rows,
  // lineStep = 1 with step = width walks down columns.
  for (int l = 0; l < lines; ++l) {
    for (int i = 0; i < n; ++i) {
      long long sum = 0;
      for (int k = -r; k <= r; ++k) {
        // Clamping repeats the end sample for positions off the line. With n = 1 every position
        // reads the same sample, so the pass returns it unchanged.
        const int at = std::min(std::max(i + k, 0), n - 1);
        sum += static_cast<long long>(r + 1 - std::abs(k)) * src[l * lineStep + at * step];
      }
      // The weights add up to (r + 1)^2, for example 1 + 2 + 3 + 2 + 1 = 9 at r = 2, so the
      // quotient cannot exceed 255 and fits the byte.
      dst[l * lineStep + i * step] = static_cast<uint8_t>(sum / ((r + 1LL) * (r + 1LL)));
    }
  }
}

// The blur of channel c of pixels `bytes` apart: rows first, then columns.
std::vector<uint8_t> DirectBlur(const std::vector<uint8_t>& plane, int width, int height,
                                int bytes, int c, int r) {
  std::vector<uint8_t> channel(static_cast<std::size_t>(width) * height);
  // Indexing by i * bytes assumes packed rows, a stride of exactly width * bytes, which is how the
  // callers lay out their planes.
  for (std::size_t i = 0; i < channel.size(); ++i) channel[i] = plane[i * bytes + c];
  std::vector<uint8_t> rows(channel.size()), out(channel.size());
  // Truncation to bytes happens after each pass, so swapping rows and columns could change results
  // by a level and break the exact comparison.
  DirectPass(channel, rows, height, width, width, 1, r);
  DirectPass(rows, out, width, height, 1, width, r);
  return out;
}

TEST(BlurMorphologyTest, BlurRadiusOneWeighsOneTwoOneWithTruncation) {
  std::vector<uint8_t> row = {0, 0, 255, 0, 0};
  CStackBlur blur;
  blur.Blur(row.data(), 5, 1, 5, 1);
  // 255 / 4 = 63.75 and 2 * 255 / 4 = 127.5 both lose their fraction; rounding would give 64 and
  // 128. The plane is one row high, so the column pass changes nothing.
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 63, 127, 63, 0}));
  // Edge pixels repeat: (2 * 100 + 1 * 100 + 0) / 4 at the left end, not (2 * 100 + 0) / 4.
  std::vector<uint8_t> edge = {100, 100, 0, 0, 0, 40};
  blur.Blur(edge.data(), 6, 1, 6, 1);
  // At the right end 40 also stands in for the pixel past the edge: (0 + 2 * 40 + 40) / 4 = 30,
  // while its neighbour gets 40 / 4 = 10.
  EXPECT_EQ(edge, (std::vector<uint8_t>{100, 75, 25, 0, 10, 30}));
  // The same along a column.
  std::vector<uint8_t> column = {0, 0, 255, 0, 0};
  blur.Blur(column.data(), 1, 5, 1, 1);
  EXPECT_EQ(column, (std::vector<uint8_t>{0, 63, 127, 63, 0}));
}

TEST(BlurMorphologyTest, BlurKeepsUniformPlanesAndIgnoresRadiiBelowOne) {
  CStackBlur blur;
  // Radius 40 reaches far beyond the 9 x 6 plane. A uniform plane must still come back exact,
  // because 201 * (r + 1)^2 divides without remainder.
  for (int radius : {1, 2, 7, 40}) {
    std::vector<uint8_t> plane(9 * 6, 201);
    blur.Blur(plane.data(), 9, 6, 9, radius);
    EXPECT_EQ(plane, std::vector<uint8_t>(9 * 6, 201)) << "radius " << radius;
  }
  std::mt19937 rng(7);
  const std::vector<uint8_t> original = RandomPlane(rng, 8 * 5);
  for (int radius : {0, -1, -20}) {
    std::vector<uint8_t> plane = original;
    blur.Blur(plane.data(), 8, 5, 8, radius);
    EXPECT_EQ(plane, original) << "radius " << radius;
    std::vector<uint8_t> four = RandomPlane(rng, 8 * 5 * 4);
    const std::vector<uint8_t> fourBefore = four;
    // A stride of 32 for width 8 means four bytes a pixel, so the early exit for small radii is
    // checked in both pixel layouts.
    blur.Blur(four.data(), 8, 5, 32, radius);
    EXPECT_EQ(four, fourBefore) << "radius " << radius;
  }
}

TEST(BlurMorphologyTest, BlurMatchesTheDirectWeightedSum) {
  struct Size {
    int width, height;
  };
  // Includes planes narrower than the kernel, where edge repetition carries most weight.
  const std::vector<Size> sizes = {{37, 29}, {64, 48}, {5, 3}, {1, 17}, {23, 1}};
  std::mt19937 rng(8115);
  CStackBlur blur;
  int checked = 0;
  for (const Size& s : sizes) {
    for (int radius : {1, 3, 7, 15}) {
      SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " radius " +
                   std::to_string(radius));
      const std::size_t count = static_cast<std::size_t>(s.width) * s.height;
      std::vector<uint8_t> plane = RandomPlane(rng, count);
      // The expected plane has to be computed before the call, since Blur overwrites its input.
      const std::vector<uint8_t> expected = DirectBlur(plane, s.width, s.height, 1, 0, radius);
      blur.Blur(plane.data(), s.width, s.height, s.width, radius);
      ASSERT_EQ(plane, expected);

      std::vector<uint8_t> four = RandomPlane(rng, count * 4);
      const std::vector<uint8_t> before = four;
      blur.Blur(four.data(), s.width, s.height, s.width * 4, radius);
      for (int c = 0; c < 3; ++c) {
        const std::vector<uint8_t> channel = DirectBlur(before, s.width, s.height, 4, c, radius);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(four[i * 4 + c], channel[i]) << "pixel " << i << " byte " << c;
        }
      }
      // The fourth byte of each pixel is not blurred and must keep its input value.
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(four[i * 4 + 3], before[i * 4 + 3]);
      ++checked;
    }
  }
  // 5 sizes times 4 radii make 20. A failed ASSERT leaves the test early, so this line is reached
  // after every combination has matched.
  EXPECT_EQ(checked, static_cast<int>(sizes.size()) * 4);
}

TEST(BlurMorphologyTest, BlurLeavesRowsTooNarrowForFourBytesAlone) {
  std::mt19937 rng(3);
  CStackBlur blur;
  // Two or three bytes a pixel, or rows shorter than the width: nothing is read or written
  // beyond width * height * (stride / width) bytes, and nothing changes.
  for (int stride : {20, 30, 9, 0}) {
    // The integer division gives the bytes per pixel: 2 for stride 20 and 3 for 30. Strides 9 and
    // 0 give 0, which max raises to 1, leaving a 40-byte plane.
    std::vector<uint8_t> plane = RandomPlane(rng, 10 * 4 * std::max(1, stride / 10));
    const std::vector<uint8_t> before = plane;
    blur.Blur(plane.data(), 10, 4, stride, 2);
    EXPECT_EQ(plane, before) << "stride " << stride;
  }
  std::vector<uint8_t> plane(4, 9);
  // Zero width and zero height are tried separately; each must return with the four bytes intact.
  blur.Blur(plane.data(), 0, 4, 4, 2);
  blur.Blur(plane.data(), 4, 0, 4, 2);
  EXPECT_EQ(plane, std::vector<uint8_t>(4, 9));
}

// 255 where any (dilation) or every (erosion) pixel of the clipped window is 255.
std::vector<uint8_t> DirectMorph(const std::vector<uint8_t>& mask, int width, int height, int r,
                                 bool dilate) {
  // Clipping means pixels outside the plane do not count: they neither add to a dilation nor spoil
  // an erosion, so a full mask stays full up to its border.
  std::vector<uint8_t> out(mask.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // These starting values also settle an empty window: any stays false and every stays true,
      // giving 0 for dilation and 255 for erosion. The negative radius rows of the table below
      // expect the same.
      bool any = false, every = true;
      for (int v = std::max(0, y - r); v <= std::min(height - 1, y + r); ++v) {
        for (int u = std::max(0, x - r); u <= std::min(width - 1, x + r); ++u) {
          any = any || mask[v * width + u] == 255;
          every = every && mask[v * width + u] == 255;
        }
      }
      out[y * width + x] = (dilate ? any : every) ? 255 : 0;
    }
  }
  return out;
}

std::vector<uint8_t> MaskFromRows(const std::vector<std::string>& rows) {
  std::vector<uint8_t> mask;
  for (const std::string& row : rows) {
    // Rows must have equal length, because the tests take the width from the first row alone.
    for (char c : row) mask.push_back(c == '#' ? 255 : 0);
  }
  return mask;
}

// One table row: `mask` and `expected` are drawn with '#' for 255 and any other character for 0,
// and must have the same dimensions.
struct MorphCase {
  std::string name;
  std::vector<std::string> mask;
  int radius;
  bool dilate;
  std::vector<std::string> expected;
};

// The radius 2147483647 rows matter because adding such a radius to a coordinate above 0 overflows
// int; the result must equal that of a window covering the plane. In smallPlaneErodes the one gap,
// at column 4 of row 2, is within 2 of every pixel in columns 2 to 4, so columns 0 and 1 survive.
TEST(BlurMorphologyTest, MorphMaskTable) {
  const std::vector<MorphCase> cases = {
      {"pixelGrowsToASquare", {".......", ".......", "...#...", ".......", "......."}, 1, true,
       {".......", "..###..", "..###..", "..###..", "......."}},
      {"cornerPixelIsClipped", {"#.....", "......", "......", "......", "......"}, 1, true,
       {"##....", "##....", "......", "......", "......"}},
      {"squareErodesToItsCentre",
       {".......", ".###...", ".###...", ".###...", ".......", "......."}, 1, false,
       {".......", ".......", "..#....", ".......", ".......", "......."}},
      {"cornerSquareKeepsTwoByTwo",
       {"###....", "###....", "###....", ".......", ".......", "......."}, 1, false,
       {"##.....", "##.....", ".......", ".......", ".......", "......."}},
      // The window covers the plane: the clipped-window maximum.
      {"smallPlaneDilates", {".....", ".....", ".....", ".....", "#...."}, 2, true,
       {".....", ".....", "###..", "###..", "###.."}},
      {"smallPlaneErodes", {"#####", "#####", "####.", "#####", "#####"}, 2, false,
       {"##...", "##...", "##...", "##...", "##..."}},
      {"hugeRadiusCoversThePlane", {".....", "....#", "....."}, 2147483647, true,
       {"#####", "#####", "#####"}},
      {"hugeRadiusErosion", {"#####", "####.", "#####"}, 2147483647, false,
       {".....", ".....", "....."}},
      {"negativeRadiusDilationClears", {"##...", ".#...", "....."}, -1, true,
       {".....", ".....", "....."}},
      {"negativeRadiusErosionFills", {"##...", ".#...", "....."}, -1, false,
       {"#####", "#####", "#####"}},
  };
  ASSERT_FALSE(cases.empty());
  for (const MorphCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> mask = MaskFromRows(c.mask);
    const int width = static_cast<int>(c.mask[0].size());
    const int height = static_cast<int>(c.mask.size());
    ManualSpotless::MorphMask(mask.data(), width, height, c.radius, c.dilate);
    // EXPECT lets the remaining cases run after a mismatch, and the trace names the failing one.
    EXPECT_EQ(mask, MaskFromRows(c.expected));
  }
}

// The window side is 2 * radius + 1. At 5x5 it is 3 for radius 1, smaller than the plane, but 5
// for radius 2, as large as the plane; at 40x17 radius 8 it equals the height of 17.
TEST(BlurMorphologyTest, MorphMaskMatchesTheClippedWindowOnRandomMasks) {
  struct Shape {
    int width, height, radius;
  };
  // Both the summed-area form (window smaller than the plane) and the maximum form.
  const std::vector<Shape> shapes = {{31, 23, 1}, {31, 23, 3}, {40, 17, 8}, {5, 5, 2},
                                     {5, 5, 1},   {9, 4, 2},   {3, 30, 1},  {12, 12, 20}};
  std::mt19937 rng(8116);
  int checked = 0;
  for (const Shape& s : shapes) {
    // A 3 x 3 window is entirely on with probability density^9, about 0.63 at 0.95 but 0.002 at
    // 0.5. Dense masks therefore give erosion something to keep, and sparse ones leave dilation
    // gaps to preserve.
    for (double density : {0.05, 0.5, 0.95}) {
      std::bernoulli_distribution on(density);
      std::vector<uint8_t> mask(static_cast<std::size_t>(s.width) * s.height);
      for (uint8_t& v : mask) v = on(rng) ? 255 : 0;
      for (bool dilate : {true, false}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " radius " +
                     std::to_string(s.radius) + (dilate ? " dilate" : " erode"));
        // MorphMask works in place, so it gets a copy; the untouched mask feeds the reference and
        // the second operation.
        std::vector<uint8_t> out = mask;
        ManualSpotless::MorphMask(out.data(), s.width, s.height, s.radius, dilate);
        ASSERT_EQ(out, DirectMorph(mask, s.width, s.height, s.radius, dilate));
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, static_cast<int>(shapes.size()) * 3 * 2);
}

// On masks of 0 and 255 a capped sum and a maximum agree, so the tests above cannot tell the two
// forms apart. Grey values can: two neighbours of 100 give 200 in the summed form, not 100.
TEST(BlurMorphologyTest, MorphMaskOnGreyValues) {
  // Summed-area form: the window sum capped at 255.
  std::vector<uint8_t> sums(5 * 5, 0);
  // Index is y * 5 + x: 12 is the centre (2, 2), 13 its right neighbour and 7 the pixel above it.
  sums[12] = 100;
  sums[13] = 100;
  sums[7] = 90;
  ManualSpotless::MorphMask(sums.data(), 5, 5, 1, true);
  EXPECT_EQ(sums[0], 0);
  EXPECT_EQ(sums[4], 0);
  EXPECT_EQ(sums[11], 190);  // 100 + 90
  EXPECT_EQ(sums[12], 255);  // 290 capped
  EXPECT_EQ(sums[14], 100);
  EXPECT_EQ(sums[17], 200);
  EXPECT_EQ(sums[22], 0);
  // Maximum form: each pixel's window read from the values before the step, so 200 spreads
  // one pixel, not along the whole row.
  std::vector<uint8_t> row = {0, 0, 0, 0, 200, 0, 0, 60};
  ManualSpotless::MorphMask(row.data(), 8, 1, 1, true);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 200, 200, 200, 60, 60}));
  // Erosion there is the window minimum.
  std::vector<uint8_t> low = {250, 250, 250, 30, 250, 250, 250, 250};
  ManualSpotless::MorphMask(low.data(), 8, 1, 1, false);
  EXPECT_EQ(low, (std::vector<uint8_t>{250, 250, 30, 30, 30, 250, 250, 250}));
}

// Drawn like MorphCase. Background that reaches the frame through 4-connected steps stays;
// enclosed background becomes 255.
struct FillCase {
  std::string name;
  std::vector<std::string> mask;
  std::vector<std::string> expected;
};

TEST(BlurMorphologyTest, FillHolesTable) {
  const std::vector<FillCase> cases = {
      {"closedRing",
       {"........", "..####..", ".#....#.", ".#....#.", "..####..", "........"},
       {"........", "..####..", ".######.", ".######.", "..####..", "........"}},
      {"openToTheBorder",
       {".#####", ".#...#", ".#....", ".#####"},
       {".#####", ".#...#", ".#....", ".#####"}},
      // Background counts as 4-connected: a diagonal step does not let the outside in.
      {"diagonalLinkOnly",
       {"......", ".###..", ".#.#..", ".##.#.", "....#.", "......"},
       {"......", ".###..", ".###..", ".##.#.", "....#.", "......"}},
      {"holeAgainstTheFrameIsKept", {"#.#", "###"}, {"#.#", "###"}},
      {"twoHoles", {"#####", "#.#.#", "#####"}, {"#####", "#####", "#####"}},
      {"allBackground", {"....", "...."}, {"....", "...."}},
  };
  ASSERT_FALSE(cases.empty());
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> mask = MaskFromRows(c.mask);
    ManualSpotless::FillHoles(mask.data(), static_cast<int>(c.mask[0].size()),
                              static_cast<int>(c.mask.size()));
    EXPECT_EQ(mask, MaskFromRows(c.expected));
  }
}

// Reconstruction by repeated elementary dilation under the mask until nothing changes.
std::vector<uint8_t> IteratedReconstruction(const std::vector<uint8_t>& mask,
                                            std::vector<uint8_t> marker, int width, int height,
                                            int connectivity) {
  // Cutting the marker down to the mask first makes it a valid start: from here values can rise
  // but not pass the mask, so the loop must end.
  for (std::size_t i = 0; i < marker.size(); ++i) marker[i] = std::min(marker[i], mask[i]);
  bool changed = true;
  while (changed) {
    changed = false;
    // Each sweep reads `marker` and writes `next`, so a value travels one pixel per sweep whatever
    // the scan order.
    std::vector<uint8_t> next = marker;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t v = marker[y * width + x];
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (connectivity == 4 && dx != 0 && dy != 0) continue;
            const int u = x + dx, w = y + dy;
            if (u < 0 || u >= width || w < 0 || w >= height) continue;
            v = std::max(v, marker[w * width + u]);
          }
        }
        // The mask limits the growth at every step, so a value crossing a low ridge leaves it at
        // the ridge's height.
        v = std::min(v, mask[y * width + x]);
        if (v != next[y * width + x]) {
          next[y * width + x] = v;
          changed = true;
        }
      }
    }
    marker.swap(next);
  }
  return marker;
}

TEST(BlurMorphologyTest, ReconstructionMatchesIterationUntilStable) {
  struct Size {
    int width, height;
  };
  const std::vector<Size> sizes = {{24, 19}, {61, 47}, {1, 20}, {17, 1}};
  std::mt19937 rng(8117);
  int checked = 0;
  for (const Size& s : sizes) {
    const std::size_t count = static_cast<std::size_t>(s.width) * s.height;
    // Smooth-ish grey masks so that basins and ridges form, then three kinds of marker.
    std::vector<uint8_t> mask = RandomPlane(rng, count);
    // Unblurred noise would have few regions wider than a pixel or two for the values to flood
    // through.
    CStackBlur().Blur(mask.data(), s.width, s.height, s.width, 2);
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<uint8_t> marker(count, 0);
      std::uniform_int_distribution<int> pick(0, static_cast<int>(count) - 1);
      if (kind == 0) {
        for (int k = 0; k < 4; ++k) marker[pick(rng)] = 255;  // a few seeds, clipped by the mask
      } else if (kind == 1) {
        std::uniform_int_distribution<int> drop(0, 60);
        for (std::size_t i = 0; i < count; ++i) {
          // Markers lie 0 to 60 levels below the mask, cut at 0, so almost every pixel takes part
          // instead of a few seeds.
          marker[i] = static_cast<uint8_t>(std::max(0, mask[i] - drop(rng)));
        }
      } else {
        marker = RandomPlane(rng, count);  // above the mask in places
      }
      for (int connectivity : {4, 8}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " marker " +
                     std::to_string(kind) + " connectivity " + std::to_string(connectivity));
        // Filling with 1 rather than 0 exposes a pixel left unwritten where the expected result is
        // 0.
        std::vector<uint8_t> out(count, 1);
        ManualSpotless::ReconstructByDilation(mask.data(), marker.data(), connectivity,
                                              out.data(), s.width, s.height);
        ASSERT_EQ(out, IteratedReconstruction(mask, marker, s.width, s.height, connectivity));
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, static_cast<int>(sizes.size()) * 3 * 2);
}

TEST(BlurMorphologyTest, ReconstructionWithAnotherConnectivityWritesNothing) {
  std::mt19937 rng(5);
  const std::vector<uint8_t> mask = RandomPlane(rng, 6 * 4);
  const std::vector<uint8_t> marker = RandomPlane(rng, 6 * 4);
  for (int connectivity : {5, 0, 6, -4}) {
    // 17 is a sentinel: an output that was cleared, or copied from the marker, would show up as a
    // difference.
    std::vector<uint8_t> out(6 * 4, 17);
    ManualSpotless::ReconstructByDilation(mask.data(), marker.data(), connectivity, out.data(),
                                          6, 4);
    EXPECT_EQ(out, std::vector<uint8_t>(6 * 4, 17)) << "connectivity " << connectivity;
  }
}

TEST(BlurMorphologyTest, ReconstructionInPlaceOverItsMarker) {
  // A bright seed fills its side up to the mask and passes the low wall only at its height.
  const std::vector<uint8_t> mask = {90, 90, 90, 20, 90, 90, 90,  //
                                     90, 90, 90, 20, 90, 90, 90,  //
                                     90, 90, 90, 20, 90, 90, 90};
  std::vector<uint8_t> marker(mask.size(), 0);
  // Index 7 is row 1, column 0. The seed of 200 is cut to the mask's 90, fills columns 0 to 2,
  // drops to 20 in column 3 and stays at 20 beyond, although the mask allows 90 there.
  marker[7] = 200;
  // Marker and output are the same buffer, so the result must not depend on reading seeds again
  // after they have been overwritten.
  ManualSpotless::ReconstructByDilation(mask.data(), marker.data(), 4, marker.data(), 7, 3);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(std::vector<uint8_t>(marker.begin() + y * 7, marker.begin() + y * 7 + 7),
              (std::vector<uint8_t>{90, 90, 90, 20, 20, 20, 20}))
        << "row " << y;
  }
}

// An empty class has no data members and no virtual functions, so a blur object carries nothing
// from one call to the next and may be reused or created as a temporary. Adding a member to either
// class fails here.
TEST(BlurMorphologyTest, ScopeAndBlurObjectsHoldNothing) {
  ManualSpotless::CScopeMarker scope;
  (void)scope;
  EXPECT_TRUE(std::is_empty<ManualSpotless::CScopeMarker>::value);
  EXPECT_TRUE(std::is_empty<CStackBlur>::value);
}

}  // namespace
