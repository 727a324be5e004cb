/*
 * Exercises how a face box re-detector turns three output heads into one corrected face, mostly
 * without a network. GoldenRedetector overrides runSlot, so the inherited detect calls still
 * choose the slot and decode, while the heads come from EmptyHead and an optional fill callback.
 * Expected boxes are written in crop pixels and carried into the frame by FrameBox. The last test
 * drives the plain class through init with a tiny ONNX model whose heads have a shape it rejects.
 */
#include "face/detectors/box/FaceBoxRedetector.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "face/geometry/BoxTransforms.h"
#include "face/net/OnnxModels.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

// Must stay a multiple of 32, the largest stride, so that the grids come out whole: 8, 4 and 2
// cells a side for strides 8, 16 and 32.
constexpr int kSide = 64;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One interleaved head [1, 3, rows, cols, 6] with every objectness at -20 (no candidate).
LVAI::Tensor EmptyHead(int stride) {
  const int n = kSide / stride;
  LVAI::Tensor head({1, 3, n, n, 6});
  // Index 4 of each group of six is the objectness. A sigmoid of -20 is about 2e-9, far below the
  // scores of 0.5 and 0.9 used here.
  for (int k = 0; k < head.count; ++k) head.data[k] = (k % 6 == 4) ? -20.0f : 0.0f;
  return head;
}

// Writes one anchor as raw values, before any sigmoid. Value 5 is left as it was, 0 after
// EmptyHead.
void SetAnchor(LVAI::Tensor& head, int a, int r, int c, float tx, float ty, float tw, float th,
               float objectness) {
  const int n = head.shape[2];
  // The order is anchor, row, column, value. On the 8 x 8 head, a = r = c = 2 gives ((2 * 8 + 2) *
  // 8 + 2) * 6 = 876.
  float* v = head.data + ((a * n + r) * n + c) * 6;
  v[0] = tx;
  v[1] = ty;
  v[2] = tw;
  v[3] = th;
  v[4] = objectness;
}

// Slots made by hand over golden heads; records which slot ran.
class GoldenRedetector : public LVAI::FaceBoxRedetector {
 public:
  // Fills in by hand the slots, input size and instance count that the inherited code works from,
  // so the tests using this class need no init and no registry.
  explicit GoldenRedetector(int slots) {
    m_vecSlots.resize(static_cast<std::size_t>(slots));
    for (LVAI::BoxRedetectSlot& slot : m_vecSlots) {
      slot.size = kSide;
      slot.modelId = 1;
      slot.input = LVAI::Tensor({3, kSide, kSide});
    }
    m_nInputSize = kSide;
    m_nInstanceCount = slots;
  }
  // Runs after the heads are reset and outside the mutex, so with a pool it may be called from
  // several threads at once and should touch only the slot it is given.
  std::function<void(LVAI::BoxRedetectSlot&)> fill;
  std::vector<int32_t> ran;
  // One flag per slot index; runSlot skips the overlap check for an index outside 0 to 3.
  std::atomic<bool> busy[4] = {};
  std::atomic<int> overlaps{0};

 protected:
  void runSlot(LVAI::BoxRedetectSlot& slot, int32_t index) override {
    if (index >= 0 && index < 4) {
      // exchange returns the previous value, so true means another thread is still inside this
      // slot. The sleep below holds the flag long enough for such a collision to show.
      if (busy[index].exchange(true)) ++overlaps;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      busy[index] = false;
    }
    {
      // Pool threads append concurrently, so the vector needs the lock. Its order is the order of
      // arrival, not that of the faces.
      std::lock_guard<std::mutex> lock(m_mutex);
      ran.push_back(index);
    }
    // Fresh heads on each run keep candidates from an earlier face out of this one. The shift
    // gives strides 8, 16 and 32.
    for (int k = 0; k < 3; ++k) slot.heads[static_cast<std::size_t>(k)] = EmptyHead(8 << k);
    if (fill) fill(slot);
  }

 private:
  std::mutex m_mutex;
};

// A flat frame is enough, because the hand-made heads do not depend on the pixels.
LVAI::Image GrayFrame() {
  LVAI::Image image(320, 240, LVAI::BGR, 1);
  for (int64_t k = 0; k < image.total(); ++k) image.plane0[k] = 90;
  return image;
}

LVAI::FaceInternal BoxFace(int32_t id, float x, float y, float w, float h) {
  LVAI::FaceInternal face;
  face.id = id;
  face.faceBox() = {x, y, w, h};
  face.processFlags() = 1;
  // Five rows of 7 act as a marker: still there if the face was kept, gone if its record was
  // replaced.
  face.landmarks = LVAI::PointMatrix::Constant(5, 2, 7.0f);
  return face;
}

