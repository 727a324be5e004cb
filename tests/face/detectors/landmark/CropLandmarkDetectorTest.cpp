/*
 * Tests the two landmark detectors that crop a face, run a network on the crop and map its points
 * back into the frame. The networks are built by helpers: one puts out chosen points, moved by the
 * crop's channel means if weights are given, the other puts out its own input. A test registers
 * such networks, initialises a detector, refines faces and compares the result with CropToFrame,
 * or with the planes EchoedInput recovers from the landmarks. The plain and the masked detector
 * run through their shared base class wherever both have to keep a rule.
 */
#include "face/detectors/landmark/CropLandmarkDetector.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/LandmarkSelection.h"
#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "face/detectors/landmark/CropLandmarkTestSupport.h"
#include "face/detectors/landmark/MaskedCropLandmarkDetector.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/image/ImageOps.h"
#include "face/thread/ThreadPool.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kSide = 32;
// The margin the plain detector uses with model 18 unless custom margins are asked for. The crop
// is then 1 + 6/34 = 40/34 of the box side, so the box fills 0.85 of it.
constexpr float kNarrow = 3.0f / 34.0f;

using lvtest::CropPointModel;

// The margins of 0.3 differ from 3/34 and from the masked detector's 0.125, so the place where
// points land tells which margin was used. customCropMargins is left as it is by default; tests
// set it themselves.
LVAI::OptionsInternal Options() {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.cropMargins = {0.3f, 0.3f, 0.3f, 0.3f};
  return options;
}

using lvtest::PatternFrame;
using lvtest::SolidBgr;

LVAI::FaceInternal BoxFace(float x, float y, float side, float roll = 0.0f) {
  return lvtest::BoxFace({x, y, side, side}, roll);
}

// (x, y) pairs of the points, in crop units.
std::vector<float> Pairs(const std::vector<std::pair<float, float>>& points) {
  std::vector<float> v;
  for (const auto& p : points) {
    v.push_back(p.first);
    v.push_back(p.second);
  }
  return v;
}

// n points spread over the crop, in crop units.
std::vector<float> SpreadPoints(int n) {
  // x runs evenly from 0.1 to 0.9 and y cycles through seven steps from 0.2 to 0.5. For n = 17,
  // point 8 lies at (0.5, 0.25). The max keeps a single point from dividing by zero.
  std::vector<std::pair<float, float>> p;
  for (int k = 0; k < n; ++k)
    p.emplace_back(0.1f + 0.8f * static_cast<float>(k) / static_cast<float>(std::max(n - 1, 1)),
                   0.2f + 0.05f * static_cast<float>(k % 7));
  return Pairs(p);
}

// Rows of the mean face turned by `angle` and shrunk about the crop's centre.
std::vector<float> TurnedMeanRows(const int32_t* rows, std::size_t count, float angle) {
  // Since the rows are the mean face turned by a known angle, a detector that fits the mean face
  // to them should find that angle on top of the crop's own roll. The factor 0.6 pulls the points
  // towards the centre of the crop.
  const LVAI::PointMatrix& mean = LVAI::MeanFace142();
  const float c = std::cos(angle), s = std::sin(angle);
  std::vector<std::pair<float, float>> p;
  for (std::size_t k = 0; k < count; ++k) {
    const float dx = mean(rows[k], 0) - 0.5f, dy = mean(rows[k], 1) - 0.5f;
    p.emplace_back(0.5f + 0.6f * (c * dx - s * dy), 0.5f + 0.6f * (s * dx + c * dy));
  }
  return Pairs(p);
}

// Where a crop point (in crop units) of a square box lands in the frame: the crop is the
// square that bounds the box turned by `roll` about its centre, grown by `margin` of that
// square's side on every side, and turned with the box.
std::pair<float, float> CropToFrame(const LVAI::Box4f& box, float margin, float roll, float u,
                                    float v) {
  // For the box {100, 80, 120, 120}, margin 0.3 and roll 0, the crop side is 120 * 1.6 = 192 and
  // its centre (160, 140), so crop point (0, 0) lands at (64, 44). The turned box's bounding
  // square grows by |cos| + |sin|. Only box[2] is used as the side, so the box has to be square.
  const float c = std::cos(roll), s = std::sin(roll);
  const float grown = box[2] * (std::fabs(c) + std::fabs(s)) * (1.0f + 2.0f * margin);
  const float dx = (u - 0.5f) * grown, dy = (v - 0.5f) * grown;
  return {box[0] + 0.5f * box[2] + c * dx - s * dy, box[1] + 0.5f * box[3] + s * dx + c * dy};
}

void ExpectPointsNear(const LVAI::PointMatrix& points, const LVAI::Box4f& box, float margin,
                      float roll, const std::vector<float>& crop, float tolerance) {
  // The count is checked first because the loop indexes crop by row. A failed ASSERT leaves this
  // helper only, not the test that called it.
  ASSERT_EQ(points.rows() * 2, static_cast<Eigen::Index>(crop.size()));
  for (Eigen::Index k = 0; k < points.rows(); ++k) {
    const auto expected = CropToFrame(box, margin, roll, crop[2 * k], crop[2 * k + 1]);
    EXPECT_NEAR(points(k, 0), expected.first, tolerance) << k;
    EXPECT_NEAR(points(k, 1), expected.second, tolerance) << k;
  }
}

// Compares exactly, with no tolerance, so it serves both for "left unchanged" and for "the same
// bit for bit". Two NaNs count as equal, since some tests use faces with a NaN roll or box.
bool SameFace(const LVAI::FaceInternal& a, const LVAI::FaceInternal& b) {
  const auto sameFloat = [](float x, float y) {
    return (std::isnan(x) && std::isnan(y)) || x == y;
  };
  const auto sameBox = [&](const LVAI::Box4f& x, const LVAI::Box4f& y) {
    for (int k = 0; k < 4; ++k)
      if (!sameFloat(x[k], y[k])) return false;
    return true;
  };
  // The shapes are compared first because Eigen's cwiseEqual needs operands of the same size; &&
  // stops before it otherwise.
  return a.landmarks.rows() == b.landmarks.rows() && a.landmarks.cols() == b.landmarks.cols() &&
         (a.landmarks.size() == 0 || a.landmarks.cwiseEqual(b.landmarks).all()) &&
         sameBox(a.faceBox(), b.faceBox()) && sameBox(a.squareBox(), b.squareBox()) &&
         sameFloat(a.rollRadian(), b.rollRadian()) &&
         a.landmarkAccuracyType() == b.landmarkAccuracyType();
}

// The fixture adds a registry in which either detector finds a network: 18 takes three channels
// for the plain detector, 19 four for the masked one. Both put out the same 34 values, so one
// expectation of 17 points serves for the two.
class CropLandmarkDetectorTest : public lvtest::StandInTest {
 protected:
  // Networks 18 and 19 (on four channels), both echoing the spread 17 points.
  static LVAI::ModelRegistry SpreadPointModels() {
    return Registry({{18, CropPointModel(kSide, 34, SpreadPoints(17))},
                     {19, CropPointModel(kSide, 34, SpreadPoints(17), {}, 4)}});
  }
};

// ---- Model choice and crop margins ----

