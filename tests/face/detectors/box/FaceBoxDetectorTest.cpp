/*
 * Runs the box detectors end to end on small networks built in memory, and tests frame planning,
 * pyramid sizes and face merging on their own. ConstantHeadModel writes a network whose three
 * outputs ignore the picture, EmptyHead and Live choose which anchors pass, and Expected works out
 * the frame box that must come back. A model goes into a registry under the id its detector looks
 * for, and init has to succeed before detect can change the face list. With fixed network output,
 * the results vary only with frame size, orientation, options and the list passed in.
 */
#include "face/detectors/box/FaceBoxDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/FaceTransforms.h"
#include "face/net/OnnxModels.h"
#include "support/LogCapture.h"

namespace {

using LVAI::BoxCandidate;
using LVAI::HeadLayout;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Entry k names the output that carries heads[k], in the stride order 8, 16, 32.
const char* const kHeadNames[3] = {"1848155827", "1657366476", "1571965587"};

// One constant head: its shape and values (row-major).
struct Head {
  // The product of the dimensions must equal the number of values, or the Reshape in the model
  // cannot be carried out.
  std::vector<int64_t> shape;
  std::vector<float> values;
};

// A box network whose three heads are fixed values whatever the input: the input's channel
// means through a zero-weight 1 x 1 convolution with the values as bias, reshaped to the
// head's shape.
std::string ConstantHeadModel(const Head (&heads)[3]) {
  using lvtest::ProtoWriter;
  const std::string input = "2401085726";
  ProtoWriter graph;
  // Appends one node to the graph. ONNX wants producers before consumers, so the calls below write
  // the pooling first and each Conv ahead of its Reshape.
  auto node = [&](const std::string& op, const std::vector<std::string>& ins,
                  const std::string& out) {
    ProtoWriter n;
    for (const auto& in : ins) n.bytes(1, in);
    n.bytes(2, out).bytes(4, op);
    if (op == "Conv") {
      // A 1 x 1 kernel: field 8 is repeated once for each side, and the 7 marks the attribute as a
      // list of integers.
      ProtoWriter kernel;
      kernel.bytes(1, "kernel_shape").varint(8, 1).varint(8, 1).varint(20, 7);
      n.message(5, kernel);
    }
    graph.message(1, n);
  };
  // type is the ONNX element type, 1 for float and 7 for int64; raw must hold as many elements of
  // that type as the dimensions multiply to.
  auto initializer = [&](const std::string& name, const std::vector<int64_t>& dims, int type,
                         const std::string& raw) {
    ProtoWriter t;
    for (int64_t d : dims) t.varint(1, static_cast<uint64_t>(d));
    t.varint(2, static_cast<uint64_t>(type)).bytes(8, name).bytes(9, raw);
    graph.message(5, t);
  };
  // Pooling brings any height and width down to 1 x 1, so the heads keep their shape whatever size
  // the frame plan picks, although the input is declared as 32 x 32.
  node("GlobalAveragePool", {input}, "pool");
  for (int k = 0; k < 3; ++k) {
    const std::string name = kHeadNames[k];
    const int64_t n = static_cast<int64_t>(heads[k].values.size());
    // Zero weights from the 3 colour channels to n output channels cancel the picture, which
    // leaves the bias as the output, one head value for each channel.
    std::string weights(static_cast<std::size_t>(n) * 3 * sizeof(float), '\0');
    std::string bias(static_cast<std::size_t>(n) * sizeof(float), '\0');
    // ONNX raw data is little-endian, so copying the floats and the shape integers byte for byte
    // relies on a little-endian host.
    std::memcpy(&bias[0], heads[k].values.data(), bias.size());
    std::string shape(heads[k].shape.size() * sizeof(int64_t), '\0');
    std::memcpy(&shape[0], heads[k].shape.data(), shape.size());
    initializer(name + "_w", {n, 3, 1, 1}, 1, weights);
    initializer(name + "_b", {n}, 1, bias);
    initializer(name + "_s", {static_cast<int64_t>(heads[k].shape.size())}, 7, shape);
    node("Conv", {"pool", name + "_w", name + "_b"}, name + "_c");
    node("Reshape", {name + "_c", name + "_s"}, name);
  }
  graph.bytes(2, "g");
  graph.message(11, lvtest::OnnxValueInfo({input, {1, 3, 32, 32}}));
  for (int k = 0; k < 3; ++k) graph.message(12, lvtest::OnnxValueInfo({kHeadNames[k], heads[k].shape}));
  ProtoWriter model;
  // IR version 4 allows initializers that are not also listed as graph inputs, which is how the
  // weights, biases and shapes are written above.
  model.varint(1, 4).bytes(2, "lvtest").message(7, graph).message(
      8, ProtoWriter().bytes(1, "").varint(2, 9));
  return model.text();
}

// A head of `rows` x `columns` cells in a layout with every objectness at -20 (no box).
Head EmptyHead(HeadLayout layout, int rows, int columns) {
  // The channels other than objectness stay 0, which puts the centre in the middle of the cell, so
  // a live anchor has a known position.
  const int channels = LVAI::headChannels(layout);
  Head head;
  if (layout == HeadLayout::FacePlanar) {
    head.shape = {1, 3 * channels, rows, columns};
  } else {
    head.shape = {1, 3, rows, columns, channels};
  }
  head.values.assign(static_cast<std::size_t>(3 * rows * columns * channels), 0.f);
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < rows * columns; ++i) {
      // Index of channel 4 in each memory order. With six channels and 4 x 4 cells, anchor 1 and
      // cell 5 give (1 * 6 + 4) * 16 + 5 = 165 planar and (1 * 16 + 5) * 6 + 4 = 130 interleaved.
      const std::size_t at = layout == HeadLayout::FacePlanar
                                 ? static_cast<std::size_t>((a * channels + 4) * rows * columns + i)
                                 : static_cast<std::size_t>((a * rows * columns + i) * channels + 4);
      head.values[at] = -20.f;
    }
  return head;
}

