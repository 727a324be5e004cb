/*
 * Checks how raw detection heads become candidate boxes, and how those candidates are thinned by
 * overlap and sorted by area. makeHead fills a synthetic head, channelAt overwrites single values
 * in it, and decode passes it to the library, so the expected boxes can be worked out by hand. The
 * two helpers must index each layout in the library's memory order, or a test would raise a
 * different anchor from the one it expects. Refusal cases call decodeHead directly with sizes that
 * disagree.
 */
#include "face/detectors/box/BoxDecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using LVAI::BoxCandidate;
using LVAI::HeadLayout;

// A head of one layout (batch 1, three anchors) with every anchor group set to `group`.
struct HeadFixture {
  // Four dimensions for planar heads and five for interleaved ones; index 2 is the row count and
  // index 3 the column count in both.
  std::vector<int> shape;
  std::vector<float> data;
};

// group is indexed by channel, so it needs six values for the face layouts and nine for the
// oriented one.
HeadFixture makeHead(HeadLayout layout, int rows, int columns, const std::vector<float>& group) {
  const int channels = LVAI::headChannels(layout);
  HeadFixture head;
  head.data.assign(static_cast<std::size_t>(3 * rows * columns * channels), 0.f);
  if (layout == HeadLayout::FacePlanar) {
    head.shape = {1, 3 * channels, rows, columns};
    for (int a = 0; a < 3; ++a)
      for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < rows * columns; ++i)
          head.data[(a * channels + ch) * rows * columns + i] = group[ch];
  } else {
    head.shape = {1, 3, rows, columns, channels};
    for (std::size_t i = 0; i < head.data.size(); ++i) head.data[i] = group[i % channels];
  }
  return head;
}

// Returns a reference so that a test can change one value of a filled head. With 2 x 3 cells and
// six channels, anchor 1, row 1, column 2, channel 4 is element ((1 * 6 + 4) * 2 + 1) * 3 + 2 = 65
// in planar order and ((1 * 2 + 1) * 3 + 2) * 6 + 4 = 70 in interleaved order.
float& channelAt(HeadFixture& head, HeadLayout layout, int a, int r, int c, int ch) {
  const int channels = LVAI::headChannels(layout);
  const int rows = head.shape[2];
  const int columns = head.shape[3];
  if (layout == HeadLayout::FacePlanar)
    return head.data[((a * channels + ch) * rows + r) * columns + c];
  return head.data[((a * rows + r) * columns + c) * channels + ch];
}

std::vector<BoxCandidate> decode(const HeadFixture& head, HeadLayout layout, int stride,
                                 const LVAI::HeadAnchors& anchors, float sx, float sy,
                                 bool* ok = nullptr) {
  std::vector<BoxCandidate> out;
  const bool decoded = LVAI::decodeHead(head.data.data(), head.data.size(), head.shape, layout,
                                        stride, anchors, sx, sy, out);
  if (ok != nullptr) *ok = decoded;
  return out;
}

TEST(BoxDecode, SigmoidTakesTheExponentialInSingleAndTheDivisionInDouble) {
  const float values[] = {-3.7f, -0.1f, 0.f, 0.3f, 1.0986123f, 5.5f};
  for (float v : values) {
    // EXPECT_EQ is exact, so a sigmoid computed wholly in float or wholly in double could miss by
    // the last bit.
    const float e = std::exp(-v);
    EXPECT_EQ(LVAI::boxSigmoid(v), static_cast<float>(1.0 / (1.0 + static_cast<double>(e))))
        << v;
  }
}

