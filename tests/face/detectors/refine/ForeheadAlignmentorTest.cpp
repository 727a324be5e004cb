/*
 * Checks the forehead refiner with small test networks whose output can be worked out by hand. A
 * face's contour rows 109 to 141 are set to the detector's own template under a known Placement,
 * the network answers with fixed crop points or with points that follow the crop's channel means,
 * and the stored forehead points must be those crop points carried through the same Placement. A
 * detector has to go through init with a registry holding a readable model 68 before it gives
 * points. The table tests cover landmark layouts and broken input, and the worker tests compare
 * runs bit for bit.
 */
#include "face/detectors/refine/ForeheadAlignmentor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "face/detectors/refine/RefineTestSupport.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kSide = 128;

using lvtest::Placement;

// Half floats would be too coarse for the tolerances here: between 64 and 128 they step by 0.0625,
// while one check allows 0.002.
LVAI::OptionsInternal Options() {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  return options;
}

// 52 points in crop pixels, spread over the crop's upper part.
LVAI::PointMatrix ForeheadCropPoints() {
  // x runs from 20 to 106.7 and y stays within 9 of 30. The wave in y matters: on a straight line
  // a row would already equal the mean of its neighbours, and the fill of rows 24 to 46 could not
  // be told from the raw output.
  LVAI::PointMatrix p(52, 2);
  for (int k = 0; k < 52; ++k) {
    p(k, 0) = 20.0f + 1.7f * static_cast<float>(k);
    p(k, 1) = 30.0f + 9.0f * std::sin(0.3f * static_cast<float>(k));
  }
  return p;
}

// The forehead rows the fill places between their neighbours: 24, 26 .. 46 between the
// rows on either side, 49 between 48 and 50, 51 between 50 and 11.
LVAI::PointMatrix WithFill(LVAI::PointMatrix p) {
  // Reads odd rows and writes even ones, so the order of the loop does not matter. Row 51 shows
  // the fill most clearly: its x becomes (105 + 38.7) / 2 = 71.85, against 106.7 from the network.
  for (int r = 24; r <= 46; r += 2) p.row(r) = 0.5f * (p.row(r - 1) + p.row(r + 1));
  p.row(49) = 0.5f * (p.row(48) + p.row(50));
  p.row(51) = 0.5f * (p.row(50) + p.row(11));
  return p;
}

// Fixed points, or with `probe` point 0 at the crop's (blue, green) mean and point 1 at
// (red, 0) in crop pixels, the rest following the means a little.
std::string ForeheadModel(const LVAI::PointMatrix& points, bool probe = false, int count = 104) {
  lvtest::AlignOutput o{LVAI::kForeheadLandmarks, count, lvtest::Flatten(points), {}};
  o.bias.resize(static_cast<std::size_t>(count), 0.0f);
  if (probe) {
    o.bias[0] = o.bias[1] = o.bias[2] = o.bias[3] = 0.0f;
    o.weights.assign(static_cast<std::size_t>(count) * 3, 0.0f);
    // Weights come in threes per output value, for blue, green and red. Index 0 ties value 0 to
    // blue, 4 ties value 1 to green and 8 ties value 2 to red; value 3 keeps zero weights and
    // stays 0.
    o.weights[0] = o.weights[4] = o.weights[8] = 1.0f;
    // Value k follows channel k % 3 with a weight of 0.05 to 0.2 on top of its bias: k = 7 sets
    // index 22, green, to 0.2.
    for (int k = 4; k < count; ++k)
      o.weights[static_cast<std::size_t>(3 * k + k % 3)] = 0.05f * static_cast<float>(1 + k % 4);
  }
  return lvtest::AlignModel(kSide, {o});
}

// The template of a 128-pixel crop as the detector gives it.
LVAI::PointMatrix ContourTemplate() {
  LVAI::ForeheadAlignmentor detector;
  LVAI::ModelRegistry registry;
  const std::string model = ForeheadModel(ForeheadCropPoints());
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and does not compile in
  // a function that returns a matrix.
  EXPECT_EQ(registry.appendFromBuffer(68, model.data(), model.size(), true), 0);
  EXPECT_EQ(detector.init(Options(), registry), 0);
  return detector.contourTemplate();
}