float& Channel(Head& head, HeadLayout layout, int a, int r, int c, int ch) {
  const int channels = LVAI::headChannels(layout);
  const int rows = static_cast<int>(head.shape[2]);
  const int columns = static_cast<int>(head.shape[3]);
  if (layout == HeadLayout::FacePlanar)
    return head.values[static_cast<std::size_t>(((a * channels + ch) * rows + r) * columns + c)];
  return head.values[static_cast<std::size_t>(((a * rows + r) * columns + c) * channels + ch)];
}

// Objectness 2 (score 0.880797) and width factor (2 sigma(tw))^2 = 2.25 at one anchor.
void Live(Head& head, HeadLayout layout, int a, int r, int c, float tw = 1.0986123f) {
  Channel(head, layout, a, r, c, 4) = 2.f;
  // Width and height get the same value, so a live box keeps the proportions of its anchor.
  Channel(head, layout, a, r, c, 2) = tw;
  Channel(head, layout, a, r, c, 3) = tw;
}

// The box of anchor a in cell (r, c) of a stride with centred offsets and factor 2.25.
BoxCandidate Expected(const LVAI::BoxAnchor& anchor, int stride, int r, int c, float sx, float sy) {
  // Holds for anchors raised by Live with its default tw. For an 8 x 10 anchor at stride 8 in row
  // 1, column 3, with both factors 1.024, the size is 18 x 22.5 and the centre (28, 12), so x = 19
  // / 1.024 = 18.55, y = 0.75 / 1.024 = 0.73, width 17.58 and height 21.97.
  const float bw = 2.25f * anchor.width;
  const float bh = 2.25f * anchor.height;
  return BoxCandidate{0.880797f, 0.f, ((c + 0.5f) * stride - bw / 2) / sx,
                      ((r + 0.5f) * stride - bh / 2) / sy, bw / sx, bh / sy};
}