TEST_F(CropLandmarkDetectorTest, ModelChoiceAndMarginsFollowTheRegistryAndTheOptions) {
  // The same network is registered under every id of a case. The choice therefore shows only in
  // modelId(), in the accuracy type written to the face and in the margin the points imply.
  const std::vector<float> points = SpreadPoints(17);
  const std::string model = CropPointModel(kSide, 34, points);
  struct Case {
    const char* what;
    std::vector<int32_t> registry;
    bool masked;
    bool custom;
    int expectedInit;
    int32_t expectedModel;
    float expectedMargin;  // the options' margins are 0.3
    const char* missingLine;
  };
  // Model 18 wins over 17, and only with it does the custom flag decide between 3/34 and the
  // options' margins. Model 17 takes the options' margins without the flag. The masked detector
  // looks for 19 alone and keeps 0.125 even when the flag is set.
  const Case cases[] = {
      {"17 and 18 select 18 with 3/34", {17, 18}, false, false, 0, 18, kNarrow, nullptr},
      {"18 with custom margins takes the options'", {18}, false, true, 0, 18, 0.3f, nullptr},
      {"only 17 takes the options' margins", {17}, false, false, 0, 17, 0.3f, nullptr},
      {"neither fails and names 17", {19, 33}, false, false, -1, 0, 0.0f,
       "can't not find model 17"},
      {"the masked detector runs 19 at 0.125", {17, 18, 19}, true, true, 0, 19, 0.125f, nullptr},
      {"the masked detector without 19 names it", {17, 18}, true, false, -1, 0, 0.0f,
       "can't not find model 19"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<int32_t, std::string>> entries;
    for (const int32_t id : c.registry) entries.emplace_back(id, model);
    const LVAI::ModelRegistry registry = Registry(entries);
    LVAI::OptionsInternal options = Options();
    options.customCropMargins = c.custom;
    LVAI::CropLandmarkDetector crop;
    LVAI::MaskedCropLandmarkDetector masked;
    // Both detectors are built and one is chosen by reference. The cast gives the two branches a
    // common type.
    LVAI::CropLandmarkDetectorBase& detector =
        c.masked ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
    lvtest::LogCapture log;
    ASSERT_EQ(detector.init(options, registry), c.expectedInit);
    EXPECT_EQ(detector.modelId(), c.expectedModel);
    if (c.missingLine != nullptr) {
      EXPECT_TRUE(log.Contains(c.missingLine));
      EXPECT_TRUE(log.Contains("null error"));
      // A failed init leaves no workers, so there is nothing to refine with and the case ends
      // here.
      EXPECT_EQ(detector.concurrency(), 0u);
      continue;
    }
    ASSERT_EQ(detector.concurrency(), 1u);
    EXPECT_EQ(detector.inputSize(), kSide);
    EXPECT_EQ(detector.outputCount(), 34);
    const LVAI::Box4f box{100, 80, 120, 120};
    LVAI::FaceInternal face = BoxFace(box[0], box[1], box[2]);
    detector.detectFace(SolidBgr(10, 20, 30), face, options);
    EXPECT_EQ(face.landmarkAccuracyType(), c.expectedModel);
    // A wrong margin is far outside the tolerance: between 3/34 and 0.3 the crop side changes from
    // about 141 to 192 pixels, which moves the point at x = 0.1 by about 20 pixels.
    ExpectPointsNear(face.landmarks, box, c.expectedMargin, 0.0f, points, 2e-3f);
    for (const float m : detector.worker(0)->cropMargins) EXPECT_FLOAT_EQ(m, c.expectedMargin);
  }
}

TEST_F(CropLandmarkDetectorTest, MarginsAreTakenFromEachCallsOptionsOnlyByTheCropDetector) {
  const std::vector<float> points = SpreadPoints(17);
  const std::string model = CropPointModel(kSide, 34, points);
  const LVAI::Box4f box{150, 90, 100, 100};
  struct Case {
    const char* what;
    bool masked;
    bool customAtCall;
    float expectedMargin;
  };
  // Each detector is initialised without custom margins, so a result of 0.3 can only come from the
  // options of the call. The second case passes the same 0.3 margins without the flag, and they
  // must not be used.
  const Case cases[] = {
      {"crop detector, custom margins asked for at the call", false, true, 0.3f},
      {"crop detector, cropMargins changed but not custom", false, false, kNarrow},
      {"masked detector keeps 0.125", true, true, 0.125f},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LVAI::ModelRegistry registry = Registry({{18, model}, {19, model}});
    LVAI::CropLandmarkDetector crop;
    LVAI::MaskedCropLandmarkDetector masked;
    LVAI::CropLandmarkDetectorBase& detector =
        c.masked ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
    ASSERT_EQ(detector.init(Options(), registry), 0);
    LVAI::OptionsInternal call = Options();
    call.customCropMargins = c.customAtCall;
    LVAI::FaceInternal face = BoxFace(box[0], box[1], box[2]);
    detector.detectFace(SolidBgr(50, 60, 70), face, call);
    ExpectPointsNear(face.landmarks, box, c.expectedMargin, 0.0f, points, 2e-3f);
  }
}

TEST_F(CropLandmarkDetectorTest, PrecisionFollowsTheOptionsAndTheOverrideOfModel17) {
  // With half-precision arithmetic, low-precision sessions hold half-float inputs.
  lv_platform::SetMnnHalfPrecisionArithmetic(true);
  const std::string model = CropPointModel(kSide, 34, SpreadPoints(17));
  const LVAI::ModelRegistry registry = Registry({{18, model}, {19, model}});
  struct Case {
    const char* what;
    bool lowPrecision;
    int32_t overrideModel;  // 0: none
    bool overrideLowPrecision;
    bool expectedHalf;
  };
  // The override is looked up under 17 whichever model runs, 18 or 19. It can only refuse low
  // precision: in the last case it allows it, but the options do not ask for it.
  const Case cases[] = {
      {"low precision without an override", true, 0, false, true},
      {"low precision refused by the override of 17", true, 17, false, false},
      {"low precision allowed by the override of 17", true, 17, true, true},
      {"an override of the running model is not read", true, 18, false, true},
      {"an override of 19 is not read either", true, 19, false, true},
      {"no low precision in the options", false, 17, true, false},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const bool maskedDetector : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (maskedDetector ? " (masked)" : ""));
      LVAI::OptionsInternal options = Options();
      options.lowPrecision = c.lowPrecision;
      // An entry is set only for a real id, so the first case runs with no override at all.
      if (c.overrideModel != 0) {
        LVAI::ModelOverride entry;
        entry.lowPrecision = c.overrideLowPrecision;
        options.setModelOverride(c.overrideModel, entry);
      }
      LVAI::CropLandmarkDetector crop;
      LVAI::MaskedCropLandmarkDetector masked;
      LVAI::CropLandmarkDetectorBase& detector =
          maskedDetector ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
      ASSERT_EQ(detector.init(options, registry), 0);
      ASSERT_NE(detector.worker(0), nullptr);
      // Read from the worker because the precision is settled when init creates the session,
      // before any face is refined.
      EXPECT_EQ(detector.worker(0)->halfFloatInput, c.expectedHalf);
    }
  }
}

// ---- What a refinement writes ----

