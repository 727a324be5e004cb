// The blaze2heads glue on synthetic data: BlazeFace's anchor decoding and weighted
// suppression, and the heads it writes read back the way the box detectors read them.
#include "BlazeHeadsDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

using namespace lv_blaze_test;

// A round trip: EncodeHeads writes one box, DecodeHeads finds it again. This pins the shape of the
// heads, the cell and anchor that were picked, and the box values.
TEST(Blaze2Heads, EncodedBoxesDecodeBackForEachLayoutAndAnchorSet) {
  struct Case {
    const char* what;
    const AnchorSet* anchors;
    HeadLayout layout;
    int height, width;
    Box box;
    int stride, anchor;  // the pair with the closest width ratio
  };
  // Boxes are given as score, x, y, width, height. In the first case the centre is (12.8, 24.25),
  // so at stride 8 it lies in column 1, row 3. In the edge case the centre (117, 89) falls in
  // column 7 of 8 and row 5 of 6 at stride 16.
  const Case cases[] = {
      {"small, interleaved, tiny", &lv_mnn::blaze::SmallAnchors(), HeadLayout::Interleaved, 160, 256,
       {0.8f, 10.3f, 20.7f, 5.f, 7.1f}, 8, 1},
      {"small, planar, mid", &lv_mnn::blaze::SmallAnchors(), HeadLayout::Planar, 160, 256,
       {0.95f, 100.f, 40.f, 17.f, 21.f}, 16, 1},
      {"large, interleaved, big", &lv_mnn::blaze::LargeAnchors(), HeadLayout::Interleaved, 256, 256,
       {0.7f, 30.f, 20.f, 170.f, 200.f}, 32, 2},
      {"large, planar, mid", &lv_mnn::blaze::LargeAnchors(), HeadLayout::Planar, 64, 64,
       {0.99f, 12.5f, 10.f, 26.f, 30.f}, 16, 1},
      {"large, planar, edge cell", &lv_mnn::blaze::LargeAnchors(), HeadLayout::Planar, 96, 128,
       {0.6f, 110.f, 80.f, 14.f, 18.f}, 16, 0},
      {"head, oriented", &lv_mnn::blaze::HeadAnchors(), HeadLayout::Oriented, 128, 96,
       {0.9f, 20.f, 30.f, 50.f, 60.f}, 32, 0},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    std::array<cv::Mat, 3> heads;
    lv_mnn::blaze::EncodeHeads({t.box}, t.height, t.width, *t.anchors, t.layout, heads);
    for (int si = 0; si < 3; ++si) {
      // Rounded up division, so a partly covered cell would count. An input of 160 x 256 gives 20
      // x 32, 10 x 16 and 5 x 8 cells.
      const int s = 8 << si, rows = (t.height + s - 1) / s, cols = (t.width + s - 1) / s;
      // Interleaved and oriented heads are 1 x 3 x rows x cols x channels. The planar head folds
      // the three anchors into the channels, 3 * 6 = 18, and has one dimension less. The ASSERT on
      // dims guards the size[] reads after it.
      if (t.layout != HeadLayout::Planar) {
        ASSERT_EQ(heads[si].dims, 5);
        EXPECT_EQ(heads[si].size[1], 3);
        EXPECT_EQ(heads[si].size[2], rows);
        EXPECT_EQ(heads[si].size[3], cols);
        EXPECT_EQ(heads[si].size[4], t.layout == HeadLayout::Oriented ? 9 : 6);
      } else {
        ASSERT_EQ(heads[si].dims, 4);
        EXPECT_EQ(heads[si].size[1], 18);
        EXPECT_EQ(heads[si].size[2], rows);
        EXPECT_EQ(heads[si].size[3], cols);
      }
    }
    const std::vector<Decoded> found = DecodeHeads(heads, *t.anchors, t.layout);
    // Exactly one hit: the box goes to a single cell and anchor, with no copies in neighbouring
    // cells or other strides.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].stride, t.stride);
    EXPECT_EQ(found[0].anchor, t.anchor);
    // The cell is the one that holds the box centre, not its corner. For the first case, 12.8 / 8
    // = 1.6 gives column 1, and the head has to hold 2 sigma(t) = 1.1, since (1 - 0.5 + 1.1) * 8 =
    // 12.8.
    EXPECT_EQ(found[0].col, int(std::floor((t.box.x + t.box.width / 2) / t.stride)));
    EXPECT_EQ(found[0].row, int(std::floor((t.box.y + t.box.height / 2) / t.stride)));
    EXPECT_NEAR(found[0].box.score, t.box.score, 1e-5);  // class 0 at +20 costs 2e-9
    EXPECT_NEAR(found[0].box.x, t.box.x, 1e-3);
    EXPECT_NEAR(found[0].box.y, t.box.y, 1e-3);
    EXPECT_NEAR(found[0].box.width, t.box.width, 1e-3);
    EXPECT_NEAR(found[0].box.height, t.box.height, 1e-3);
  }
}