// The crop box (x, y, w, h) carried back into the frame of `face`.
LVAI::Box4f FrameBox(const LVAI::Box4f& face, float x, float y, float w, float h) {
  // These margins and the zero have to match the crop the re-detector makes, or the expected box
  // moves away from the real one.
  const LVAI::Affine6f m = LVAI::invertAffine(LVAI::boxCropTransform(
      kSide, kSide, face[0], face[1], face[2], face[3], 0.0f, 0.2f, 0.2f, 0.2f, 0.2f));
  const auto at = [&](float u, float v, float& ox, float& oy) {
    ox = m[0] * u + m[1] * v + m[2];
    oy = m[3] * u + m[4] * v + m[5];
  };
  float x0, y0, x1, y1;
  // Two opposite corners describe the result only while the transform does not rotate.
  at(x, y, x0, y0);
  at(x + w, y + h, x1, y1);
  return {x0, y0, x1 - x0, y1 - y0};
}

// A stride-8 box at score 0.5 and a stride-16 box at 0.9 centred on crop point (24, 24): the
// small one lies inside the large one.
void TwoBoxesAtOnePlace(LVAI::BoxRedetectSlot& slot) {
  // The sigmoid of log 3 is 0.75. Decoding a centre as (2 * sigmoid - 0.5 + cell) * stride gives
  // (1.5 - 0.5 + 2) * 8 = 24, and the stride-16 anchor gives (1 - 0.5 + 1) * 16 = 24.
  const float l3 = std::log(3.0f);
  SetAnchor(slot.heads[0], 2, 2, 2, l3, l3, 0.0f, 0.0f, 0.0f);
  // Objectness log 9 has sigmoid 9 / 10 = 0.9, and the 0 above gives 0.5.
  SetAnchor(slot.heads[1], 0, 1, 1, 0.0f, 0.0f, 0.0f, 0.0f, std::log(9.0f));
}

LVAI::OptionsInternal Options(int32_t workers) {
  LVAI::OptionsInternal options;
  options.workerCount = workers;
  options.lowPrecision = false;
  return options;
}

TEST(FaceBoxRedetectorTest, BestBoxReplacesTheRecordAndNoneMarksTheFace) {
  const LVAI::Image frame = GrayFrame();
  const LVAI::OptionsInternal options = Options(1);
  {
    GoldenRedetector d(1);
    LVAI::FaceInternal face = BoxFace(7, 100, 60, 80, 90);
    face.confidence = 0.8f;
    d.detectFace(frame, face, options);
    EXPECT_EQ(face.id, 7);
    // With no candidate the face is marked in place: confidence -1 and a zeroed box, while id and
    // landmarks survive.
    EXPECT_FLOAT_EQ(face.confidence, -1.0f);
    for (const float v : face.faceBox()) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(face.landmarks.rows(), 5);
    EXPECT_FLOAT_EQ(face.landmarks(4, 1), 7.0f);
  }
  {
    GoldenRedetector d(1);
    d.fill = TwoBoxesAtOnePlace;
    LVAI::FaceInternal face = BoxFace(7, 100, 60, 80, 90);
    const LVAI::Box4f before = face.faceBox();
    d.detectFace(frame, face, options);
    EXPECT_EQ(face.id, 7) << "the face keeps its own id";
    EXPECT_NEAR(face.confidence, 0.9f, 1e-6f);
    EXPECT_EQ(face.landmarks.rows(), 0) << "the rest of the record is fresh";
    // The winning stride-16 box is 11 x 14 about (24, 24), so its corner is at 24 - 5.5 = 18.5 and
    // 24 - 7 = 17.
    const LVAI::Box4f expected = FrameBox(before, 18.5f, 17.0f, 11.0f, 14.0f);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(face.faceBox()[k], expected[k], 1e-3f) << k;
  }
}