TEST_F(CropLandmarkDetectorTest, PointCountDecidesWhichBoxesAndTheRollAreRewritten) {
  const float turn = 0.3f;
  struct Case {
    const char* what;
    int points;
    std::vector<float> crop;
    bool writesSquareAndRoll;
    bool writesFaceBox;
  };
  // Five points rewrite the square box and the roll, seventeen also the face box. With 4 or 18
  // points the landmarks are written but both boxes and the roll keep their values, since there
  // are no matching rows of the mean face for those counts in these cases.
  const Case cases[] = {
      {"5 points", 5, TurnedMeanRows(LVAI::kCropReferenceRows5.data(), 5, turn), true, false},
      {"17 points", 17, TurnedMeanRows(LVAI::kLandmarkIndex17.data(), 17, turn), true, true},
      {"4 points", 4, SpreadPoints(4), false, false},
      {"18 points", 18, SpreadPoints(18), false, false},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    for (const float boxRoll : {0.0f, 0.4f, kNaN}) {
      SCOPED_TRACE(std::string(c.what) + " at roll " + std::to_string(boxRoll));
      const LVAI::ModelRegistry registry =
          Registry({{18, CropPointModel(kSide, 2 * c.points, c.crop)}});
      LVAI::CropLandmarkDetector detector;
      ASSERT_EQ(detector.init(Options(), registry), 0);
      const LVAI::Box4f box{200, 120, 140, 140};
      LVAI::FaceInternal face = BoxFace(box[0], box[1], box[2], boxRoll);
      // A box that no refinement of this face would produce, so an unwritten square box can be
      // told from a rewritten one.
      face.squareBox() = {1, 2, 3, 3};
      const LVAI::FaceInternal before = face;
      detector.detectFace(SolidBgr(90, 90, 90, 640, 480), face, Options());

      // A NaN roll crops as roll 0.
      const float cropRoll = std::isnan(boxRoll) ? 0.0f : boxRoll;
      ExpectPointsNear(face.landmarks, box, kNarrow, cropRoll, c.crop, 3e-3f);
      EXPECT_EQ(face.landmarkAccuracyType(), 18);
      float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
      for (Eigen::Index k = 0; k < face.landmarks.rows(); ++k)
        for (int a = 0; a < 2; ++a) {
          // The 17-point square box comes from rows 5 .. 16.
          if (c.points == 17 && k < 5) continue;
          lo[a] = std::min(lo[a], face.landmarks(k, a));
          hi[a] = std::max(hi[a], face.landmarks(k, a));
        }
      if (c.writesSquareAndRoll) {
        // The square has the longer extent as its side and the same centre as the points. For x
        // from 10 to 30 and a side of 40 the left edge is 0.5 * (10 + 30 - 40) = 0, which is the
        // centre 20 less half the side.
        const float side = std::max(hi[0] - lo[0], hi[1] - lo[1]);
        EXPECT_NEAR(face.squareBox()[0], 0.5f * (lo[0] + hi[0] - side), 1e-3f);
        EXPECT_NEAR(face.squareBox()[1], 0.5f * (lo[1] + hi[1] - side), 1e-3f);
        EXPECT_NEAR(face.squareBox()[2], side, 1e-3f);
        EXPECT_NEAR(face.squareBox()[3], side, 1e-3f);
        // The network sees the face already turned upright by the crop's roll, so the angle found
        // in the crop is added to it: 0.4 + 0.3 = 0.7, and 0.3 alone when the roll was NaN.
        EXPECT_NEAR(face.rollRadian(), cropRoll + turn, 1e-4f);
      } else {
        EXPECT_EQ(face.squareBox(), before.squareBox());
        // NaN is not equal to itself, so an untouched NaN roll needs its own check.
        if (std::isnan(boxRoll))
          EXPECT_TRUE(std::isnan(face.rollRadian()));
        else
          EXPECT_EQ(face.rollRadian(), boxRoll);
      }
      if (c.writesFaceBox) {
        // The face box spans all 17 rows, unlike the square box above, which leaves out the first
        // five.
        const Eigen::RowVector2f min = face.landmarks.colwise().minCoeff();
        const Eigen::RowVector2f max = face.landmarks.colwise().maxCoeff();
        EXPECT_FLOAT_EQ(face.faceBox()[0], min[0]);
        EXPECT_FLOAT_EQ(face.faceBox()[1], min[1]);
        EXPECT_FLOAT_EQ(face.faceBox()[2], max[0] - min[0]);
        EXPECT_FLOAT_EQ(face.faceBox()[3], max[1] - min[1]);
      } else {
        EXPECT_EQ(face.faceBox(), before.faceBox());
      }
    }
  }
}

TEST_F(CropLandmarkDetectorTest, FacesThatAlreadyHoldEnoughPointsAreLeftAlone) {
  const LVAI::ModelRegistry registry = SpreadPointModels();
  struct Case {
    const char* what;
    bool masked;
    bool throughList;  // detectAt rather than detectFace
    int rows;
    bool refined;
  };
  // A face is skipped when its points already hold as many values as the network puts out: 17 * 2
  // = 34 is enough, 16 * 2 = 32 is not. The masked detector's detectFace has the same limit in
  // rows, but its detectAt refines a face however many points it holds.
  const Case cases[] = {
      {"17 points hold the output's 34 values", false, false, 17, false},
      {"16 points are refined", false, false, 16, true},
      {"a 142-point face is left alone", false, false, 142, false},
      {"the masked detector alone skips more than 16 rows", true, false, 17, false},
      {"the masked detector alone refines 16 rows", true, false, 16, true},
      {"the masked detector through the list refines any face", true, true, 142, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::CropLandmarkDetector crop;
    LVAI::MaskedCropLandmarkDetector masked;
    LVAI::CropLandmarkDetectorBase& detector =
        c.masked ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
    ASSERT_EQ(detector.init(Options(), registry), 0);
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(BoxFace(100, 100, 100));
    // All points are put in the middle of the box, which differs from anything the network
    // returns, so a refinement always shows in SameFace.
    features.faces[0].landmarks = LVAI::PointMatrix::Constant(c.rows, 2, 150.0f);
    const LVAI::FaceInternal before = features.faces[0];
    if (c.throughList)
      detector.detectAt(SolidBgr(1, 2, 3), features, 0, Options());
    else
      detector.detectFace(SolidBgr(1, 2, 3), features.faces[0], Options());
    EXPECT_EQ(!SameFace(features.faces[0], before), c.refined);
    if (c.refined) {
      // The old points are replaced, not added to: 142 rows become 17.
      EXPECT_EQ(features.faces[0].landmarks.rows(), 17);
    }
  }
}

// ---- Workers ----

TEST_F(CropLandmarkDetectorTest, WorkerCountDecidesTheWorkersAndWhichFacesAreRefined) {
  const LVAI::ModelRegistry registry = SpreadPointModels();
  // Shared by all cases and declared before the detectors, so it is still alive when they are
  // destroyed.
  LVAI::ThreadPool pool;
  ASSERT_EQ(pool.resize(3, "crop"), 3);
  struct Case {
    const char* what;
    int32_t workerCount;
    bool singleWorker;
    bool usePool;
    std::size_t expectedWorkers;
    bool refined;
  };
  // A count of 0 is not an error: init still returns 0, but there are no workers and detect leaves
  // the faces alone. -1 creates a single worker that serves all faces, and singleWorker overrides
  // the count, here 4.
  const Case cases[] = {
      {"-1 shares worker 0", -1, false, true, 1, true},
      {"0 makes no worker and refines nothing", 0, false, true, 0, false},
      {"3 on a pool", 3, false, true, 3, true},
      {"2 without a pool", 2, false, false, 2, true},
      {"one worker when asked, whatever the count", 4, true, true, 1, true},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const bool maskedDetector : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (maskedDetector ? " (masked)" : ""));
      LVAI::OptionsInternal options = Options();
      options.workerCount = c.workerCount;
      options.singleWorker = c.singleWorker;
      options.threadPool = c.usePool ? &pool : nullptr;
      LVAI::CropLandmarkDetector crop;
      LVAI::MaskedCropLandmarkDetector masked;
      LVAI::CropLandmarkDetectorBase& detector =
          maskedDetector ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
      ASSERT_EQ(detector.init(options, registry), 0);
      EXPECT_EQ(detector.concurrency(), c.expectedWorkers);
      LVAI::FaceFeaturesInternal features;
      // Five faces are more than any case has workers, so a worker has to be used again within one
      // call.
      for (int k = 0; k < 5; ++k) features.faces.push_back(BoxFace(20.0f + 110.0f * k, 60, 90));
      const LVAI::FaceFeaturesInternal before = features;
      detector.detect(PatternFrame(LVAI::BGR, 3), features, options);
      for (std::size_t i = 0; i < features.faces.size(); ++i) {
        EXPECT_EQ(features.faces[i].landmarks.rows(), c.refined ? 17 : 0) << i;
        if (!c.refined) {
          EXPECT_TRUE(SameFace(features.faces[i], before.faces[i])) << i;
        }
      }
    }
  }
}