// A face of `rows` rows whose contour is the template placed by g.
LVAI::FaceInternal ContourFace(const Placement& g, int rows = 142) {
  // `rows` is meant to be 130, 142 or more. The contour goes in first and To130 runs last, on the
  // 142-row layout; another value below 142 would come back as 142 rows.
  LVAI::PointMatrix landmarks = lvtest::PlacedMeanFace({250.0f, 0.05f, 120.0f, 80.0f});
  landmarks.middleRows(109, 33) = g.Apply(ContourTemplate());
  if (rows > 142) {
    landmarks.conservativeResize(rows, 2);
    for (int r = 142; r < rows; ++r) landmarks.row(r) << 1.0f * r, 2.0f * r;
  }
  if (rows == 130) landmarks = lvtest::To130(landmarks);
  LVAI::FaceInternal face;
  face.landmarks = landmarks;
  face.processFlags() = 1;
  return face;
}

const Placement kIdentity{1.0f, 0.0f, 0.0f, 0.0f};
const Placement kTurned{1.8f, -0.2f, 160.0f, 40.0f};

class ForeheadAlignmentorTest : public lvtest::StandInTest {};

TEST_F(ForeheadAlignmentorTest, InitTakesTheContourRowsAndTheTemplateAsGiven) {
  LVAI::OptionsInternal options = Options();
  options.workerCount = 3;
  LVAI::ForeheadAlignmentor detector;
  EXPECT_EQ(detector.inputSize(), 48);
  // A 64-pixel network keeps the 128-pixel template.
  const LVAI::ModelRegistry registry = Registry(
      {{68, lvtest::AlignModel(64, {{LVAI::kForeheadLandmarks, 104, {}, {}}})}});
  ASSERT_EQ(detector.init(options, registry), 0);
  EXPECT_EQ(detector.inputSize(), 64);
  EXPECT_EQ(detector.concurrency(), 3u);
  for (int k = 0; k < 33; ++k) EXPECT_EQ(detector.contourRows()[static_cast<std::size_t>(k)], 109 + k);
  const LVAI::PointMatrix& t = detector.contourTemplate();
  ASSERT_EQ(t.rows(), 33);
  // Exact values: scaled to the 64-pixel network the first x would be 17.01152 instead.
  EXPECT_EQ(t(0, 0), 34.02304f);
  EXPECT_EQ(t(0, 1), 65.647354f);
  EXPECT_EQ(t(16, 0), 64.000015f);
  EXPECT_EQ(t(16, 1), 115.2f);
  EXPECT_EQ(t(32, 0), 93.9769f);
  EXPECT_EQ(t(32, 1), 65.64733f);
  // Nearly mirror-symmetric about x = 64, the chin lowest.
  for (int k = 0; k < 33; ++k) {
    EXPECT_NEAR(t(k, 0) + t(32 - k, 0), 128.0f, 1e-3f) << k;
    EXPECT_NEAR(t(k, 1), t(32 - k, 1), 1e-3f) << k;
    EXPECT_LE(t(k, 1), t(16, 1)) << k;
  }
  // Workers point at the detector's own template and row table and hold no copies, so the detector
  // must stay in place while they are used.
  EXPECT_EQ(detector.worker(2)->contourTemplate, &detector.contourTemplate());
  EXPECT_EQ(detector.worker(2)->contourRows, &detector.contourRows());
}

TEST(ForeheadPointHelpers, GatherRows33TakesTheRowsInTableOrder) {
  LVAI::PointMatrix points(194, 2);
  for (int r = 0; r < 194; ++r) points.row(r) << static_cast<float>(r), -1.0f * r;
  std::array<int32_t, 33> rows{};
  for (int k = 0; k < 33; ++k) rows[static_cast<std::size_t>(k)] = 141 - k;
  const LVAI::PointMatrix contour = LVAI::GatherRows33(points, rows);
  ASSERT_EQ(contour.rows(), 33);
  for (int k = 0; k < 33; ++k) {
    EXPECT_EQ(contour(k, 0), static_cast<float>(141 - k));
    EXPECT_EQ(contour(k, 1), -1.0f * (141 - k));
  }
  // Rows 0 to 129 do not reach the table's largest entry, 141; the result then has no rows at all,
  // not a partial set.
  EXPECT_EQ(LVAI::GatherRows33(points.topRows(130), rows).rows(), 0);
}