// tx = ty = 0 (centre of the cell), tw = ln 3 and th = -ln 3 (2 sigma = 1.5 and 0.5),
// objectness 2 (score 0.880797): every live anchor gives a hand-computable box.
TEST(BoxDecode, ConstantHeadsDecodeToHandComputedBoxesForEachLayoutAndAnchorSet) {
  struct Case {
    HeadLayout layout;
    const LVAI::AnchorSet* anchors;
    int head;  // 0, 1, 2 for strides 8, 16, 32
  };
  const Case cases[] = {
      {HeadLayout::FaceInterleaved, &LVAI::kSmallFaceAnchors, 0},
      {HeadLayout::FaceInterleaved, &LVAI::kLargeFaceAnchors, 1},
      {HeadLayout::FacePlanar, &LVAI::kLargeFaceAnchors, 2},
      {HeadLayout::FacePlanar, &LVAI::kSmallFaceAnchors, 1},
      {HeadLayout::OrientedInterleaved, &LVAI::kHeadAnchors, 0},
      {HeadLayout::OrientedInterleaved, &LVAI::kHeadAnchors, 2},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const float lnThree = 1.0986123f;
  const float sx = 1.024f;
  const float sy = 0.5f;
  for (const Case& test : cases) {
    const int stride = 8 << test.head;
    const bool oriented = test.layout == HeadLayout::OrientedInterleaved;
    // Objectness (channel 4) starts at -20, a score near 2e-9, so no anchor passes until it is
    // raised below. The 7 in channel 5 must stay out of a face score: a factor of sigma(7) =
    // 0.9991 would break the 1e-6 tolerance.
    std::vector<float> group = {0.f, 0.f, lnThree, -lnThree, -20.f, 7.f};
    // Channels 5 to 8 hold the four class values; the best is 3, which gives the class factor
    // sigma(3) = 0.9526.
    if (oriented) group = {0.f, 0.f, lnThree, -lnThree, -20.f, 0.f, 3.f, 3.f, 1.f};
    HeadFixture head = makeHead(test.layout, 2, 3, group);
    // The two live anchors differ in anchor, row and column, so a mixed-up index gives a wrong
    // box.
    channelAt(head, test.layout, 1, 1, 2, 4) = 2.f;
    channelAt(head, test.layout, 2, 0, 1, 4) = 2.f;
    const auto boxes = decode(head, test.layout, stride, (*test.anchors)[test.head], sx, sy);
    ASSERT_EQ(boxes.size(), 2u);
    // Interleaved visits cell by cell, planar anchor by anchor: (1,1,2) comes first only there.
    const bool planar = test.layout == HeadLayout::FacePlanar;
    // Each entry is {anchor, row, column}, listed in the interleaved visiting order: row 0
    // precedes row 1 even though its anchor number is higher.
    const int order[2][3] = {{2, 0, 1}, {1, 1, 2}};
    for (int i = 0; i < 2; ++i) {
      const int* cell = order[planar ? 1 - i : i];
      const int a = cell[0];
      const int r = cell[1];
      const int c = cell[2];
      const LVAI::BoxAnchor anchor = (*test.anchors)[test.head][a];
      // sigma(ln 3) = 0.75 and sigma(-ln 3) = 0.25; doubled and squared they give 1.5 * 1.5 = 2.25
      // and 0.5 * 0.5 = 0.25.
      const double bw = 2.25 * anchor.width;
      const double bh = 0.25 * anchor.height;
      const double score =
          oriented ? (1.0 / (1.0 + std::exp(-3.0))) * (1.0 / (1.0 + std::exp(-2.0)))
                   : 1.0 / (1.0 + std::exp(-2.0));
      const BoxCandidate& box = boxes[i];
      SCOPED_TRACE(testing::Message() << "stride " << stride << " box " << i);
      EXPECT_NEAR(box.score, score, 1e-6);
      // The first of two tied classes (1 and 2) wins.
      EXPECT_EQ(box.angle, oriented ? 1.5707964f : 0.f);
      // Half the size takes the centre to the top left corner, and sx and sy take network pixels
      // back to frame pixels. For an 8 x 10 anchor at stride 8 in row 0, column 1, the size is 18
      // x 2.5 and the centre (12, 4), so x = 3 / 1.024 = 2.93 and y = 2.75 / 0.5 = 5.5.
      EXPECT_NEAR(box.x, ((c + 0.5) * stride - bw / 2) / sx, 1e-3);
      EXPECT_NEAR(box.y, ((r + 0.5) * stride - bh / 2) / sy, 1e-3);
      EXPECT_NEAR(box.width, bw / sx, 1e-3);
      EXPECT_NEAR(box.height, bh / sy, 1e-3);
    }
  }
}

TEST(BoxDecode, ScoresAtTheThresholdAreRejected) {
  // sigma(0) = 0.5 is not above the face threshold.
  HeadFixture face = makeHead(HeadLayout::FaceInterleaved, 1, 1, {0, 0, 0, 0, 0.f, 0});
  EXPECT_TRUE(decode(face, HeadLayout::FaceInterleaved, 8, LVAI::kSmallFaceAnchors[0], 1, 1)
                  .empty());
  // sigma(class) * sigma(objectness) = 0.25 is below the class threshold; 0.5 * 0.731 above.
  HeadFixture low = makeHead(HeadLayout::OrientedInterleaved, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(decode(low, HeadLayout::OrientedInterleaved, 8, LVAI::kHeadAnchors[0], 1, 1)
                  .empty());
  HeadFixture high =
      makeHead(HeadLayout::OrientedInterleaved, 1, 1, {0, 0, 0, 0, 1, -1, -1, -1, 0});
  const auto boxes = decode(high, HeadLayout::OrientedInterleaved, 8, LVAI::kHeadAnchors[0], 1, 1);
  // One cell with three identical anchor groups gives three boxes.
  ASSERT_EQ(boxes.size(), 3u);
  // Class 3 wins with 0 against -1, and its angle is 3 * pi / 2.
  EXPECT_EQ(boxes[0].angle, 4.712389f);
}

TEST(BoxDecode, HeadsWhoseSizeDoesNotMatchTheirShapeGiveNoCandidates) {
  struct Case {
    std::vector<int> shape;
    std::size_t count;
    HeadLayout layout;
  };
  // The first two rows are one short of and one over 3 * 2 * 2 * 6 = 72. A zero side is refused
  // although the product matches the count of 0, and two negative sides are refused although 18 *
  // -2 * -2 is 72. 65536 x 65536 is 2^32 cells, more than a 32-bit product can hold.
  const Case cases[] = {
      {{1, 3, 2, 2, 6}, 71, HeadLayout::FaceInterleaved},
      {{1, 3, 2, 2, 6}, 73, HeadLayout::FaceInterleaved},
      {{1, 3, 2, 2, 9}, 72, HeadLayout::OrientedInterleaved},
      {{2, 6}, 72, HeadLayout::FaceInterleaved},
      {{72}, 72, HeadLayout::FacePlanar},
      {{1, 18, 0, 4}, 0, HeadLayout::FacePlanar},
      {{1, 18, -2, -2}, 72, HeadLayout::FacePlanar},
      {{1, 18, 65536, 65536}, 72, HeadLayout::FacePlanar},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  // The 5s score about 0.993 as objectness, so an anchor that was decoded by mistake would show up
  // in out.
  std::vector<float> data(128, 5.f);
  for (const Case& test : cases) {
    std::vector<BoxCandidate> out;
    EXPECT_FALSE(LVAI::decodeHead(data.data(), test.count, test.shape, test.layout, 8,
                                  LVAI::kSmallFaceAnchors[0], 1, 1, out));
    EXPECT_TRUE(out.empty());
  }
  // A tensor whose count exceeds its storage is refused before any read.
  LVAI::Tensor tensor({1, 3, 2, 2, 6});
  tensor.count = 1000;
  tensor.shape = {1, 3, 10, 10, 6};
  std::vector<BoxCandidate> out;
  EXPECT_FALSE(LVAI::decodeHead(tensor, HeadLayout::FaceInterleaved, 8,
                                LVAI::kSmallFaceAnchors[0], 1, 1, out));
  EXPECT_TRUE(out.empty());
}

BoxCandidate box(float score, float x, float y, float w, float h) {
  return BoxCandidate{score, 0.f, x, y, w, h};
}

TEST(SuppressOverlaps, KeepsTheFirstPositionOfEachClusterWithItsBestScore) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<BoxCandidate> in;
    float threshold;
    std::vector<BoxCandidate> out;
  };
  // (0,0,10,10) and (2,0,10,10) overlap 80 / (100 + 1e-6).
  const std::vector<Case> cases = {
      {"0.6 then 0.9 leaves 0.9 first",
       {box(0.6f, 0, 0, 10, 10), box(0.7f, 50, 50, 5, 5), box(0.9f, 2, 0, 10, 10)},
       0.3f,
       {box(0.9f, 2, 0, 10, 10), box(0.7f, 50, 50, 5, 5)}},
      {"0.9 then 0.6 keeps 0.9",
       {box(0.9f, 0, 0, 10, 10), box(0.6f, 2, 0, 10, 10)},
       0.3f,
       {box(0.9f, 0, 0, 10, 10)}},
      // Intersection 2 x 8 = 16 over the smaller area 64: the overlap meets 0.25 and does
      // not exceed it.
      {"overlap equal to the threshold keeps both",
       {box(0.6f, 0, 0, 4, 16), box(0.9f, 2, 0, 8, 8)},
       0.25f,
       {box(0.6f, 0, 0, 4, 16), box(0.9f, 2, 0, 8, 8)}},
      {"a small box inside a large one is suppressed",
       {box(0.6f, 0, 0, 1000, 1000), box(0.9f, 10, 10, 0.5f, 0.5f)},
       0.4f,
       {box(0.9f, 10, 10, 0.5f, 0.5f)}},
      {"zero area kept only first",
       {box(0.5f, 0, 0, 0, 10), box(0.6f, 0, 0, 10, 10), box(0.7f, 30, 30, 10, 0)},
       0.3f,
       {box(0.5f, 0, 0, 0, 10), box(0.6f, 0, 0, 10, 10)}},
      {"NaN area dropped after the first",
       {box(0.6f, 0, 0, 10, 10), box(0.9f, 30, 30, nan, 10)},
       0.3f,
       {box(0.6f, 0, 0, 10, 10)}},
      {"empty list", {}, 0.3f, {}},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Suppression edits the list in place, hence the copy. In the nested case the smaller area as
    // divisor gives nearly 0.25 / 0.25 = 1; a ratio to the union would be about 2.5e-7 and keep
    // both boxes.
    std::vector<BoxCandidate> boxes = test.in;
    LVAI::suppressOverlaps(boxes, test.threshold);
    ASSERT_EQ(boxes.size(), test.out.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].score, test.out[i].score);
      EXPECT_EQ(boxes[i].x, test.out[i].x);
      EXPECT_EQ(boxes[i].width, test.out[i].width);
    }
  }
}