TEST_F(CropLandmarkDetectorTest, WorkerIndicesPastTheWorkersLeaveTheFaceUnchanged) {
  const LVAI::ModelRegistry registry = SpreadPointModels();
  struct Case {
    const char* what;
    int32_t workerCount;
    int32_t index;
    bool refined;
  };
  // With a single worker a higher index falls back to worker 0. With several, an index outside 0
  // .. count - 1 is refused rather than wrapped, because a wrapped index could name a worker that
  // is busy with another face.
  const Case cases[] = {
      {"index 3 on one worker runs on worker 0", 1, 3, true},
      {"index 1 of two workers", 2, 1, true},
      {"index 2 of two workers", 2, 2, false},
      {"a negative index", 2, -1, false},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const bool maskedDetector : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (maskedDetector ? " (masked)" : ""));
      LVAI::OptionsInternal options = Options();
      options.workerCount = c.workerCount;
      LVAI::CropLandmarkDetector crop;
      LVAI::MaskedCropLandmarkDetector masked;
      LVAI::CropLandmarkDetectorBase& detector =
          maskedDetector ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
      ASSERT_EQ(detector.init(options, registry), 0);
      LVAI::FaceInternal face = BoxFace(100, 100, 100);
      // Installed after init, so the log holds only what the one call below writes.
      lvtest::LogCapture log;
      detector.detectFaceOnWorker(SolidBgr(5, 6, 7), face, options, c.index);
      EXPECT_EQ(face.landmarks.rows(), c.refined ? 17 : 0);
      // Without a worker the crop detector says so; the masked one stays silent.
      EXPECT_EQ(log.Contains("error"), !c.refined && !maskedDetector);
    }
  }
  // detectAt of the masked detector past the list does nothing, not the whole list.
  LVAI::MaskedCropLandmarkDetector masked;
  ASSERT_EQ(masked.init(Options(), registry), 0);
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(BoxFace(100, 100, 100));
  // The second index is the largest std::size_t, which is what -1 turns into. It must be treated
  // as past the end and not as a sign for "every face".
  for (const std::size_t index : {std::size_t{1}, static_cast<std::size_t>(-1)}) {
    masked.detectAt(SolidBgr(5, 6, 7), features, index, Options());
    EXPECT_EQ(features.faces[0].landmarks.rows(), 0);
  }
}

TEST_F(CropLandmarkDetectorTest, ParallelRunsOnAPoolEqualTheSequentialRunBitForBit) {
  // Points move with the crop's channel means, so a face refined on another face's crop
  // (or a crop overwritten by another face) would show.
  const auto weights = [](int channels) {
    // One weight for each pair of output value and channel, from -0.003 to 0.005 in steps of
    // 0.001. The pattern repeats after nine entries, so neighbouring outputs react differently to
    // the same channel means.
    std::vector<float> w(static_cast<std::size_t>(34 * channels));
    for (std::size_t k = 0; k < w.size(); ++k)
      w[k] = 0.001f * static_cast<float>((k * 5) % 9) - 0.003f;
    return w;
  };
  const LVAI::ModelRegistry registry =
      Registry({{18, CropPointModel(kSide, 34, SpreadPoints(17), weights(3))},
                {19, CropPointModel(kSide, 34, SpreadPoints(17), weights(4), 4)}});
  const LVAI::Image frame = PatternFrame(LVAI::BGR, 17);
  LVAI::FaceFeaturesInternal start;
  // Two rows of six faces with boxes 110 wide and only 85 apart, so neighbours overlap and the
  // masked detector has something to blank. The rolls go from 0 to 1.1 in steps of 0.1.
  for (int k = 0; k < 12; ++k)
    start.faces.push_back(
        BoxFace(20.0f + 85.0f * (k % 6), 30.0f + 50.0f * (k % 6) + 20.0f * (k / 6), 110, 0.1f * k));
  // Two faces with 17 points blank parts of their neighbours' crops in the masked detector.
  for (const int k : {1, 4}) {
    LVAI::PointMatrix points(17, 2);
    for (int r = 0; r < 17; ++r) {
      points(r, 0) = start.faces[k].faceBox()[0] + 5.0f * r;
      points(r, 1) = start.faces[k].faceBox()[1] + 20.0f + 7.0f * ((r * 5) % 11);
    }
    start.faces[k].landmarks = points;
  }
  LVAI::ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "crop"), 4);
  struct Run {
    int32_t workers;
    LVAI::ThreadPool* pool;
  };
  // The first run, two workers without a pool, is the reference the others are compared with. -1
  // puts all faces on worker 0 even though a pool is there.
  const Run runs[] = {{2, nullptr}, {2, &pool}, {3, &pool}, {4, &pool}, {-1, &pool}};
  for (const bool maskedDetector : {false, true}) {
    SCOPED_TRACE(maskedDetector ? "masked" : "crop");
    std::vector<LVAI::FaceFeaturesInternal> results;
    for (const Run& r : runs) {
      LVAI::OptionsInternal options = Options();
      options.workerCount = r.workers;
      options.threadPool = r.pool;
      LVAI::CropLandmarkDetector crop;
      LVAI::MaskedCropLandmarkDetector masked;
      LVAI::CropLandmarkDetectorBase& detector =
          maskedDetector ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
      ASSERT_EQ(detector.init(options, registry), 0);
      LVAI::FaceFeaturesInternal features = start;
      // After the first pass all faces hold 17 points. The plain detector then skips them, while
      // the masked one refines again with crops that depend on its neighbours' new points, so a
      // difference in the order of faces would grow from pass to pass.
      for (int pass = 0; pass < 3; ++pass) detector.detect(frame, features, options);
      results.push_back(features);
    }
    const LVAI::FaceFeaturesInternal& first = results[0];
    for (std::size_t r = 1; r < results.size(); ++r)
      for (std::size_t i = 0; i < start.faces.size(); ++i)
        EXPECT_TRUE(SameFace(results[r].faces[i], first.faces[i])) << "run " << r << " face " << i;
    // The faces really differ, and the crop detector leaves the 17-point faces alone.
    EXPECT_NE(first.faces[0].landmarks, first.faces[2].landmarks);
    EXPECT_EQ(first.faces[1].landmarks == start.faces[1].landmarks, !maskedDetector);
  }
  // The crop detector's faces do not depend on each other: one worker gives the same.
  LVAI::OptionsInternal options = Options();
  LVAI::CropLandmarkDetector single;
  ASSERT_EQ(single.init(options, registry), 0);
  LVAI::CropLandmarkDetector several;
  options.workerCount = 3;
  options.threadPool = &pool;
  ASSERT_EQ(several.init(options, registry), 0);
  LVAI::FaceFeaturesInternal one = start, many = start;
  // Uses the default worker count from Options(), while the other detector spreads the faces over
  // three workers on the pool.
  single.detect(frame, one, Options());
  several.detect(frame, many, options);
  for (std::size_t i = 0; i < start.faces.size(); ++i)
    EXPECT_TRUE(SameFace(one.faces[i], many.faces[i])) << i;
}