void ExpectBox(const LVAI::Box4f& box, float x, float y, float w, float h) {
  EXPECT_NEAR(box[0], x, 2e-3);
  EXPECT_NEAR(box[1], y, 2e-3);
  EXPECT_NEAR(box[2], w, 2e-3);
  EXPECT_NEAR(box[3], h, 2e-3);
}

LVAI::Image Frame(int width, int height, int orientation = 1, int format = LVAI::PixelFormat::BGR) {
  LVAI::Image image(width, height, format, orientation);
  // The fill value has no effect on the boxes, as the test networks multiply the picture by zero.
  // An empty image has no pixels to fill.
  if (!image.empty()) std::memset(image.data[0], 90, static_cast<std::size_t>(image.total()));
  return image;
}

LVAI::OptionsInternal Options(float minFaceRatio = 0.f) {
  LVAI::OptionsInternal options;
  options.minFaceRatio = minFaceRatio;
  options.lowPrecision = false;
  // Outside tracking, 0 means no limit on the number of faces.
  options.maxFaceCount = 0;
  return options;
}

LVAI::ModelRegistry Registry(int32_t id, const std::string& bytes) {
  LVAI::ModelRegistry registry;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not compile
  // in a function that returns the registry.
  EXPECT_EQ(registry.appendFromBuffer(id, bytes.data(), bytes.size(), true), 0);
  return registry;
}

// Heads of the interleaved face layout with the given anchors live in the stride-8 head.
std::string FaceModel(HeadLayout layout, const std::vector<std::array<int, 3>>& live) {
  // Grids of 4, 2 and 1 cells span 32 pixels at strides 8, 16 and 32. They do not grow with the
  // frame, so the live cells lie in the top left 32 x 32 network pixels. Each entry of live is
  // {anchor, row, column}.
  Head heads[3] = {EmptyHead(layout, 4, 4), EmptyHead(layout, 2, 2), EmptyHead(layout, 1, 1)};
  for (const auto& l : live) Live(heads[0], layout, l[0], l[1], l[2]);
  return ConstantHeadModel(heads);
}

TEST(FaceBoxDetector, FramePreparationTable) {
  struct Case {
    int width, height;
    float ratio;
    int target;
    bool swap;
    bool runs;
    int w, h;
    float sx, sy;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The second row works out like this: the ratio 0.1 of the short side 720 is a face of 72
  // pixels, 14 / 72 = 0.194 brings the sides to about 249 and 140, and rounding up to multiples of
  // 32 gives 256 x 160. At ratio 1, a 20 pixel face is enough for target 14 but not for target 22.
  // Ratios that are not finite run like 0, while 1e30 is finite and shrinks the frame to nothing.
  const Case cases[] = {
      {1000, 750, 0.f, 14, false, true, 1024, 768, 1.024f, 1.024f},
      {1280, 720, 0.1f, 14, false, true, 256, 160, 256.f / 1280, 160.f / 720},
      {20, 20, 1.f, 14, false, true, 32, 32, 1.6f, 1.6f},
      {20, 20, 1.f, 22, false, false, 0, 0, 0, 0},
      // Stored 720 x 1280 turned upright: the factors follow the upright sides.
      {720, 1280, 0.1f, 14, true, true, 160, 256, 256.f / 1280, 160.f / 720},
      {1000, 750, kNaN, 14, false, true, 1024, 768, 1.024f, 1.024f},
      {1000, 750, inf, 14, false, true, 1024, 768, 1.024f, 1.024f},
      {1000, 750, -inf, 14, false, true, 1024, 768, 1.024f, 1.024f},
      {1000, 750, 1e30f, 14, false, false, 0, 0, 0, 0},
      // 2000 x 1 at ratio 100: m = 100, the height rounds to 0.
      {2000, 1, 100.f, 14, false, false, 0, 0, 0, 0},
      {0, 0, 0.1f, 14, false, false, 0, 0, 0, 0},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.width << "x" << test.height << " at " << test.ratio);
    // The plan starts anew for each case, so a refused frame must show zeros in all four values.
    LVAI::BoxFramePlan plan;
    ASSERT_EQ(LVAI::planBoxFrame(test.width, test.height, test.ratio, test.target, test.swap, plan),
              test.runs);
    EXPECT_EQ(plan.width, test.w);
    EXPECT_EQ(plan.height, test.h);
    EXPECT_EQ(plan.sx, test.sx);
    EXPECT_EQ(plan.sy, test.sy);
  }
}