TEST(FaceBoxRedetectorTest, WorkersAndDuplicates) {
  const LVAI::Image frame = GrayFrame();
  {
    // Worker 3 with one slot runs slot 0; with two slots, slot 1.
    GoldenRedetector one(1);
    LVAI::FaceInternal face = BoxFace(0, 100, 60, 80, 90);
    one.detectFaceOnWorker(frame, face, Options(1), 3);
    GoldenRedetector two(2);
    face = BoxFace(0, 100, 60, 80, 90);
    two.detectFaceOnWorker(frame, face, Options(2), 3);
    EXPECT_EQ(one.ran, std::vector<int32_t>{0});
    EXPECT_EQ(two.ran, std::vector<int32_t>{1});
  }
  {
    // Two faces whose boxes coincide end as one; over two slots each slot takes its own.
    GoldenRedetector d(2);
    d.fill = TwoBoxesAtOnePlace;
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(BoxFace(3, 100, 60, 80, 90));
    features.faces.push_back(BoxFace(4, 100, 60, 80, 90));
    d.detect(frame, features, Options(2));
    ASSERT_EQ(features.faces.size(), 1u);
    // Both faces end with the same box and score, and the earlier one in the list is kept.
    EXPECT_EQ(features.faces[0].id, 3);
    EXPECT_EQ(d.ran.size(), 2u);
    EXPECT_NE(d.ran[0], d.ran[1]);
  }
}

TEST(FaceBoxRedetectorTest, PoolRunsOneTaskPerSlot) {
  // Declared before the options that hold a bare pointer to it, so it outlives them. Four threads
  // against two slots leave room for a collision if work were handed out per face.
  LVAI::ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "redetect"), 4);
  GoldenRedetector d(2);
  LVAI::OptionsInternal options = Options(2);
  options.threadPool = &pool;
  LVAI::FaceFeaturesInternal features;
  // Boxes start at x = 10, 70, 130, 190 and 250 and are 50 wide, so none overlap and none can
  // merge.
  for (int k = 0; k < 5; ++k) features.faces.push_back(BoxFace(k, 10.0f + 60.0f * k, 20, 50, 50));
  d.detect(GrayFrame(), features, options);
  EXPECT_EQ(d.overlaps.load(), 0) << "a slot served two faces at once";
  ASSERT_EQ(d.ran.size(), 5u);
  // Counted by slot because the finishing order varies; five faces over two slots split 3 to 2.
  EXPECT_EQ(std::count(d.ran.begin(), d.ran.end(), 0), 3);
  EXPECT_EQ(std::count(d.ran.begin(), d.ran.end(), 1), 2);
}