// Exposes the parallel pass so that the pairing of faces and workers can be watched.
class WatchedCropDetector : public LVAI::CropLandmarkDetector {
 public:
  using CropLandmarkDetector::runOnWorkers;
};

TEST_F(CropLandmarkDetectorTest, ParallelPassNeverGivesTwoFacesOneWorkerAtOnce) {
  const LVAI::ModelRegistry registry = Registry({{18, CropPointModel(kSide, 34, SpreadPoints(17))}});
  LVAI::ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "crop"), 4);
  struct Case {
    const char* what;
    int32_t workerCount;  // at init and in the pass
    std::size_t faces;
    std::vector<int32_t> expectedWorker;  // per face; -1: left alone
  };
  // Face j goes to worker j % count, so faces 0, 3 and 6 share worker 0 of three. With more
  // workers than faces the last workers stay idle.
  const Case cases[] = {
      {"7 faces on 3 workers", 3, 7, {0, 1, 2, 0, 1, 2, 0}},
      {"-1 puts every face on worker 0", -1, 4, {0, 0, 0, 0}},
      {"2 faces on 4 workers", 4, 2, {0, 1}},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::OptionsInternal options = Options();
    options.workerCount = c.workerCount;
    options.threadPool = &pool;
    WatchedCropDetector detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    // One counter per worker, raised while a face is on it. It is sized from the detector, since
    // -1 as a count still means one worker.
    std::vector<std::atomic<int>> busy(detector.concurrency());
    std::vector<int32_t> ranOn(c.faces, -1);
    std::atomic<int> overlaps{0};
    std::atomic<int> visits{0};
    detector.runOnWorkers(c.faces, options,
                          [&](LVAI::CropLandmarkWorker& worker, int32_t index, std::size_t j) {
                            // The index passed along has to name the very worker that was handed
                            // over, otherwise the counters below would watch the wrong one.
                            EXPECT_EQ(&worker, detector.worker(static_cast<std::size_t>(index)));
                            // fetch_add returns the value before the addition, so anything but 0
                            // means that another face is on this worker now. The sleep below makes
                            // such an overlap likely to be caught.
                            if (busy[static_cast<std::size_t>(index)].fetch_add(1) != 0) ++overlaps;
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                            busy[static_cast<std::size_t>(index)].fetch_sub(1);
                            // Written from several threads without a lock: each face has its own
                            // element, and the vector is read only after the pass has returned.
                            ranOn[j] = index;
                            ++visits;
                          });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(static_cast<std::size_t>(visits.load()), c.faces);
    EXPECT_EQ(ranOn, c.expectedWorker);
  }
  // With workerCount 0 face j would run on worker j: a detector with two workers (from an
  // earlier init) refines faces 0 and 1 and leaves the rest.
  LVAI::OptionsInternal options = Options();
  options.workerCount = 2;
  options.threadPool = &pool;
  WatchedCropDetector detector;
  ASSERT_EQ(detector.init(options, registry), 0);
  // Changed after init, so the detector keeps its two workers while the pass is told 0.
  options.workerCount = 0;
  std::vector<int32_t> ranOn(4, -1);
  detector.runOnWorkers(4, options, [&](LVAI::CropLandmarkWorker&, int32_t index, std::size_t j) {
    ranOn[j] = index;
  });
  EXPECT_EQ(ranOn, (std::vector<int32_t>{0, 1, -1, -1}));
}

// ---- Inputs ----

// The detector's points carry the echoed input values two by two; back in crop units
// they are the planes the network saw.
std::vector<float> EchoedInput(const LVAI::FaceInternal& face, const LVAI::Box4f& box,
                               float margin) {
  // Undoes CropToFrame for roll 0. With the box {100, 100, 80, 80} and margin 0.125 the crop
  // starts at 90 and is 100 wide, so an input value of 40 arrives as the coordinate 90 + 40 * 100
  // = 4090 and comes back as 40. box must be the face's box as it was before the refinement.
  const float grown = box[2] * (1.0f + 2.0f * margin);
  const float origin[2] = {box[0] - margin * box[2], box[1] - margin * box[3]};
  std::vector<float> values;
  for (Eigen::Index k = 0; k < face.landmarks.rows(); ++k)
    for (int a = 0; a < 2; ++a) values.push_back((face.landmarks(k, a) - origin[a]) / grown);
  return values;
}

TEST_F(CropLandmarkDetectorTest, MaskedInputBlanksTheOtherFacesAndMarksTheOwnBox) {
  constexpr int kEcho = 32;
  const LVAI::ModelRegistry registry = Registry({{19, lvtest::CropInputEchoModel(kEcho, 4)}});
  LVAI::MaskedCropLandmarkDetector detector;
  ASSERT_EQ(detector.init(Options(), registry), 0);
  // The network puts out its whole input, 4 * 32 * 32 = 4096 values, which the detector turns into
  // 2048 points.
  ASSERT_EQ(detector.outputCount(), 4 * kEcho * kEcho);

  // The crop covers frame 90 .. 190 at 0.32 pixels per frame pixel; pixel i samples the
  // frame at 90 + (i + 0.5) / 0.32.
  const LVAI::Box4f box{100, 100, 80, 80};
  const float scale = kEcho / (box[2] * 1.25f);
  // The inverse of the sampling above, taken at the centre of a frame pixel, half a pixel past its
  // coordinate. Frame 95 gives 0.32 * 5 + 0.16 - 0.5 = 1.26 and frame 125 gives 10.86.
  const auto toCrop = [&](float frame) { return scale * (frame - 90.0f) + 0.5f * scale - 0.5f; };
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(BoxFace(box[0], box[1], box[2]));
  // The own outline, a small square in the middle, is all that is subtracted.
  LVAI::PointMatrix own = LVAI::PointMatrix::Constant(17, 2, 140.0f);
  // The eight rows that form the outline, in order round the face. k / 2 gives each corner to two
  // rows in turn, so the eight-point outline becomes a plain rectangle. The other nine rows keep
  // the constant value inside it.
  const int outline[8] = {0, 1, 2, 3, 8, 7, 6, 5};
  const float ownCorners[4][2] = {{130, 130}, {130, 150}, {150, 150}, {150, 130}};
  for (int k = 0; k < 8; ++k) {
    own(outline[k], 0) = ownCorners[k / 2][0];
    own(outline[k], 1) = ownCorners[k / 2][1];
  }
  features.faces[0].landmarks = own;
  // A neighbour whose outline is the strip x 95 .. 125, y 95 .. 185 of the frame.
  LVAI::FaceInternal other = BoxFace(60, 95, 90);
  LVAI::PointMatrix strip = LVAI::PointMatrix::Constant(17, 2, 110.0f);
  const float stripCorners[4][2] = {{95, 95}, {95, 185}, {125, 185}, {125, 95}};
  for (int k = 0; k < 8; ++k) {
    strip(outline[k], 0) = stripCorners[k / 2][0];
    strip(outline[k], 1) = stripCorners[k / 2][1];
  }
  other.landmarks = strip;
  features.faces.push_back(other);

  // Goes through the list, because only there does the detector know the other face it has to
  // blank.
  detector.detectAt(SolidBgr(40, 120, 200), features, 0, Options());
  ASSERT_EQ(features.faces[0].landmarks.rows(), 2 * kEcho * kEcho);
  // The neighbour is read for its outline and must not be refined by a call for face 0.
  EXPECT_EQ(features.faces[1].landmarks, strip);
  const std::vector<float> input = EchoedInput(features.faces[0], box, 0.125f);
  // The values come plane by plane and row by row, so the three colours fill the first 3072
  // entries and the box plane the last 1024.
  const auto at = [&](int plane, int x, int y) {
    return input[static_cast<std::size_t>((plane * kEcho + y) * kEcho + x)];
  };
  const float colour[3] = {40, 120, 200};
  const float stripLo = toCrop(95), stripHi = toCrop(125), stripTop = toCrop(95),
              stripBottom = toCrop(185);
  // The box edges round to whole pixels and both ends are included: 2.86 becomes 3 and 28.46
  // becomes 28, a square of 26 by 26 pixels in the fourth plane.
  const int boxLo = static_cast<int>(std::lround(toCrop(100)));
  const int boxHi = static_cast<int>(std::lround(toCrop(180)));
  int blanked = 0, marked = 0;
  for (int y = 0; y < kEcho; ++y)
    for (int x = 0; x < kEcho; ++x) {
      // Pixels within a pixel of the strip's edge may go either way.
      const bool inside = x > stripLo + 1 && x < stripHi - 1 && y > stripTop + 1 &&
                          y < stripBottom - 1;
      const bool outside = x < stripLo - 1 || x > stripHi + 1 || y < stripTop - 1 ||
                           y > stripBottom + 1;
      for (int c = 0; c < 3; ++c) {
        if (inside) {
          EXPECT_NEAR(at(c, x, y), 0.0f, 1e-2f) << x << "," << y;
        } else if (outside) {
          EXPECT_NEAR(at(c, x, y), colour[c], 1e-2f) << x << "," << y;
        }
      }
      blanked += inside ? 1 : 0;
      const bool inBox = x >= boxLo && x <= boxHi && y >= boxLo && y <= boxHi;
      EXPECT_NEAR(at(3, x, y), inBox ? 255.0f : 0.0f, 1e-2f) << x << "," << y;
      marked += inBox ? 1 : 0;
    }
  // Makes sure the strip really covered pixels of the crop; if it fell outside, the checks for 0
  // above would pass without having run.
  EXPECT_GT(blanked, 40);
  EXPECT_EQ(marked, (boxHi - boxLo + 1) * (boxHi - boxLo + 1));

  // Alone, the face gets the same crop with nothing blanked and the same box plane.
  LVAI::FaceInternal alone = BoxFace(box[0], box[1], box[2]);
  detector.detectFace(SolidBgr(40, 120, 200), alone, Options());
  const std::vector<float> lone = EchoedInput(alone, box, 0.125f);
  ASSERT_EQ(lone.size(), input.size());
  for (int y = 0; y < kEcho; ++y)
    for (int x = 0; x < kEcho; ++x) {
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(lone[static_cast<std::size_t>((c * kEcho + y) * kEcho + x)], colour[c], 1e-2f);
      // Only asks on which side of the middle the value lies, as the plane holds 255 within the
      // box and 0 elsewhere.
      EXPECT_EQ(lone[static_cast<std::size_t>((3 * kEcho + y) * kEcho + x)] > 127.0f,
                x >= boxLo && x <= boxHi && y >= boxLo && y <= boxHi);
    }
}