TEST(Blaze2Heads, EmptyCellsHoldTheEmptyObjectness) {
  std::array<cv::Mat, 3> heads;
  lv_mnn::blaze::EncodeHeads({}, 64, 96, lv_mnn::blaze::SmallAnchors(), HeadLayout::Interleaved, heads);
  for (const cv::Mat& head : heads) {
    const float* d = head.ptr<float>();
    // With interleaved channels the index modulo 6 is the channel, and channel 4 is the
    // objectness. Sigma(-20) is about 2e-9, so DecodeHeads skips such a cell.
    for (size_t k = 0; k < head.total(); ++k) EXPECT_EQ(d[k], k % 6 == 4 ? -20.f : 0.f);
  }
}

// Three boxes compete for one cell. None may be dropped or overwrite another: the later ones move
// to the anchor with the next closest width.
TEST(Blaze2Heads, ABoxOnATakenCellAndAnchorTakesTheNextPair) {
  const AnchorSet& anchors = lv_mnn::blaze::LargeAnchors();
  const Box first{0.9f, 40.f, 40.f, 24.f, 33.f};   // exactly anchor (24, 33) of stride 16
  const Box second{0.8f, 41.f, 41.f, 23.f, 31.f};  // same cell, same best pair
  const Box third{0.7f, 41.5f, 41.5f, 23.f, 31.f};
  std::array<cv::Mat, 3> heads;
  lv_mnn::blaze::EncodeHeads({first, second, third}, 128, 128, anchors, HeadLayout::Planar, heads);
  // DecodeHeads returns hits by stride and then anchor, here second, first, third. The falling
  // scores 0.9, 0.8, 0.7 let the sort below restore the input order.
  std::vector<Decoded> found = DecodeHeads(heads, anchors, HeadLayout::Planar);
  ASSERT_EQ(found.size(), 3u);
  // All three centres lie in cell (3, 3) of stride 16. Width ratios to the eligible pairs:
  // (24, 33) first, then (14, 18) for |log(23/14)|, then (45, 62) for |log(23/45)|.
  std::sort(found.begin(), found.end(), [](const Decoded& a, const Decoded& b) { return a.box.score > b.box.score; });
  // For width 23 the distances are |log(23/24)| = 0.04, |log(23/14)| = 0.50 and |log(23/45)| =
  // 0.67, so the anchors are taken in the order 1, 0, 2.
  const int anchorOf[3] = {1, 0, 2};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(found[k].stride, 16);
    EXPECT_EQ(found[k].anchor, anchorOf[k]);
    EXPECT_EQ(found[k].row, 3);
    EXPECT_EQ(found[k].col, 3);
  }
  const Box* expected[3] = {&first, &second, &third};
  // A box moved to another anchor keeps its own size, since the stored ratio changes with the
  // anchor: 23/14 = 1.64 for the second and 23/45 = 0.51 for the third. The form (2 sigma(t))^2
  // reaches ratios between 0 and 4.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(found[k].box.x, expected[k]->x, 1e-3);
    EXPECT_NEAR(found[k].box.width, expected[k]->width, 1e-3);
    EXPECT_NEAR(found[k].box.height, expected[k]->height, 1e-3);
  }
}