TEST(SuppressOverlaps, DividesTheIntersectionByTheSmallerAreaPlusAMillionth) {
  // 1 x 1 inside 100 x 100: 1 / (1 + 1e-6), in double.
  EXPECT_DOUBLE_EQ(LVAI::boxOverlap(box(1, 0, 0, 100, 100), box(1, 5, 5, 1, 1)), 1.0 / 1.000001);
  EXPECT_DOUBLE_EQ(LVAI::boxOverlap(box(1, 0, 0, 10, 10), box(1, 10, 0, 10, 10)), 0.0);
  // With a smaller area of zero, the added millionth makes this 0 / 1e-6 = 0 instead of 0 / 0.
  EXPECT_DOUBLE_EQ(LVAI::boxOverlap(box(1, 0, 0, 0, 10), box(1, 0, 0, 10, 10)), 0.0);
}

TEST(SortByArea, LargestFirstAndNaNLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The scores act as labels for the areas 4, NaN, 81 and 9. NaN compares false with any number,
  // so a plain area comparison would not be a valid ordering for a standard sort.
  std::vector<BoxCandidate> boxes = {box(0.1f, 0, 0, 2, 2), box(0.2f, 0, 0, nan, 1),
                                     box(0.3f, 0, 0, 9, 9), box(0.4f, 0, 0, 3, 3)};
  LVAI::sortByArea(boxes);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].score, 0.3f);
  EXPECT_EQ(boxes[1].score, 0.4f);
  EXPECT_EQ(boxes[2].score, 0.1f);
  EXPECT_EQ(boxes[3].score, 0.2f);
}

}  // namespace