// The echo network returns the crop, so the test reads the planes directly. Three different values
// per colour and two halves of the frame show both a swapped channel and a shifted or mirrored
// crop.
TEST_F(CropLandmarkDetectorTest, CropInputHoldsTheBoxCropAsBlueGreenRedPlanes) {
  constexpr int kEcho = 16;
  const LVAI::ModelRegistry registry = Registry({{18, lvtest::CropInputEchoModel(kEcho, 3)}});
  LVAI::CropLandmarkDetector detector;
  ASSERT_EQ(detector.init(Options(), registry), 0);
  // The left half of the frame differs from the right; the box sits across the border.
  LVAI::Image frame = SolidBgr(10, 20, 30);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 160; x < frame.width; ++x) {
      // Three bytes per pixel, rows stride0 apart. The offset is widened to 64 bits before the
      // multiplication.
      uint8_t* p = frame.plane0 + static_cast<int64_t>(y) * frame.stride0 + 3 * x;
      p[0] = 200;
      p[1] = 150;
      p[2] = 100;
    }
  const LVAI::Box4f box{120, 120, 80, 80};
  LVAI::FaceInternal face = BoxFace(box[0], box[1], box[2]);
  detector.detectFace(frame, face, Options());
  const std::vector<float> input = EchoedInput(face, box, kNarrow);
  ASSERT_EQ(input.size(), static_cast<std::size_t>(3 * kEcho * kEcho));
  const float left[3] = {10, 20, 30}, right[3] = {200, 150, 100};
  const float scale = kEcho / (box[2] * (1.0f + 2.0f * kNarrow));
  // The border at frame 160 is the middle of the box 120 .. 200, so it falls at 8 of 16 crop
  // pixels, or 7.5 counted from pixel centres.
  const float border = scale * (160.0f - (box[0] - kNarrow * box[2])) - 0.5f;  // pixel centre
  for (int y = 0; y < kEcho; ++y)
    for (int x = 0; x < kEcho; ++x) {
      // Pixels 7 and 8 lie within one pixel of the border, where interpolation may mix the two
      // halves, so they are not compared.
      if (std::fabs(static_cast<float>(x) - border) < 1.0f) continue;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(input[static_cast<std::size_t>((c * kEcho + y) * kEcho + x)],
                    x < border ? left[c] : right[c], 1e-2f)
            << c << " " << x << "," << y;
    }
}

TEST_F(CropLandmarkDetectorTest, YuvFramesRunOnHalfAndSingleFloatInputsAlike) {
  // x follows the blue mean and y the red one, so planes in the wrong order would show.
  std::vector<float> weights(34 * 3, 0.0f);
  // There are three weights per output value. Output 2k is the x of point k, so its blue weight is
  // at 3 * 2k = 6k; output 2k + 1 is the y, so its red weight is at 3 * (2k + 1) + 2 = 6k + 5.
  // Green has no weight.
  for (int k = 0; k < 17; ++k) {
    weights[static_cast<std::size_t>(6 * k)] = 0.0004f * static_cast<float>(1 + k % 3);
    weights[static_cast<std::size_t>(6 * k + 5)] = -0.0003f * static_cast<float>(1 + k % 2);
  }
  const LVAI::ModelRegistry registry =
      Registry({{18, CropPointModel(kSide, 34, SpreadPoints(17), weights)}});
  // Blue, green and red far apart, under a gradient.
  LVAI::Image colours(640, 480, LVAI::BGR, 1);
  for (int y = 0; y < colours.height; ++y)
    for (int x = 0; x < colours.width; ++x) {
      uint8_t* p = colours.plane0 + static_cast<int64_t>(y) * colours.stride0 + 3 * x;
      // Blue stays within 30 .. 69, green within 110 .. 139 and red within 190 .. 239. The ranges
      // do not meet, so swapped planes give clearly different means.
      p[0] = static_cast<uint8_t>(30 + (x + y) % 40);
      p[1] = static_cast<uint8_t>(110 + (x * 3) % 30);
      p[2] = static_cast<uint8_t>(190 + (y * 2) % 50);
    }
  LVAI::Image nv21;
  ASSERT_EQ(LVAI::cvtColor(colours, nv21, LVAI::NV21), 0);
  LVAI::Image bgr;
  // Converted back from the NV21 image and not copied from colours, so both frames carry the same
  // loss of colour detail and only the detector's own path can differ.
  ASSERT_EQ(LVAI::cvtColor(nv21, bgr, LVAI::BGR), 0);
  const LVAI::Box4f box{200, 140, 150, 150};

  std::vector<LVAI::FaceInternal> results;
  struct Run {
    const char* what;
    bool half;
    const LVAI::Image* frame;
  };
  const Run runs[] = {{"NV21 on single floats", false, &nv21},
                      {"NV21 on half floats", true, &nv21},
                      {"the same frame as BGR", false, &bgr}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    // Set before init, because the type of the session's input is chosen there.
    lv_platform::SetMnnHalfPrecisionArithmetic(r.half);
    LVAI::OptionsInternal options = Options();
    options.lowPrecision = true;
    LVAI::CropLandmarkDetector detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    ASSERT_EQ(detector.worker(0)->halfFloatInput, r.half);
    EXPECT_EQ(detector.worker(0)->inputBackendTypes, std::vector<int32_t>{r.half ? 1 : 0});
    LVAI::FaceInternal face = BoxFace(box[0], box[1], box[2], 0.2f);
    detector.detectFace(*r.frame, face, options);
    ASSERT_EQ(face.landmarks.rows(), 17);
    results.push_back(face);
  }
  // The means move the points by several pixels; the paths must agree on the crop.
  const std::vector<float> fixedPoints = SpreadPoints(17);
  // Where the points would land if the channel means had no influence. The distance to it measures
  // how strongly the crop's content moves the points.
  LVAI::PointMatrix unmoved(17, 2);
  for (int k = 0; k < 17; ++k) {
    const auto p = CropToFrame(box, kNarrow, 0.2f, fixedPoints[2 * k], fixedPoints[2 * k + 1]);
    unmoved(k, 0) = p.first;
    unmoved(k, 1) = p.second;
  }
  const float moved = (results[0].landmarks - unmoved).cwiseAbs().maxCoeff();
  // Without this check the comparisons below would also pass for a network that ignores its input.
  EXPECT_GT(moved, 5.0f);
  // Half floats hold the converted pixels exactly.
  EXPECT_LE((results[1].landmarks - results[0].landmarks).cwiseAbs().maxCoeff(), 1e-3f);
  // Warping before or after the conversion changes the means by a fraction of a level.
  EXPECT_LE((results[2].landmarks - results[0].landmarks).cwiseAbs().maxCoeff(), 0.05f * moved);
}