TEST(Blaze2Heads, BoxesThatNoPairCanHoldAreLeftOut) {
  const Box cases[] = {
      {0.9f, 300.f, 10.f, 20.f, 20.f},     // centre right of the input
      {0.9f, -40.f, 10.f, 20.f, 20.f},     // centre left of it
      {0.9f, 0.f, 0.f, 1000.f, 1000.f},    // wider than every anchor allows
      {0.9f, 10.f, 10.f, 1.f, 1.f},        // narrower
      {0.9f, 10.f, 10.f, 0.f, 8.f},        // empty
      {0.9f, NAN, 10.f, 8.f, 8.f},
      {0.9f, 10.f, 10.f, 40.f, 4.f},       // no anchor for the aspect
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Box& box : cases) {
    std::array<cv::Mat, 3> heads;
    // The input is 128 high and 256 wide. The first box has its centre at x = 310 and the second
    // at x = -30, both outside it.
    lv_mnn::blaze::EncodeHeads({box}, 128, 256, lv_mnn::blaze::SmallAnchors(), HeadLayout::Interleaved, heads);
    EXPECT_TRUE(DecodeHeads(heads, lv_mnn::blaze::SmallAnchors(), HeadLayout::Interleaved).empty())
        << box.x << " " << box.width << " x " << box.height;
  }
}

TEST(Blaze2Heads, NetworkAnchorsDecodeIntoInputPixels) {
  for (int side : {128, 256}) {
    SCOPED_TRACE(side);
    // Group 0 has 16 x 16 cells with 2 anchors, 512 in all, and group 1 has 8 x 8 cells with 6,
    // which makes 384. Each anchor has 16 box values. A raw score of -10 is about 5e-5 after the
    // sigmoid, so the untouched anchors drop out.
    std::vector<float> s0(512, -10.f), s1(384, -10.f), b0(512 * 16, 0.f), b1(384 * 16, 0.f);
    // Group 0, cell (row 3, column 5), anchor 1; group 1, cell (row 7, column 0), anchor 4.
    const int k0 = (3 * 16 + 5) * 2 + 1, k1 = (7 * 8 + 0) * 6 + 4;
    s0[k0] = 2.f;
    b0[k0 * 16 + 0] = 1.5f, b0[k0 * 16 + 1] = -2.f, b0[k0 * 16 + 2] = 10.f, b0[k0 * 16 + 3] = 12.f;
    s1[k1] = 0.f;  // score 0.5: below 0.6, kept at 0.5
    b1[k1 * 16 + 2] = 30.f, b1[k1 * 16 + 3] = 40.f;
    const std::vector<Box> boxes = lv_mnn::blaze::DecodeNetwork(side, s0.data(), b0.data(), s1.data(), b1.data(), 0.5f);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NEAR(boxes[0].score, 1 / (1 + std::exp(-2.0)), 1e-6);
    // The cell centre scales with the side, while offsets and sizes are already input pixels. At
    // side 128, x = 44 + 1.5 - 5 = 40.5; at 256 it is 88 + 1.5 - 5 = 84.5.
    EXPECT_NEAR(boxes[0].x, 5.5 / 16 * side + 1.5 - 5, 1e-4);
    EXPECT_NEAR(boxes[0].y, 3.5 / 16 * side - 2 - 6, 1e-4);
    EXPECT_FLOAT_EQ(boxes[0].width, 10.f);
    EXPECT_FLOAT_EQ(boxes[0].height, 12.f);
    // At side 128 this is 8 - 15 = -7: boxes that reach over the border are not clipped.
    EXPECT_NEAR(boxes[1].x, 0.5 / 8 * side - 15, 1e-4);
    EXPECT_NEAR(boxes[1].y, 7.5 / 8 * side - 20, 1e-4);
    EXPECT_EQ(lv_mnn::blaze::DecodeNetwork(side, s0.data(), b0.data(), s1.data(), b1.data(), 0.6f).size(), 1u);
  }
}