TEST(FaceBoxRedetectorTest, BadInputLeavesTheFace) {
  const LVAI::Image frame = GrayFrame();
  const LVAI::OptionsInternal options = Options(1);
  struct Case {
    const char* what;
    LVAI::Box4f box;
    std::function<void(LVAI::BoxRedetectSlot&)> fill;
    // False for boxes that are turned away before the slot is used, which also happens without a
    // log line.
    bool runs;
    bool logs;
  };
  const Case cases[] = {
      {"NaN box", {kNaN, 10, 50, 50}, nullptr, false, false},
      {"zero width", {10, 10, 0, 50}, nullptr, false, false},
      {"negative height", {10, 10, 50, -5}, nullptr, false, false},
      {"infinite size", {10, 10, std::numeric_limits<float>::infinity(), 50}, nullptr, false,
       false},
      {"head of the wrong size",
       {100, 60, 80, 90},
       [](LVAI::BoxRedetectSlot& s) { s.heads[1] = LVAI::Tensor({1, 3, 4, 4, 5}); },
       true,
       true},
      {"head of too small a rank",
       {100, 60, 80, 90},
       [](LVAI::BoxRedetectSlot& s) { s.heads[2] = LVAI::Tensor({6, 3}); },
       true,
       true},
      {"empty head",
       {100, 60, 80, 90},
       [](LVAI::BoxRedetectSlot& s) { s.heads[0] = LVAI::Tensor(); },
       true,
       true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GoldenRedetector d(1);
    // Valid candidates go in first and the case then spoils one head. Usable boxes remain in the
    // other heads, so an unchanged face shows that one bad head voids the whole run.
    d.fill = [&](LVAI::BoxRedetectSlot& s) {
      TwoBoxesAtOnePlace(s);
      if (c.fill) c.fill(s);
    };
    LVAI::FaceInternal face = BoxFace(5, c.box[0], c.box[1], c.box[2], c.box[3]);
    face.confidence = 0.7f;
    lvtest::LogCapture log;
    d.detectFace(frame, face, options);
    EXPECT_EQ(d.ran.size(), c.runs ? 1u : 0u);
    EXPECT_EQ(log.Contains("detect error"), c.logs);
    // 0.7 differs from the -1 of a face without a box and from both candidate scores, so any write
    // would show.
    EXPECT_FLOAT_EQ(face.confidence, 0.7f);
    EXPECT_EQ(face.landmarks.rows(), 5);
  }
  GoldenRedetector d(1);
  LVAI::FaceInternal face = BoxFace(5, 100, 60, 80, 90);
  d.detectFace(LVAI::Image(), face, options);
  EXPECT_TRUE(d.ran.empty()) << "an empty frame";
}

// Input "2401085726" of 1 x 3 x 64 x 64 and three heads of 18 planes, the planar shape the
// re-detector does not read.
std::string PlanarHeadModel() {
  lvtest::OnnxGraph g;
  const std::string input = "2401085726";
  g.inputs.push_back({input, {1, 3, kSide, kSide}});
  const std::pair<uint32_t, int> heads[] = {
      {LVAI::kRedetectStride8, 8}, {LVAI::kRedetectStride16, 16}, {LVAI::kRedetectStride32, 32}};
  for (const auto& h : heads) {
    const std::string name = std::to_string(h.first);
    const int s = h.second;
    lvtest::OnnxInitializer w{name + "_w", {18, 3, s, s}, {}};
    // Zero weights and biases make the outputs zero for any image, so only their shape matters. 18
    // planes hold as many values as 3 anchors of 6, so the element count alone would not reveal
    // the mismatch.
    w.values.assign(static_cast<std::size_t>(18) * 3 * s * s, 0.0f);
    lvtest::OnnxInitializer b{name + "_b", {18}, std::vector<float>(18, 0.0f)};
    g.initializers.push_back(w);
    g.initializers.push_back(b);
    // With kernel equal to stride and no padding, each output is 64 / s cells a side.
    g.nodes.push_back({"Conv",
                       {input, w.name, b.name},
                       {name},
                       {{"kernel_shape", {s, s}}, {"strides", {s, s}}}});
    g.outputs.push_back({name, {1, 18, kSide / s, kSide / s}});
  }
  return lvtest::OnnxModelBytes(g);
}

class FaceBoxRedetectorNetTest : public ::testing::Test {
 protected:
  // The state is process-wide, so it is reset on both sides of a test to keep tests independent of
  // their order.
  void SetUp() override { lv_platform::ResetMnnStandInTestState(); }
  void TearDown() override { lv_platform::ResetMnnStandInTestState(); }
};

TEST_F(FaceBoxRedetectorNetTest, InitPicksAModelAndRunsIt) {
  {
    lvtest::LogCapture log;
    LVAI::FaceBoxRedetector d;
    // An empty registry makes init fail and leaves no slots behind.
    EXPECT_EQ(d.init(Options(1), LVAI::ModelRegistry()), -1);
    EXPECT_TRUE(log.Contains("can't not find model 0"));
    EXPECT_TRUE(log.Contains("null error"));
    EXPECT_EQ(d.slotCount(), 0u);
  }
  const std::string model = PlanarHeadModel();
  LVAI::ModelRegistry registry;
  ASSERT_EQ(registry.appendFromBuffer(3, model.data(), model.size(), true), 0);
  ASSERT_EQ(registry.appendFromBuffer(4, model.data(), model.size(), true), 0);
  // Worker counts below 1 still give one slot. With models 3 and 4 both registered, 3 is chosen
  // each time.
  for (const int32_t workers : {-1, 0, 1, 3}) {
    SCOPED_TRACE(workers);
    LVAI::FaceBoxRedetector d;
    ASSERT_EQ(d.init(Options(workers), registry), 0);
    EXPECT_EQ(d.modelId(), 3);
    EXPECT_EQ(d.inputSize(), kSide);
    EXPECT_EQ(d.slotCount(), static_cast<std::size_t>(std::max(workers, 1)));
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(BoxFace(2, 100, 60, 80, 90));
    // Placed well apart from the first face, so the count of two below cannot be changed by
    // merging duplicates.
    features.faces.push_back(BoxFace(3, 10, 10, 40, 40));
    lvtest::LogCapture log;
    d.detect(GrayFrame(), features, Options(workers));
    EXPECT_TRUE(log.Contains("detect error")) << "planar heads do not fit their shape";
    ASSERT_EQ(features.faces.size(), 2u);
    EXPECT_FLOAT_EQ(features.faces[0].faceBox()[2], 80.0f);
  }
  // Half a model gives no network to run: init still makes its slots and detect logs.
  LVAI::ModelRegistry cut;
  // Registration accepts the truncated bytes and returns 0; the damage matters only once a network
  // is built from them.
  ASSERT_EQ(cut.appendFromBuffer(1, model.data(), model.size() / 2, true), 0);
  LVAI::FaceBoxRedetector d;
  d.init(Options(1), cut);
  LVAI::FaceInternal face = BoxFace(2, 100, 60, 80, 90);
  d.detectFace(GrayFrame(), face, Options(1));
  EXPECT_FLOAT_EQ(face.faceBox()[2], 80.0f);
}

}  // namespace