// ---- Bad input ----

TEST_F(CropLandmarkDetectorTest, NetworksThatCannotServeLeaveFacesUnchanged) {
  const std::string good = CropPointModel(kSide, 34, SpreadPoints(17));
  struct Case {
    const char* what;
    std::string model;
    bool masked;
    std::size_t expectedWorkers;
  };
  // The cases fall into two groups. With 0 workers the network cannot be loaded or its output
  // holds no full point, yet init still returns 0. With 1 worker the session exists and the
  // refusal has to come while a face is refined, from the input's shape or from the values put
  // out.
  const Case cases[] = {
      {"a model cut in half", good.substr(0, good.size() / 2), false, 0},
      {"a model of 200 bytes", good.substr(0, 200), false, 0},
      {"a masked model cut in half",
       lvtest::CropInputEchoModel(kSide, 4).substr(0, 40), true, 0},
      {"an output of one value", CropPointModel(kSide, 1, {0.5f}), false, 0},
      {"an output that delivers 10 of its 34 values",
       CropPointModel(kSide, 10, SpreadPoints(5), {}, 3, 34), false, 1},
      {"an input twice as wide as high", CropPointModel(kSide, 34, {}, {}, 3, 0, 2 * kSide),
       false, 1},
      {"a four-channel network for the crop detector",
       CropPointModel(kSide, 34, SpreadPoints(17), {}, 4), false, 1},
      {"a three-channel network through the list of the masked detector", good, true, 1},
      {"points that are not numbers", CropPointModel(kSide, 34, std::vector<float>(34, kNaN)),
       false, 1},
      {"points beyond the float range", CropPointModel(kSide, 34, std::vector<float>(34, 3e38f)),
       false, 1},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The network goes under the only id the chosen detector will look for in this case.
    const LVAI::ModelRegistry registry = Registry({{c.masked ? 19 : 18, c.model}});
    LVAI::CropLandmarkDetector crop;
    LVAI::MaskedCropLandmarkDetector masked;
    LVAI::CropLandmarkDetectorBase& detector =
        c.masked ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
    lvtest::LogCapture log;
    ASSERT_EQ(detector.init(Options(), registry), 0);
    EXPECT_EQ(detector.concurrency(), c.expectedWorkers);
    if (c.expectedWorkers == 0) {
      EXPECT_TRUE(log.Contains("error"));
    }
    // Drops the messages from init, so the check at the end sees only what the detect calls log.
    log.Clear();
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(BoxFace(100, 100, 100, 0.1f));
    features.faces.push_back(BoxFace(300, 100, 100));
    const LVAI::FaceFeaturesInternal before = features;
    // Faces are tried one by one and then all together with a frame in another pixel format, so no
    // entry point or conversion path may write to a face before the failure is known.
    for (const std::size_t index : {std::size_t{0}, std::size_t{1}})
      detector.detectAt(PatternFrame(LVAI::BGR, 1), features, index, Options());
    detector.detect(PatternFrame(LVAI::NV21, 1), features, Options());
    for (std::size_t i = 0; i < features.faces.size(); ++i)
      EXPECT_TRUE(SameFace(features.faces[i], before.faces[i])) << i;
    // The masked detector without a worker is silent; everything else says why.
    if (!(c.masked && c.expectedWorkers == 0)) {
      EXPECT_TRUE(log.Contains("error"));
    }
  }
}

TEST_F(CropLandmarkDetectorTest, FacesAndFramesThatGiveNoCropLeaveFacesUnchanged) {
  const std::string model = CropPointModel(kSide, 34, SpreadPoints(17));
  const std::string echo = lvtest::CropInputEchoModel(kSide, 4);
  struct Case {
    const char* what;
    LVAI::Box4f box;
    float roll;
    bool emptyFrame;
  };
  // A box must have a finite position and a positive, finite size. An infinite roll is refused as
  // well, unlike a NaN roll, which crops as roll 0.
  const Case cases[] = {
      {"an empty frame", {100, 100, 100, 100}, 0.0f, true},
      {"a box at NaN", {kNaN, 100, 100, 100}, 0.0f, false},
      {"an infinite box", {100, 100, kInf, 100}, 0.0f, false},
      {"a box without width", {100, 100, 0, 100}, 0.0f, false},
      {"a box of negative height", {100, 100, 100, -100}, 0.0f, false},
      {"an infinite roll", {100, 100, 100, 100}, kInf, false},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const bool maskedDetector : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (maskedDetector ? " (masked)" : ""));
      const LVAI::ModelRegistry registry = Registry({{18, model}, {19, echo}});
      LVAI::CropLandmarkDetector crop;
      LVAI::MaskedCropLandmarkDetector masked;
      LVAI::CropLandmarkDetectorBase& detector =
          maskedDetector ? static_cast<LVAI::CropLandmarkDetectorBase&>(masked) : crop;
      ASSERT_EQ(detector.init(Options(), registry), 0);
      LVAI::FaceFeaturesInternal features;
      // Uses the helper that takes a whole box, since the local BoxFace can only make square ones.
      features.faces.push_back(lvtest::BoxFace(c.box, c.roll));
      const LVAI::FaceFeaturesInternal before = features;
      const LVAI::Image frame = c.emptyFrame ? LVAI::Image() : SolidBgr(9, 9, 9);
      lvtest::LogCapture log;
      // Both entry points get the same face in turn. The first must leave it unchanged, or the
      // second would start from a different face and the comparison would not tell which one
      // wrote.
      detector.detectAt(frame, features, 0, Options());
      detector.detectFace(frame, features.faces[0], Options());
      EXPECT_TRUE(SameFace(features.faces[0], before.faces[0]));
      EXPECT_TRUE(log.Contains("error"));
    }
  }
}