TEST(FaceBoxDetector, PyramidLevels) {
  using Sizes = std::vector<std::pair<int, int>>;
  // Each level is an eighth of the one before and needs both sides to be at least 32: 256 / 8 = 32
  // is kept, while 128 / 8 = 16 and 224 / 8 = 28 end the list.
  EXPECT_EQ(LVAI::pyramidSizes(2048, 2048), (Sizes{{2048, 2048}, {256, 256}, {32, 32}}));
  EXPECT_EQ(LVAI::pyramidSizes(1024, 1024), (Sizes{{1024, 1024}, {128, 128}}));
  EXPECT_EQ(LVAI::pyramidSizes(1024, 224), (Sizes{{1024, 224}}));
}

TEST(FaceBoxDetector, InitNeedsItsModelAndDetectBeforeInitDoesNothing) {
  LVAI::FaceBoxDetectorXL detector;
  EXPECT_EQ(detector.name(), "Face X-Large Detector base yolo (OC)");
  LVAI::FaceFeaturesInternal features;
  features.faces.resize(1);
  features.faces[0].id = 7;
  // Without a network, detect must leave the caller's list alone; the id 7 marks the record.
  detector.detect(Frame(256, 256), features, Options());
  ASSERT_EQ(features.faces.size(), 1u);
  EXPECT_EQ(features.faces[0].id, 7);

  lvtest::LogCapture log;
  // This registry holds model 1 only, while the detector asks for model 2.
  LVAI::ModelRegistry other = Registry(1, FaceModel(HeadLayout::FaceInterleaved, {}));
  EXPECT_EQ(detector.init(Options(), other), -1);
  EXPECT_EQ(detector.net(), nullptr);
  const auto entries = log.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The failed lookup is logged before the failed net creation. The texts are matched to the
  // letter, so rewording either message breaks this test.
  EXPECT_NE(entries[0].text.find("can't not find model 2"), std::string::npos);
  EXPECT_NE(entries[1].text.find("create net failed 2"), std::string::npos);
}

TEST(FaceBoxDetector, NamesAndModelIds) {
  EXPECT_EQ(LVAI::FaceBoxDetector().name(), "Face Detector base yolo (OC)");
  EXPECT_EQ(LVAI::FaceBoxDetector2XL().name(), "Face 2X-Large Detector base yolo (OC)");
  EXPECT_EQ(LVAI::FaceBoxDetector3XL().name(), "Face 3X-Large Detector base yolo (OC V6)");
  EXPECT_EQ(LVAI::HeadBoxDetector().name(), "human head detector ver 0.1");
  // Models are registered under these ids, so a changed value would make init miss its model in a
  // registry filled with the old one.
  EXPECT_EQ(LVAI::FaceBoxDetector::kModelId, 1);
  EXPECT_EQ(LVAI::FaceBoxDetectorXL::kModelId, 2);
  EXPECT_EQ(LVAI::FaceBoxDetector2XL::kModelId, 3);
  EXPECT_EQ(LVAI::FaceBoxDetector3XL::kModelId, 4);
  EXPECT_EQ(LVAI::HeadBoxDetector::kModelId, 20);
}

