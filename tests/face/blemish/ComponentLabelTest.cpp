/*
 * Checks the labelling of connected foreground regions in byte masks: the label image, the
 * component count and the bounding boxes, for connectivity 4 and 8. Small masks are drawn as text
 * rows, which become pixels on one side and expected labels on the other, while expected boxes are
 * rebuilt from a label image and compared with the ones returned. The numbering of components is
 * checked as well as their shape, so the flood fill used as a reference for random masks must
 * visit pixels in the same order as the labeller numbers them. Further tests cover refused
 * arguments, the merging of provisional labels and the forms that take no box list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "face/blemish/ComponentLabel.h"

namespace {

using ManualSpotless::ComponentBox;
using ManualSpotless::LabelComponents;

// Pixels are row-major with no padding, so pixel (x, y) is at y * width + x and the buffer can be
// passed on with just width and height.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Rows of '#' (foreground, stored as assorted nonzero values) and '.'.
Plane FromRows(const std::vector<std::string>& rows) {
  Plane p;
  p.height = static_cast<int>(rows.size());
  // The first row sets the width, so there must be at least one row and all rows must have the
  // same length.
  p.width = static_cast<int>(rows[0].size());
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      // The remainder lies in 0..254, so a foreground byte lies in 1..255 and can't turn into
      // background. At x = 3, y = 2 it is 1 + (111 + 22) % 255 = 134. Varying the value shows that
      // any nonzero byte counts as foreground, not just 1 or 255.
      p.pixels.push_back(rows[y][x] == '#' ? static_cast<uint8_t>(1 + (x * 37 + y * 11) % 255) : 0);
    }
  }
  return p;
}

std::vector<int32_t> LabelsFromRows(const std::vector<std::string>& rows) {
  std::vector<int32_t> labels;
  for (const std::string& row : rows) {
    // One character holds one label, so a drawing can name components 0 to 9 only.
    for (char c : row) labels.push_back(c == '.' ? -1 : c - '0');
  }
  return labels;
}

// Boxes of a label image, from the labels alone.
std::vector<ComponentBox> BoxesOf(const std::vector<int32_t>& labels, int width, int n) {
  // Each box starts at the empty sentinel, top and left very large and bottom and right -1, so the
  // first pixel of a component replaces all four sides.
  std::vector<ComponentBox> boxes(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] < 0) continue;
    // Labels are packed by rows: with width 7, index 17 is row 2, column 3.
    const int y = static_cast<int>(i) / width;
    const int x = static_cast<int>(i) % width;
    // The checked access throws for a label of n or more, so a wrong label fails the test instead
    // of writing past the list.
    ComponentBox& b = boxes.at(static_cast<std::size_t>(labels[i]));
    b.top = std::min(b.top, y);
    b.bottom = std::max(b.bottom, y);
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
  }
  return boxes;
}

void ExpectBoxesEqual(const std::vector<ComponentBox>& actual,
                      const std::vector<ComponentBox>& expected) {
  // A size mismatch ends only this helper, before the loop could read past `expected`; the calling
  // test carries on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].top, expected[i].top) << "box " << i;
    EXPECT_EQ(actual[i].bottom, expected[i].bottom) << "box " << i;
    EXPECT_EQ(actual[i].left, expected[i].left) << "box " << i;
    EXPECT_EQ(actual[i].right, expected[i].right) << "box " << i;
  }
}

// An empty `labels` list means that the exact numbering isn't compared; the count, the foreground
// check and the boxes still are. The checkerboard with connectivity 4 needs this, since its 4 + 3
// + 4 + 3 + 4 = 18 components don't fit into single digits.
struct LabelCase {
  std::string name;
  std::vector<std::string> image;
  int connectivity;
  int components;
  std::vector<std::string> labels;  // '.' for -1, digits for component numbers
};

// The same mask often appears with both connectivities, so the pair shows what diagonal contact
// changes. For 8 the numbers follow 2 x 2 blocks: in firstBlockFirst8 the pixel in row 1, column 0
// belongs to the first block and gets 0, ahead of the pixel in row 0, column 9, which lies in the
// fifth block.
std::vector<LabelCase> Cases() {
  return {
      {"allZero4", {"....", "....", "...."}, 4, 0, {"....", "....", "...."}},
      {"allZero8", {"....", "....", "...."}, 8, 0, {"....", "....", "...."}},
      {"cornerTouch4", {"#..", ".#.", "..."}, 4, 2, {"0..", ".1.", "..."}},
      {"cornerTouch8", {"#..", ".#.", "..."}, 8, 1, {"0..", ".0.", "..."}},
      {"antiDiagonalAcrossBlocks8", {"...#", "..#.", ".#..", "#..."}, 8, 1,
       {"...0", "..0.", ".0..", "0..."}},
      {"antiDiagonalAcrossBlocks4", {"...#", "..#.", ".#..", "#..."}, 4, 4,
       {"...0", "..1.", ".2..", "3..."}},
      {"singlePixel4", {".....", ".....", "...#.", "....."}, 4, 1,
       {".....", ".....", "...0.", "....."}},
      {"singlePixel8", {".....", ".....", "...#.", "....."}, 8, 1,
       {".....", ".....", "...0.", "....."}},
      // The arms get provisional labels of their own and meet only in the bottom row.
      {"uShape4", {"#...#.#", "#...#.#", "#####.#", "......#"}, 4, 2,
       {"0...0.1", "0...0.1", "00000.1", "......1"}},
      {"uShape8", {"#...#.#", "#...#.#", "#####.#", "......#"}, 8, 2,
       {"0...0.1", "0...0.1", "00000.1", "......1"}},
      {"wShapeMergesTwice4", {"#.#.#", "#.#.#", "#####"}, 4, 1, {"0.0.0", "0.0.0", "00000"}},
      // Pixel raster order for 4, block raster order for 8.
      {"rowZeroColumnNineFirst4", {".........#", "#........."}, 4, 2,
       {".........0", "1........."}},
      {"firstBlockFirst8", {".........#", "#........."}, 8, 2, {".........1", "0........."}},
      // Odd sizes: the last block column and row are one pixel across.
      {"oddEdges8", {"......#", ".......", "......#", "#.....#", "#...#.."}, 8, 4,
       {"......0", ".......", "......2", "1.....2", "1...3.."}},
      {"oddEdgesLinkedDiagonally8", {"....#", "...#.", "..#.."}, 8, 1,
       {"....0", "...0.", "..0.."}},
      {"onePixelWide8", {"#", ".", "#", "#", "."}, 8, 2, {"0", ".", "1", "1", "."}},
      {"onePixelHigh4", {"##.#..#"}, 4, 3, {"00.1..2"}},
      // Worst cases for the provisional table: one new label per pixel or per block.
      {"checkerboard4", {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#.", "#.#.#.#"}, 4, 18,
       {}},
      {"checkerboard8", {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#.", "#.#.#.#"}, 8, 1,
       {"0.0.0.0", ".0.0.0.", "0.0.0.0", ".0.0.0.", "0.0.0.0"}},
      {"onePerBlock8", {"#.#.#", ".....", "#.#.#", ".....", "#.#.#"}, 8, 9,
       {"0.1.2", ".....", "3.4.5", ".....", "6.7.8"}},
  };
}

TEST(ComponentLabelTest, TableOfMasksOverBothConnectivities) {
  const std::vector<LabelCase> cases = Cases();
  ASSERT_FALSE(cases.empty());
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Plane p = FromRows(c.image);
    // The fill value 77 is no expected label, so a pixel that the call fails to write shows up
    // below, background pixels included.
    std::vector<int32_t> labels(p.pixels.size(), 77);
    // A list that held entries before holds exactly N afterwards.
    std::vector<ComponentBox> boxes(5, ComponentBox{1, 2, 3, 4});
    const int n =
        LabelComponents(p.pixels.data(), labels.data(), p.width, p.height, boxes, c.connectivity);
    EXPECT_EQ(n, c.components);
    ASSERT_EQ(boxes.size(), static_cast<std::size_t>(c.components));
    if (!c.labels.empty()) {
      EXPECT_EQ(labels, LabelsFromRows(c.labels));
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Together with the lower bound of -1 this pins background to exactly -1 and foreground to
      // 0..n-1, even for the case with no drawn labels.
      EXPECT_EQ(labels[i] < 0, p.pixels[i] == 0) << "pixel " << i;
      EXPECT_GE(labels[i], -1);
      EXPECT_LT(labels[i], n);
    }
    // The expected boxes come from the labels just returned, so this checks that the two outputs
    // agree with each other.
    ExpectBoxesEqual(boxes, BoxesOf(labels, p.width, n));
  }
}

TEST(ComponentLabelTest, SinglePixelBoxAndEmptyBoxesStartAtTheSentinel) {
  const ComponentBox empty;
  EXPECT_EQ(empty.top, 1000000);
  EXPECT_EQ(empty.bottom, -1);
  EXPECT_EQ(empty.left, 1000000);
  EXPECT_EQ(empty.right, -1);
  for (int connectivity : {4, 8}) {
    // In a 7 x 5 image these are the first pixel, one in the last column, one in the last row and
    // the last pixel. Both sizes are odd, so the later three fall into blocks that the image edge
    // cuts off.
    for (const std::pair<int, int>& rc : {std::make_pair(0, 0), std::make_pair(3, 6),
                                          std::make_pair(4, 2), std::make_pair(4, 6)}) {
      std::vector<uint8_t> image(7 * 5, 0);
      image[rc.first * 7 + rc.second] = 255;
      std::vector<int32_t> labels(image.size());
      std::vector<ComponentBox> boxes;
      ASSERT_EQ(LabelComponents(image.data(), labels.data(), 7, 5, boxes, connectivity), 1);
      // The initialiser order is top, bottom, left, right, so one pixel gives its row twice and
      // then its column twice.
      ExpectBoxesEqual(boxes, {ComponentBox{rc.first, rc.first, rc.second, rc.second}});
    }
  }
}

TEST(ComponentLabelTest, OtherConnectivityOrEmptySizeWritesNothing) {
  const Plane p = FromRows({"#.#", ".##"});
  // The mask has foreground, so a count of 0 comes from the refused connectivity and not from an
  // empty image.
  for (int connectivity : {0, 6, -4, 16}) {
    SCOPED_TRACE(connectivity);
    std::vector<int32_t> labels(p.pixels.size(), 42);
    // The list starts with three entries to show that a refused call still empties it, although
    // the labels stay untouched.
    std::vector<ComponentBox> boxes(3);
    EXPECT_EQ(LabelComponents(p.pixels.data(), labels.data(), 3, 2, boxes, connectivity), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(labels, std::vector<int32_t>(p.pixels.size(), 42));
  }
  for (int connectivity : {4, 8}) {
    // The pairs are width and height: zero width, zero height and a negative width, each with
    // valid buffers behind them.
    for (const std::pair<int, int>& size :
         {std::make_pair(0, 2), std::make_pair(3, 0), std::make_pair(-3, 2)}) {
      std::vector<int32_t> labels(p.pixels.size(), 42);
      std::vector<ComponentBox> boxes(3);
      EXPECT_EQ(LabelComponents(p.pixels.data(), labels.data(), size.first, size.second, boxes,
                                connectivity),
                0);
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(labels, std::vector<int32_t>(p.pixels.size(), 42));
    }
  }
}

TEST(ComponentLabelTest, MergePointsBothPathsAtTheSmallerRoot) {
  // 4 -> 3 -> 2 (root 2), 1 its own root, 5 -> 1.
  std::vector<int32_t> parent = {0, 1, 2, 2, 3, 1};
  // The table maps each label to its parent, and a root is its own parent. The roots are 2 and 1,
  // the smaller wins, and entries 2, 3, 4 and 5 all point straight at 1 afterwards.
  EXPECT_EQ(ManualSpotless::MergeLabels(parent.data(), 4, 5), 1);
  EXPECT_EQ(parent, (std::vector<int32_t>{0, 1, 1, 1, 1, 1}));
  // A label merged with itself keeps the table and gives its root.
  std::vector<int32_t> chain = {0, 1, 1, 2};
  EXPECT_EQ(ManualSpotless::MergeLabels(chain.data(), 3, 3), 1);
  // Label 3 still points at 2 and not at the root 1: merging a label with itself doesn't shorten
  // its path.
  EXPECT_EQ(chain, (std::vector<int32_t>{0, 1, 1, 2}));
  // Already joined trees meet at their shared root.
  std::vector<int32_t> joined = {0, 1, 1, 2, 1};
  EXPECT_EQ(ManualSpotless::MergeLabels(joined.data(), 3, 4), 1);
  // The root stays 1, yet label 3, which got there through 2, now points at it directly.
  EXPECT_EQ(joined, (std::vector<int32_t>{0, 1, 1, 1, 1}));
}

// Flood fill from each unlabelled foreground pixel met in the given visiting order.
std::vector<int32_t> FloodReference(const std::vector<uint8_t>& image, int width, int height,
                                    int connectivity, int& count) {
  // -1 is both the final value of background and the mark of a foreground pixel not reached yet.
  std::vector<int32_t> labels(image.size(), -1);
  std::vector<std::pair<int, int>> order;
  if (connectivity == 4) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) order.emplace_back(y, x);
  } else {
    // Visits 2 x 2 blocks by rows, clipped at odd edges. A 3 x 2 image gives (0,0), (0,1), (1,0),
    // (1,1), then (0,2), (1,2) as row and column. The order inside a block can't affect the
    // numbering, because its four pixels all touch each other under connectivity 8.
    for (int by = 0; by < height; by += 2)
      for (int bx = 0; bx < width; bx += 2)
        for (int y = by; y < by + 2 && y < height; ++y)
          for (int x = bx; x < bx + 2 && x < width; ++x) order.emplace_back(y, x);
  }
  count = 0;
  std::vector<std::pair<int, int>> stack;
  for (const std::pair<int, int>& start : order) {
    const int s = start.first * width + start.second;
    if (image[s] == 0 || labels[s] >= 0) continue;
    // Pixels are labelled when pushed, not when popped, so none enters the stack twice.
    labels[s] = count;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::pair<int, int> at = stack.back();
      stack.pop_back();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dy == 0 && dx == 0) continue;
          if (connectivity == 4 && dy != 0 && dx != 0) continue;
          const int y = at.first + dy, x = at.second + dx;
          if (y < 0 || y >= height || x < 0 || x >= width) continue;
          const int q = y * width + x;
          if (image[q] == 0 || labels[q] >= 0) continue;
          labels[q] = count;
          stack.emplace_back(y, x);
        }
      }
    }
    // Counting up only after the fill has run dry gives consecutive numbers from 0 and leaves
    // `count` at the number of components.
    ++count;
  }
  return labels;
}

TEST(ComponentLabelTest, SeededRandomMasksMatchAFloodFill) {
  // The sizes mix even and odd widths and heights and include single rows and columns, where
  // blocks are cut off at the edge.
  const std::vector<std::pair<int, int>> sizes = {{16, 16}, {17, 16}, {16, 17}, {31, 23},
                                                  {40, 9},  {1, 33},  {33, 1},  {97, 61}};
  // The fixed seed repeats the generator's sequence. The distributions may map it differently in
  // another standard library, which does no harm, as the expected labels are computed from the
  // same mask.
  std::mt19937 rng(8101);
  int checked = 0;
  for (const std::pair<int, int>& size : sizes) {
    const int width = size.first, height = size.second;
    for (double density : {0.15, 0.4, 0.55, 0.8}) {
      std::bernoulli_distribution on(density);
      // The range starts at 1 so that a pixel drawn as foreground can't come out as 0.
      std::uniform_int_distribution<int> value(1, 255);
      std::vector<uint8_t> image(static_cast<std::size_t>(width) * height);
      for (uint8_t& v : image) v = on(rng) ? static_cast<uint8_t>(value(rng)) : 0;
      for (int connectivity : {4, 8}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " density " +
                     std::to_string(density) + " connectivity " + std::to_string(connectivity));
        int expectedCount = 0;
        const std::vector<int32_t> expected =
            FloodReference(image, width, height, connectivity, expectedCount);
        std::vector<int32_t> labels(image.size(), 5);
        std::vector<ComponentBox> boxes;
        const int n =
            LabelComponents(image.data(), labels.data(), width, height, boxes, connectivity);
        ASSERT_EQ(n, expectedCount);
        ASSERT_EQ(labels, expected);
        ExpectBoxesEqual(boxes, BoxesOf(expected, width, expectedCount));
        ++checked;
      }
    }
  }
  // Eight sizes, four densities and two connectivities make 64 runs; the count shows that no loop
  // was skipped.
  EXPECT_EQ(checked, static_cast<int>(sizes.size()) * 4 * 2);
}

TEST(ComponentLabelTest, DirectFormsGiveTheSameLabelsAsTheDispatcher) {
  const Plane p = FromRows({"##..#", "..#.#", "#..##"});
  std::vector<int32_t> direct(p.pixels.size()), viaList(p.pixels.size());
  std::vector<ComponentBox> boxes;
  const int n4 = ManualSpotless::LabelComponents4(p.pixels.data(), direct.data(), 5, 3);
  EXPECT_EQ(LabelComponents(p.pixels.data(), viaList.data(), 5, 3, boxes, 4), n4);
  EXPECT_EQ(direct, viaList);
  // With connectivity 4 the four parts are the top left pair, the right-hand group, the lone pixel
  // in the middle row and the bottom left corner.
  EXPECT_EQ(n4, 4);
  // `direct` still holds the labels of the first run, so the comparison below also needs each
  // differing pixel to be overwritten.
  const int n8 = ManualSpotless::LabelComponents8(p.pixels.data(), direct.data(), 5, 3);
  EXPECT_EQ(LabelComponents(p.pixels.data(), viaList.data(), 5, 3, boxes, 8), n8);
  EXPECT_EQ(direct, viaList);
  // The diagonal through (0,1), (1,2) and (2,3) now joins three of the four parts; only the bottom
  // left corner stays apart.
  EXPECT_EQ(n8, 2);
}

}  // namespace