TEST_F(CropLandmarkDetectorTest, OtherFacesWithPointsThatAreNotNumbersBlankNothing) {
  const LVAI::ModelRegistry registry = Registry({{19, lvtest::CropInputEchoModel(kSide, 4)}});
  LVAI::MaskedCropLandmarkDetector detector;
  ASSERT_EQ(detector.init(Options(), registry), 0);
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(BoxFace(100, 100, 80));
  LVAI::FaceInternal other = BoxFace(90, 90, 100);
  other.landmarks = LVAI::PointMatrix::Constant(17, 2, kNaN);
  // One coordinate is a real number inside the crop, so a check that stops at the first value, or
  // only asks whether everything is NaN, would still draw an outline.
  other.landmarks(0, 0) = 120.0f;
  features.faces.push_back(other);
  // The face's own outline is unusable too, so neither what is blanked nor what is subtracted from
  // it can be built.
  features.faces[0].landmarks = LVAI::PointMatrix::Constant(17, 2, kNaN);
  detector.detectAt(SolidBgr(40, 120, 200), features, 0, Options());
  const std::vector<float> input = EchoedInput(features.faces[0], {100, 100, 80, 80}, 0.125f);
  ASSERT_EQ(input.size(), static_cast<std::size_t>(4 * kSide * kSide));
  const float colour[3] = {40, 120, 200};
  // Only the three colour planes are compared; the fourth holds the box mark. ASSERT stops at the
  // first wrong pixel instead of reporting up to 3072 of them.
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < kSide * kSide; ++k)
      ASSERT_NEAR(input[static_cast<std::size_t>(c * kSide * kSide + k)], colour[c], 1e-2f) << k;
}

// ---- Helpers of the detectors ----

TEST(CropLandmarkHelpersTest, ReserveKeepsASoleOwnersBlockOnlyWithinTwiceTheRequest) {
  struct Case {
    const char* what;
    int initial;
    bool shared;
    bool wrapped;
    int request;
    bool keepsBlock;
  };
  // A block is kept only if it has a single owner, is large enough and is smaller than twice the
  // request: 100 < 2 * 60 keeps it, while 100 < 2 * 50 does not hold and a new block is made.
  const Case cases[] = {
      {"100 floats serve 60", 100, false, false, 60, true},
      {"100 floats serve 100", 100, false, false, 100, true},
      {"100 floats are too many for 50", 100, false, false, 50, false},
      {"100 floats are too few for 101", 100, false, false, 101, false},
      {"a shared block is left to the other holder", 100, true, false, 60, false},
      {"caller memory is never reused", 100, false, true, 60, false},
      {"none at first", 0, false, false, 10, false},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Holds at least one value, so the check of callerMemory[0] has something to read. The 7 is a
    // mark that shows whether anything was written to it.
    std::vector<float> callerMemory(static_cast<std::size_t>(std::max(c.initial, 1)), 7.0f);
    LVAI::Tensor tensor = c.wrapped ? LVAI::Tensor::wrap({c.initial}, callerMemory.data())
                                    : (c.initial > 0 ? LVAI::Tensor({c.initial}) : LVAI::Tensor());
    LVAI::Tensor other;
    if (c.shared) other = tensor;
    const float* before = tensor.data;
    tensor.Reserve(c.request);
    ASSERT_NE(tensor.data, nullptr);
    EXPECT_EQ(tensor.data == before, c.keepsBlock);
    EXPECT_EQ(tensor.end - tensor.data, c.request);
    // The block has to start on a 16-byte boundary, whether it was kept or newly made.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tensor.data) % 16, 0u);
    EXPECT_EQ(tensor.refCount(), 1);
    if (c.shared) {
      // The other holder keeps the old block and is now its only owner, so Reserve gave up its
      // share instead of resizing in place.
      EXPECT_EQ(other.data, before);
      EXPECT_EQ(other.refCount(), 1);
    }
    for (int k = 0; k < c.request; ++k) tensor.data[k] = 1.0f;  // the whole block is writable
    // A request for nothing releases the block and leaves a null pointer.
    tensor.Reserve(0);
    EXPECT_EQ(tensor.data, nullptr);
    if (c.wrapped) {
      // The ones written above went to the tensor's own block. Still finding 7 shows that Reserve
      // had left the caller's memory before the writing began.
      EXPECT_EQ(callerMemory[0], 7.0f);
    }
  }
}

TEST(CropLandmarkHelpersTest, SelectRows5PicksTheRowsInOrderAndRefusesRowsPastTheSet) {
  LVAI::PointMatrix points(6, 2);
  // Row r holds (r, 10r), so a picked row names the row it came from in both columns.
  for (int r = 0; r < 6; ++r) {
    points(r, 0) = static_cast<float>(r);
    points(r, 1) = static_cast<float>(10 * r);
  }
  // The list is out of order and names row 3 twice; the result has to follow it as given, neither
  // sorted nor with duplicates removed.
  const LVAI::PointMatrix picked = LVAI::SelectRows5(points, {5, 0, 3, 3, 1});
  ASSERT_EQ(picked.rows(), 5);
  ASSERT_EQ(picked.cols(), 2);
  const int expected[5] = {5, 0, 3, 3, 1};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(picked(k, 0), static_cast<float>(expected[k]));
    EXPECT_EQ(picked(k, 1), static_cast<float>(10 * expected[k]));
  }
  // Row 6 is one past the last of six rows. The whole result is then empty, not just short of that
  // one row.
  EXPECT_EQ(LVAI::SelectRows5(points, {0, 1, 2, 3, 6}).rows(), 0);
  // Ties the table to the mean face: its third entry has to be row 57.
  EXPECT_EQ(LVAI::SelectRows5(LVAI::MeanFace142(), LVAI::kCropReferenceRows5).row(2),
            LVAI::MeanFace142().row(57));
}

TEST_F(CropLandmarkDetectorTest, ASecondInitKeepsTheNetworkAndRebuildsTheWorkers) {
  const LVAI::ModelRegistry registry = Registry({{18, CropPointModel(kSide, 34, SpreadPoints(17))}});
  LVAI::CropLandmarkDetector detector;
  LVAI::OptionsInternal options = Options();
  options.workerCount = 3;
  ASSERT_EQ(detector.init(options, registry), 0);
  EXPECT_EQ(detector.concurrency(), 3u);
  // Counted after the first init, so that a network loaded again by the second would show as a
  // higher number.
  const int interpreters = lv_platform::LiveMnnInterpreters();
  options.workerCount = 2;
  // The registry is empty this time, so init can succeed only with the network it kept from the
  // first call.
  ASSERT_EQ(detector.init(options, LVAI::ModelRegistry()), 0);
  EXPECT_EQ(lv_platform::LiveMnnInterpreters(), interpreters);
  // The records shrink from three to two, so the workers are made anew for the new count and not
  // added to the old ones.
  EXPECT_EQ(detector.workerRecordCount(), 2u);
  EXPECT_EQ(detector.concurrency(), 2u);
  EXPECT_EQ(detector.inputSize(), kSide);
  EXPECT_EQ(detector.outputCount(), 34);
  LVAI::FaceInternal face = BoxFace(100, 100, 100);
  // Runs on the last of the rebuilt workers, which shows that it has a working session and is not
  // merely counted.
  detector.detectFaceOnWorker(SolidBgr(1, 1, 1), face, options, 1);
  EXPECT_EQ(face.landmarks.rows(), 17);
}

}  // namespace