TEST(FaceBoxDetector, DecodedBoxesComeBackInFramePixelsForEachOrientation) {
  const auto& anchors = LVAI::kSmallFaceAnchors[0];
  LVAI::FaceBoxDetector detector;
  ASSERT_EQ(detector.init(Options(), Registry(1, FaceModel(HeadLayout::FaceInterleaved,
                                                           {{{2, 1, 3}}}))),
            0);
  struct Case {
    int orientation;
    int width, height;  // as stored
  };
  // Orientation 6 is stored with its sides swapped, so all four cases are 1000 x 750 when upright
  // and share one expected box.
  const Case cases[] = {{1, 1000, 750}, {2, 1000, 750}, {6, 750, 1000}, {3, 1000, 750}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.orientation);
    LVAI::FaceFeaturesInternal features;
    // A stale value; a fresh list must reset it to 0 and set the state to -1.
    features.listFlags = 9;
    detector.detect(Frame(test.width, test.height, test.orientation), features, Options());
    ASSERT_EQ(features.faces.size(), 1u);
    // Upright 1000 x 750 runs at 1024 x 768.
    const BoxCandidate e = Expected(anchors[2], 8, 1, 3, 1.024f, 1.024f);
    LVAI::Box4f box = {e.x, e.y, e.width, e.height};
    // Orientations 1 and 2 expect the decoded box unchanged. For the others, rotateBox carries it
    // from the upright frame to the stored one.
    if (test.orientation != 1 && test.orientation != 2) {
      box = LVAI::rotateBox(1, test.orientation, 1000, 750, e.x, e.y, e.width, e.height);
    }
    ExpectBox(features.faces[0].box, box[0], box[1], box[2], box[3]);
    EXPECT_NEAR(features.faces[0].confidence, e.score, 1e-5);
    EXPECT_EQ(features.faces[0].id, 0);
    EXPECT_EQ(features.listFlags, 0);
    EXPECT_EQ(features.listState, -1);
  }
}

TEST(FaceBoxDetector, MaxFaceCountKeepsTheLargestBoxesOutsideTracking) {
  LVAI::FaceBoxDetector detector;
  // Five separate boxes of the three stride-8 anchors (4 x 4, 5 x 7 and 8 x 10, times 2.25).
  ASSERT_EQ(detector.init(Options(), Registry(1, FaceModel(HeadLayout::FaceInterleaved,
                                                           {{{0, 0, 0}}, {{1, 0, 3}}, {{2, 3, 0}},
                                                            {{0, 3, 3}}, {{1, 2, 2}}}))),
            0);
  LVAI::OptionsInternal options = Options();
  options.maxFaceCount = 2;
  LVAI::FaceFeaturesInternal features;
  detector.detect(Frame(256, 256), features, options);
  // The sizes are 18 x 22.5 once, 11.25 x 15.75 twice and 9 x 9 twice, so a limit of two keeps the
  // 18 wide box and one that is 11.25 wide. Ids are given from 0 in that order.
  ASSERT_EQ(features.faces.size(), 2u);
  EXPECT_EQ(features.faces[0].id, 0);
  EXPECT_EQ(features.faces[1].id, 1);
  EXPECT_NEAR(features.faces[0].box[2], 18.f, 1e-3);
  EXPECT_NEAR(features.faces[1].box[2], 11.25f, 1e-3);
  options.maxFaceCount = 0;
  // The list still holds two faces from the first call; outside tracking it is replaced, so the
  // result is five and not seven.
  detector.detect(Frame(256, 256), features, options);
  EXPECT_EQ(features.faces.size(), 5u);
}