TEST(Blaze2Heads, WeightedSuppressionMergesClustersAroundTheBestBox) {
  const std::vector<Box> boxes = {
      {0.6f, 12.f, 10.f, 20.f, 20.f},
      {0.9f, 10.f, 10.f, 20.f, 20.f},   // IoU with the first 18 * 20 / 440 > 0.3
      {0.8f, 100.f, 100.f, 10.f, 10.f},  // alone
      {0.7f, 10.f, 25.f, 20.f, 20.f},   // IoU 5 * 20 / 700 with the best: not merged
  };
  // The result is ordered by score. The first two inputs overlap with IoU 360 / 440 = 0.82 and
  // merge, while the last has 100 / 700 = 0.14 with the best and stays separate.
  const std::vector<Box> kept = lv_mnn::blaze::WeightedSuppression(boxes, 0.3f);
  ASSERT_EQ(kept.size(), 3u);
  // A cluster keeps the best score, but its coordinates are the mean weighted by score: x = (9 +
  // 7.2) / 1.5 = 10.8.
  EXPECT_FLOAT_EQ(kept[0].score, 0.9f);
  EXPECT_NEAR(kept[0].x, (0.9 * 10 + 0.6 * 12) / 1.5, 1e-4);
  EXPECT_NEAR(kept[0].width, 20.0, 1e-4);
  EXPECT_NEAR(kept[0].y, 10.0, 1e-4);
  EXPECT_FLOAT_EQ(kept[1].score, 0.8f);
  EXPECT_FLOAT_EQ(kept[1].x, 100.f);
  EXPECT_FLOAT_EQ(kept[2].score, 0.7f);
  EXPECT_FLOAT_EQ(kept[2].y, 25.f);
}

TEST(Blaze2Heads, GlueRefusesBadParametersAndInputs) {
  const int dims[4] = {1, 3, 64, 64};
  const cv::Mat good(4, dims, CV_32F, cv::Scalar(0.5));
  const int wrongDims[4] = {1, 4, 64, 64};
  const cv::Mat wrong(4, wrongDims, CV_32F, cv::Scalar(0.5));
  // The JSON library reads a list of pairs that start with a string as an object, and the plain
  // list of strings as an array.
  const nlohmann::json ok = {{"anchors", "large"}, {"layout", "planar"}, {"min_score", 0.5},
                             {"heads", {"0", "1", "2"}}};
  struct Case {
    const char* what;
    nlohmann::json parameters;
    cv::Mat input;
  };
  const Case cases[] = {
      {"anchor set", {{"anchors", "medium"}, {"layout", "planar"}, {"heads", {"0", "1", "2"}}}, good},
      {"layout", {{"anchors", "small"}, {"layout", "mixed"}, {"heads", {"0", "1", "2"}}}, good},
      {"input order", {{"anchors", "small"}, {"layout", "planar"}, {"input", "chwn"}, {"heads", {"0", "1", "2"}}}, good},
      {"channel-last interleaved heads", {{"anchors", "small"}, {"layout", "interleaved"}, {"output", "nhwc"}, {"heads", {"0", "1", "2"}}}, good},
      {"box scale", {{"anchors", "head"}, {"layout", "oriented"}, {"box_scale", -1.6}, {"heads", {"0", "1", "2"}}}, good},
      {"nhwc input of four channels", {{"anchors", "head"}, {"layout", "oriented"}, {"input", "nhwc"}, {"heads", {"0", "1", "2"}}}, wrong},
      {"two heads", {{"anchors", "small"}, {"layout", "planar"}, {"heads", {"0", "1"}}}, good},
      {"input channels", ok, wrong},
      {"no sub-graph", ok, good},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& t : cases) {
    // No sub-graph is passed in any case, which is what the last one is about, as its parameters
    // and input are both valid.
    std::vector<lv_mnn::GlueGraph> graphs;
    std::map<std::string, cv::Mat> outputs;
    EXPECT_THROW(lv_mnn::blaze::Blaze2HeadsGlue(graphs, t.parameters, {{"x", t.input}}, {"0"}, outputs),
                 cv::Exception)
        << t.what;
    // A refused call must leave the output map untouched.
    EXPECT_TRUE(outputs.empty()) << t.what;
  }
  // The glue is also reachable by the name under which a model refers to it, and the lookup gives
  // this same function.
  EXPECT_EQ(lv_mnn::FindGlue("blaze2heads"), &lv_mnn::blaze::Blaze2HeadsGlue);
}

}  // namespace