TEST_F(ForeheadAlignmentorTest, MissingOrUnreadableNetworksLeaveFacesAlone) {
  const std::string good = ForeheadModel(ForeheadCropPoints());
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, std::string>> registry;
    int expectedInit;
    const char* line;
  };
  // A missing id makes init return -1, while bytes that cannot be read are logged and init still
  // returns 0. A return of 0 is therefore no proof that the detector can give points.
  const Case cases[] = {
      {"no model 68", {{66, good}}, -1, "can't not find model 68"},
      {"a model cut in half", {{68, good.substr(0, good.size() / 2)}}, 0, "error"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::ForeheadAlignmentor detector;
    // Opened before init, because the expected lines are logged there.
    lvtest::LogCapture log;
    ASSERT_EQ(detector.init(Options(), Registry(c.registry)), c.expectedInit);
    EXPECT_TRUE(log.Contains(c.line));
    if (c.expectedInit < 0) {
      EXPECT_TRUE(log.Contains("null error"));
    }
    LVAI::FaceFeaturesInternal list;
    list.faces.push_back(ContourFace(kTurned));
    detector.detect(lvtest::PatternFrame(LVAI::BGR, 1), list, Options());
    EXPECT_EQ(list.faces[0].foreheadLandmarks().size(), 0);
  }
}

TEST_F(ForeheadAlignmentorTest, ContourOnTheTemplateStoresTheNetworksPointsAsTheyAre) {
  const LVAI::ModelRegistry registry = Registry({{68, ForeheadModel(ForeheadCropPoints())}});
  LVAI::ForeheadAlignmentor detector;
  ASSERT_EQ(detector.init(Options(), registry), 0);
  LVAI::FaceInternal face = ContourFace(kIdentity);
  detector.detectFace(lvtest::PatternFrame(LVAI::BGR, 2), face, Options());
  ASSERT_EQ(face.foreheadLandmarks().rows(), 52);
  ASSERT_EQ(face.foreheadLandmarks().cols(), 2);
  // With the identity placement crop and frame pixels coincide, so a half-pixel shift of the
  // points would show as 0.5, far above the tolerance.
  EXPECT_LE((face.foreheadLandmarks() - WithFill(ForeheadCropPoints())).cwiseAbs().maxCoeff(),
            2e-3f);
}