TEST(FaceBoxDetector, TrackingModeMergesUpToMaxFaceCount) {
  // Five fresh boxes, sorted by area: two overlap the tracked faces, three do not.
  const std::vector<BoxCandidate> fresh = {
      {0.9f, 0, 0, 0, 60, 60},        // overlaps tracked face 0
      {0.9f, 0, 200, 0, 50, 50},      // new
      {0.9f, 0, 0, 200, 40, 40},      // new
      {0.9f, 0, 105, 5, 30, 30},      // overlaps tracked face 1
      {0.9f, 0, 300, 300, 20, 20},    // new
  };
  auto tracked = [] {
    LVAI::FaceFeaturesInternal features;
    features.faces.resize(3);
    const float xs[3] = {0, 100, 400};
    for (int i = 0; i < 3; ++i) {
      features.faces[i].id = 20 + i;
      features.faces[i].box = {xs[i], 0, 40, 40};
    }
    // listFlags acts as the next id to give out: the records use 20 to 22, so 23 is free.
    features.listFlags = 23;
    features.listState = 4;
    features.frameWidth = 640;
    return features;
  };
  const LVAI::Image image = Frame(640, 480);
  LVAI::OptionsInternal options = Options();
  options.trackingMode = true;

  // Three tracked faces already fill the limit, so nothing is added and no id is used up.
  options.maxFaceCount = 3;
  LVAI::FaceFeaturesInternal full = tracked();
  LVAI::writeFaceBoxes(fresh, image, full, options);
  EXPECT_EQ(full.faces.size(), 3u);
  EXPECT_EQ(full.listFlags, 23);

  // Two places are free. The first fresh box is dropped because it overlaps face 0, the boxes at
  // (200, 0) and (0, 200) take ids 23 and 24, and the last box finds the list full although it
  // overlaps nothing.
  options.maxFaceCount = 5;
  LVAI::FaceFeaturesInternal merged = tracked();
  LVAI::writeFaceBoxes(fresh, image, merged, options);
  ASSERT_EQ(merged.faces.size(), 5u);
  EXPECT_EQ(merged.faces[3].id, 23);
  EXPECT_EQ(merged.faces[3].box[0], 200.f);
  EXPECT_EQ(merged.faces[4].id, 24);
  EXPECT_EQ(merged.faces[4].box[1], 200.f);
  // Moved on by the two ids given out; the state and frame width below stay as the tracked list
  // had them.
  EXPECT_EQ(merged.listFlags, 25);
  EXPECT_EQ(merged.listState, 4);
  EXPECT_EQ(merged.frameWidth, 640.f);

  // An empty tracked list takes the fresh list as it is.
  LVAI::FaceFeaturesInternal empty;
  empty.listFlags = 5;
  // Tracking mode is still on, but with no tracked face there is nothing to merge into, so
  // listFlags is reset instead of counting on from 5.
  LVAI::writeFaceBoxes(fresh, image, empty, options);
  EXPECT_EQ(empty.faces.size(), 5u);
  EXPECT_EQ(empty.listFlags, 0);
}

TEST(FaceBoxDetector, MergeDropsOnlyOverlapsAboveThreeTenths) {
  // A 10 x 10 tracked face; fresh 10 x 10 boxes shifted right: intersection 10 * (10 - d).
  struct Case {
    float shift;
    bool added;
  };
  // A shift of 7 leaves 30 / (100 + 1e-6), below 0.3; 6.9 leaves 31 and is dropped.
  const Case cases[] = {{7.f, true}, {6.9f, false}, {0.f, false}, {20.f, true}};
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& test : cases) {
    LVAI::FaceFeaturesInternal features;
    features.faces.resize(1);
    features.faces[0].box = {0, 0, 10, 10};
    LVAI::FaceFeaturesInternal fresh;
    fresh.faces.resize(1);
    fresh.faces[0].box = {test.shift, 0, 10, 10};
    // The limit of 10 is out of reach, so the overlap alone decides.
    LVAI::mergeNewFaces(features, fresh, 10);
    EXPECT_EQ(features.faces.size(), test.added ? 2u : 1u) << test.shift;
  }
  // 7 x (4 - 2.8f) over 28 gives 0.3000000097: above 0.3 but not above the single 0.3.
  {
    LVAI::FaceFeaturesInternal features;
    features.faces.resize(1);
    features.faces[0].box = {0, 0, 100, 100};
    LVAI::FaceFeaturesInternal fresh;
    fresh.faces.resize(1);
    // Only the strip from y = 0 to 1.2 lies inside the tracked box, and the fresh box has the
    // smaller area, 7 x 4 = 28.
    fresh.faces[0].box = {5, -2.8f, 7, 4};
    LVAI::mergeNewFaces(features, fresh, 10);
    EXPECT_EQ(features.faces.size(), 2u);
  }
  // A fresh record without the stage bit ends the merge; an empty box is added untested.
  LVAI::FaceFeaturesInternal features;
  features.faces.resize(1);
  features.faces[0].box = {0, 0, 10, 10};
  LVAI::FaceFeaturesInternal fresh;
  fresh.faces.resize(3);
  fresh.faces[0].box = {0, 0, 0, 10};
  // Records start with the stage bit set, so it is cleared just here. The third record overlaps
  // nothing and would be added if the merge went on past this one.
  fresh.faces[1].stageFlags = 0;
  fresh.faces[1].box = {50, 50, 10, 10};
  fresh.faces[2].box = {80, 80, 10, 10};
  LVAI::mergeNewFaces(features, fresh, 10);
  EXPECT_EQ(features.faces.size(), 2u);
  // A limit of 0 adds nothing and does not trim the faces already in the list.
  LVAI::mergeNewFaces(features, fresh, 0);
  EXPECT_EQ(features.faces.size(), 2u);
}

TEST(FaceBoxDetector, ThreeXLargeRunsItsPyramidOnPlanarHeads) {
  LVAI::FaceBoxDetector3XL detector;
  ASSERT_EQ(detector.init(Options(), Registry(4, FaceModel(HeadLayout::FacePlanar, {{{1, 2, 1}}}))),
            0);
  LVAI::FaceFeaturesInternal features;
  // 256 x 256 runs at 256 and at 32: the level-32 box has eight times the size and centre,
  // sorts first and overlaps nothing.
  detector.detect(Frame(256, 256), features, Options());
  ASSERT_EQ(features.faces.size(), 2u);
  // The heads are constant, so both levels give the same box in network pixels and only the
  // factors differ: 256 / 256 = 1 and 32 / 256 = 0.125. Row 2, column 1 has its centre at (12, 20)
  // in the frame for the first level and at (96, 160) for the second.
  const BoxCandidate e = Expected(LVAI::kLargeFaceAnchors[0][1], 8, 2, 1, 1.f, 1.f);
  const BoxCandidate big = Expected(LVAI::kLargeFaceAnchors[0][1], 8, 2, 1, 0.125f, 0.125f);
  ExpectBox(features.faces[0].box, big.x, big.y, big.width, big.height);
  ExpectBox(features.faces[1].box, e.x, e.y, e.width, e.height);
  // 224 x 224 has one level.
  detector.detect(Frame(224, 224), features, Options());
  ASSERT_EQ(features.faces.size(), 1u);
}