TEST_F(ForeheadAlignmentorTest, FacesOfTheContourLayoutsGetFiftyTwoPoints) {
  struct Case {
    const char* what;
    int rows;
    int before;  // rows the forehead set held
    bool refined;
  };
  // The contour ends at row 141, so 142 rows is the smallest layout refined here; 130 and 141 rows
  // leave an earlier forehead set as it was.
  const Case cases[] = {
      {"130 rows", 130, 3, false},  {"141 rows", 141, 0, false}, {"142 rows", 142, 0, true},
      {"142 rows over 3", 142, 3, true}, {"194 rows", 194, 52, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  const LVAI::ModelRegistry registry = Registry({{68, ForeheadModel(ForeheadCropPoints())}});
  LVAI::ForeheadAlignmentor detector;
  ASSERT_EQ(detector.init(Options(), registry), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::FaceInternal face = ContourFace(kTurned, c.rows == 141 ? 142 : c.rows);
    // ContourFace cannot build 141 rows itself; this cuts off the last contour point.
    if (c.rows == 141) face.landmarks.conservativeResize(141, 2);
    const LVAI::PointMatrix landmarks = face.landmarks;
    const LVAI::PointMatrix before = LVAI::PointMatrix::Constant(c.before, 2, 5.0f);
    face.foreheadLandmarks() = before;
    lvtest::LogCapture log;
    detector.detectFace(lvtest::PatternFrame(LVAI::BGR, 2), face, Options());
    EXPECT_TRUE(lvtest::SameBits(face.landmarks, landmarks));
    if (!c.refined) {
      EXPECT_TRUE(lvtest::SameBits(face.foreheadLandmarks(), before));
      EXPECT_TRUE(log.Texts().empty());
      continue;
    }
    ASSERT_EQ(face.foreheadLandmarks().rows(), 52);
    ASSERT_EQ(face.foreheadLandmarks().cols(), 2);
    // Filling before placing is enough, as a placement maps midpoints to midpoints.
    const LVAI::PointMatrix expected = kTurned.Apply(WithFill(ForeheadCropPoints()));
    EXPECT_LE((face.foreheadLandmarks() - expected).cwiseAbs().maxCoeff(), 0.05f);
  }
}

TEST_F(ForeheadAlignmentorTest, CropSamplesReachTheNetworkAsTheyAre) {
  const LVAI::ModelRegistry registry =
      Registry({{68, ForeheadModel(ForeheadCropPoints(), true)}});
  LVAI::ForeheadAlignmentor detector;
  ASSERT_EQ(detector.init(Options(), registry), 0);
  // The crop lies inside the frame, 20 pixels from its corner.
  LVAI::FaceInternal face = ContourFace({1.0f, 0.0f, 20.0f, 20.0f});
  // The crop spans 20 to 148 in a 200 x 200 frame, so no border enters the means. Samples divided
  // by 255 would put the first x near 20.09 instead of 43. Point 1 at x = 221 also shows that
  // results are not held to the frame.
  detector.detectFace(lvtest::SolidBgr(23, 140, 201, 200, 200), face, Options());
  ASSERT_EQ(face.foreheadLandmarks().rows(), 52);
  EXPECT_NEAR(face.foreheadLandmarks()(0, 0), 20.0f + 23.0f, 1e-2f);
  EXPECT_NEAR(face.foreheadLandmarks()(0, 1), 20.0f + 140.0f, 1e-2f);
  EXPECT_NEAR(face.foreheadLandmarks()(1, 0), 20.0f + 201.0f, 1e-2f);
  EXPECT_NEAR(face.foreheadLandmarks()(1, 1), 20.0f, 1e-2f);
}

TEST_F(ForeheadAlignmentorTest, CropSamplesTheFrameAtPixelCentres) {
  const LVAI::ModelRegistry registry =
      Registry({{68, ForeheadModel(ForeheadCropPoints(), true)}});
  LVAI::ForeheadAlignmentor detector;
  ASSERT_EQ(detector.init(Options(), registry), 0);
  // Crop pixel i covers frame pixels s i + t .. s (i + 1) + t; its centre is frame index
  // s (i + 0.5) + t - 0.5, so the crop's mean index is s S / 2 + t - 0.5.
  const float s = 1.5f, tx = 20.0f, ty = 30.0f;
  LVAI::FaceInternal face = ContourFace({s, 0.0f, tx, ty});
  detector.detectFace(lvtest::RampFrame(), face, Options());
  ASSERT_EQ(face.foreheadLandmarks().rows(), 52);
  // The ramp is read as blue = column and green = row. meanX is 96 + 20 - 0.5 = 115.5, so x should
  // be 1.5 * 115.5 + 20 = 193.25. Sampling without the half pixel would average 115.25 and give
  // 192.875, outside the tolerance of 0.1.
  const float meanX = s * kSide / 2 + tx - 0.5f;
  const float meanY = s * kSide / 2 + ty - 0.5f;
  EXPECT_NEAR(face.foreheadLandmarks()(0, 0), s * meanX + tx, 0.1f);
  EXPECT_NEAR(face.foreheadLandmarks()(0, 1), s * meanY + ty, 0.1f);
}

TEST_F(ForeheadAlignmentorTest, DetectRunsEveryFaceOnWorkerZeroAndOtherWorkersOnRequest) {
  const LVAI::ModelRegistry registry =
      Registry({{68, ForeheadModel(ForeheadCropPoints(), true)}});
  LVAI::ThreadPool pool;
  ASSERT_GE(pool.resize(3, "refine"), 2);
  LVAI::OptionsInternal options = Options();
  options.workerCount = 2;
  options.threadPool = &pool;
  LVAI::ForeheadAlignmentor detector;
  ASSERT_EQ(detector.init(options, registry), 0);
  ASSERT_EQ(detector.concurrency(), 2u);
  const LVAI::Image frame = lvtest::PatternFrame(LVAI::BGR, 12);
  LVAI::FaceFeaturesInternal list;
  for (int k = 0; k < 4; ++k)
    list.faces.push_back(ContourFace({1.5f, 0.1f * static_cast<float>(k), 100.0f + 60.0f * k, 50.0f}));
  detector.detect(frame, list, options);
  for (const LVAI::FaceInternal& f : list.faces) EXPECT_EQ(f.foreheadLandmarks().rows(), 52);
  // The count is 0 until a worker has run, so this has to be read before detectFaceOnWorker is
  // called with index 1.
  EXPECT_EQ(detector.worker(1)->landmarkOutput.count, 0);
  EXPECT_EQ(detector.worker(0)->landmarkOutput.count, 104);
  // The same face on worker 1 gives what it gave on worker 0.
  LVAI::FaceInternal again = list.faces[3];
  // Emptied so that the comparison sees points written by this run, not those copied with the
  // face.
  again.foreheadLandmarks().resize(0, 2);
  detector.detectFaceOnWorker(frame, again, options, 1);
  EXPECT_EQ(detector.worker(1)->landmarkOutput.count, 104);
  EXPECT_TRUE(lvtest::SameBits(again.foreheadLandmarks(), list.faces[3].foreheadLandmarks()));
  // Past the workers nothing runs; with one usable worker every index is worker 0.
  LVAI::FaceInternal untouched = list.faces[2];
  untouched.foreheadLandmarks().resize(0, 2);
  detector.detectFaceOnWorker(frame, untouched, options, 2);
  EXPECT_EQ(untouched.foreheadLandmarks().rows(), 0);
  LVAI::ForeheadAlignmentor single;
  ASSERT_EQ(single.init(Options(), registry), 0);
  single.detectFaceOnWorker(frame, untouched, Options(), 3);
  EXPECT_TRUE(lvtest::SameBits(untouched.foreheadLandmarks(), list.faces[2].foreheadLandmarks()));
}

TEST_F(ForeheadAlignmentorTest, BadFacesFramesAndOutputsLogAndChangeNothing) {
  struct Case {
    const char* what;
    std::string model;
    int workerCount;
    bool emptyFrame;
    int nanRow;
    bool collapsed;
  };
  const std::string good = ForeheadModel(ForeheadCropPoints());
  const Case cases[] = {
      {"an empty frame", good, 1, true, -1, false},
      {"a NaN contour point", good, 1, false, 125, false},
      {"a contour in one place", good, 1, false, -1, true},
      {"no worker", good, 0, false, -1, false},
      {"an output of 100 values", ForeheadModel(ForeheadCropPoints().topRows(50), false, 100), 1,
       false, -1, false},
      {"points that are not numbers",
       ForeheadModel(LVAI::PointMatrix::Constant(52, 2, kNaN)), 1, false, -1, false},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Options();
    options.workerCount = c.workerCount;
    LVAI::ForeheadAlignmentor detector;
    ASSERT_EQ(detector.init(options, Registry({{68, c.model}})), 0);
    LVAI::FaceInternal face = ContourFace(kTurned);
    if (c.nanRow >= 0) face.landmarks(c.nanRow, 0) = kNaN;
    // With all 33 contour points at (80, 80) there is no size or direction to fit a placement to.
    if (c.collapsed) face.landmarks.middleRows(109, 33).setConstant(80.0f);
    const LVAI::PointMatrix landmarks = face.landmarks;
    face.foreheadLandmarks() = LVAI::PointMatrix::Constant(3, 2, 5.0f);
    LVAI::FaceFeaturesInternal list;
    list.faces.push_back(face);
    const LVAI::Image frame = c.emptyFrame ? LVAI::Image() : lvtest::PatternFrame(LVAI::BGR, 1);
    // Opened after init and after ContourFace, which runs an init of its own; lines logged there
    // must not satisfy the check below.
    lvtest::LogCapture log;
    detector.detect(frame, list, options);
    // Compared by bits because NaN is not equal to itself, so == would fail on the NaN case even
    // with nothing changed.
    EXPECT_TRUE(lvtest::SameBits(list.faces[0].landmarks, landmarks));
    EXPECT_TRUE(lvtest::SameBits(list.faces[0].foreheadLandmarks(),
                                 LVAI::PointMatrix::Constant(3, 2, 5.0f)));
    if (c.workerCount > 0) {
      EXPECT_FALSE(log.Texts().empty());
    }
  }
}

}  // namespace