TEST(HeadBoxDetector, WritesBoxesAndConfidencesButNoAngle) {
  Head heads[3] = {EmptyHead(HeadLayout::OrientedInterleaved, 4, 4),
                   EmptyHead(HeadLayout::OrientedInterleaved, 2, 2),
                   EmptyHead(HeadLayout::OrientedInterleaved, 1, 1)};
  // A head lying sideways: class 1 wins.
  Live(heads[1], HeadLayout::OrientedInterleaved, 0, 1, 0);
  // Classes start at channel 5, so channel 6 is class 1. Its 4 beats the zeros of the other
  // classes and makes the score sigma(4) * sigma(2) = 0.982 * 0.881 = 0.865.
  Channel(heads[1], HeadLayout::OrientedInterleaved, 0, 1, 0, 6) = 4.f;
  LVAI::HeadBoxDetector detector;
  ASSERT_EQ(detector.init(Options(), Registry(20, ConstantHeadModel(heads))), 0);
  LVAI::FaceFeaturesInternal features;
  features.listFlags = 3;
  features.listState = 2;
  // Stored orientation 6 is not turned and factors are not swapped: 640 x 480 runs at
  // 640 x 480 (ratio 0).
  detector.detect(Frame(640, 480, 6, LVAI::PixelFormat::RGB), features, Options());
  ASSERT_EQ(features.faces.size(), 1u);
  const BoxCandidate e = Expected(LVAI::kHeadAnchors[1][0], 16, 1, 0, 1.f, 1.f);
  ExpectBox(features.faces[0].box, e.x, e.y, e.width, e.height);
  const double score = 1.0 / (1.0 + std::exp(-4.0)) / (1.0 + std::exp(-2.0));
  EXPECT_NEAR(features.faces[0].confidence, score, 1e-5);
  // The record's default roll, not the class's pi/2.
  const float roll = LVAI::FaceInternal().roll;
  // Comparing the bytes also works for a default that is NaN, which would never equal itself under
  // EXPECT_EQ.
  EXPECT_EQ(std::memcmp(&features.faces[0].roll, &roll, sizeof(float)), 0);
  // The face detectors reset these two fields for a fresh list; this detector leaves them as they
  // came in.
  EXPECT_EQ(features.listFlags, 3);
  EXPECT_EQ(features.listState, 2);
}

TEST(FaceBoxDetector, BadInputLeavesTheFacesAsTheyWere) {
  Head wrong[3] = {EmptyHead(HeadLayout::FaceInterleaved, 4, 4),
                   EmptyHead(HeadLayout::FaceInterleaved, 2, 2),
                   EmptyHead(HeadLayout::FaceInterleaved, 1, 1)};
  // This head alone would give a face, so an unchanged list shows that one bad head discards the
  // whole frame.
  Live(wrong[0], HeadLayout::FaceInterleaved, 0, 0, 0);
  // 60 values under a stride-16 shape of five channels, where the layout needs six.
  wrong[1].shape = {1, 3, 2, 2, 5};
  // 1 * 3 * 2 * 2 * 5 = 60 keeps the Reshape valid, so the refusal has to come from the decoder
  // and not from the network.
  wrong[1].values.resize(60);
  const std::string good = FaceModel(HeadLayout::FaceInterleaved, {{{0, 0, 0}}});
  struct Case {
    const char* what;
    std::string model;
    LVAI::Image image;
    float ratio;
  };
  const std::vector<Case> cases = {
      {"a head of the wrong size", ConstantHeadModel(wrong), Frame(256, 256), 0.f},
      {"a model cut in half", good.substr(0, good.size() / 2), Frame(256, 256), 0.f},
      {"an empty frame", good, LVAI::Image(), 0.f},
      {"a frame below the target", good, Frame(10, 10), 0.f},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    lvtest::LogCapture log;
    LVAI::FaceBoxDetector detector;
    // The result is not asserted, because the table includes a model that is cut short; detect
    // must leave the list alone whether or not init succeeded.
    detector.init(Options(), Registry(1, test.model));
    LVAI::FaceFeaturesInternal features;
    // Two records, where a successful run would leave a single face, so the size alone shows
    // whether the list was replaced.
    features.faces.resize(2);
    features.faces[1].id = 11;
    detector.detect(test.image, features, Options(test.ratio));
    ASSERT_EQ(features.faces.size(), 2u);
    EXPECT_EQ(features.faces[1].id, 11);
  }
  // A NaN ratio runs as 0.
  LVAI::FaceBoxDetector detector;
  ASSERT_EQ(detector.init(Options(), Registry(1, good)), 0);
  LVAI::FaceFeaturesInternal features;
  detector.detect(Frame(256, 256), features, Options(kNaN));
  EXPECT_EQ(features.faces.size(), 1u);
}

}  // namespace
