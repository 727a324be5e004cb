/*
 * Runs the two-stage alignment, in which a preparer cuts a crop from the frame and stores it in
 * the face and a second detector runs the network on that crop, and compares it with the one-stage
 * alignment that does both. The network is synthetic and its outputs depend on the crop's channel
 * means, so two different crops give different results. The preparer has to run before the cropped
 * detector, which otherwise finds no crop in detect and leaves the face alone. Further tests cover
 * unusable crops, the worker entry that reads the frame, and runs with several workers or none.
 */
#include "face/detectors/alignment/CroppedFaceAlignmentor.h"

#include <gtest/gtest.h>
#include <lv_platform/MnnStandInTest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/LandmarkSelection.h"
#include "face/detectors/alignment/FaceCropPreparer.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/net/OnnxModels.h"
#include "face/thread/ThreadPool.h"
#include "face/detectors/alignment/AlignmentTestSupport.h"
#include "support/LogCapture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kSide = 64;

// The mean face in crop pixels, with the same margin on all four sides. Both the network's bias
// and the test faces come from it, so the two stay consistent.
LVAI::PointMatrix Reference() {
  const float m = 0.21428573f;
  return LVAI::PointsToCrop(LVAI::MeanFace142(), kSide, kSide, m, m, m, m);
}

// Landmarks are the mean face plus small multiples of the crop's channel means, scores and
// the first visibility values the means themselves: a crop that differs shows in every output.
std::string ProbeModel() {
  const LVAI::PointMatrix r = Reference();
  std::vector<float> landmarkBias;
  for (Eigen::Index k = 0; k < r.rows(); ++k) {
    // The network gives landmarks in units of the side, so a point at crop x = 32 is stored as 32
    // / 64 = 0.5.
    landmarkBias.push_back(r(k, 0) / kSide);
    landmarkBias.push_back(r(k, 1) / kSide);
  }
  std::vector<float> landmarkWeights(284 * 3);
  // The factors 7k mod 11 run 0, 7, 3, 10, ..., so neighbouring rows weigh the channels
  // differently. Row 0 gets 0, 0.0035 and 0.0015: with all means at 128 it moves by 0.64 of the
  // side, about 41 crop pixels.
  for (std::size_t k = 0; k < landmarkWeights.size(); ++k)
    landmarkWeights[k] = 0.0005f * static_cast<float>((k * 7) % 11);
  std::vector<float> visibilityWeights(142 * 3, 0.0f);
  // Weights are stored row by row with three per output, so indices 0, 4 and 8 make value c the
  // mean of channel c. The other 139 values stay 0.
  for (int c = 0; c < 3; ++c) visibilityWeights[static_cast<std::size_t>(c) * 3 + c] = 1.0f;
  return lvtest::AlignModel(kSide, {{LVAI::kAlignLandmarks, 284, landmarkBias, landmarkWeights},
                                    {LVAI::kAlignScores, 2, {}, {1, 0, 0, 0, 1, 0}},
                                    {LVAI::kAlignVisibility, 142, {}, visibilityWeights}});
}

LVAI::Image NoiseFrame(int format, uint32_t seed, int width = 640, int height = 480) {
  LVAI::Image image(width, height, format, 1);
  std::mt19937 rng(seed);
  for (int64_t k = 0; k < image.total(); ++k) image.plane0[k] = static_cast<uint8_t>(rng() % 256);
  return image;
}

using lvtest::BoxFace;
using lvtest::MaxDistance;

// Turns, scales and shifts the reference shape. This is an exact similarity, so a fit between
// these points and the mean face has no residual beyond rounding.
LVAI::PointMatrix FaceLandmarks(float scale, float angle, float tx, float ty) {
  const LVAI::PointMatrix r = Reference();
  LVAI::PointMatrix out(r.rows(), 2);
  const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  for (Eigen::Index k = 0; k < r.rows(); ++k) {
    out(k, 0) = c * r(k, 0) - s * r(k, 1) + tx;
    out(k, 1) = s * r(k, 0) + c * r(k, 1) + ty;
  }
  return out;
}

LVAI::OptionsInternal Options() {
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.enableVisibility = true;
  options.faceOverlapThreshold = 2.0f;  // keep every face
  return options;
}

class CroppedFaceAlignmentorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lv_platform::ResetMnnStandInTestState();
    const std::string bytes = ProbeModel();
    ASSERT_EQ(m_models.appendFromBuffer(34, bytes.data(), bytes.size(), true), 0);
  }
  void TearDown() override { lv_platform::ResetMnnStandInTestState(); }

  LVAI::ModelRegistry m_models;
};

TEST_F(CroppedFaceAlignmentorTest, TwoStagesEqualTheOneStageAlignmentor) {
  LVAI::OptionsInternal options = Options();
  LVAI::FaceCropPreparer preparer(0);
  LVAI::CroppedFaceAlignmentor cropped(0);
  LVAI::FaceAlignmentor oneStage(0);
  ASSERT_EQ(preparer.init(options, m_models), 0);
  ASSERT_EQ(cropped.init(options, m_models), 0);
  ASSERT_EQ(oneStage.init(options, m_models), 0);
  EXPECT_EQ(cropped.concurrency(), 1u);

  struct Case {
    const char* what;
    LVAI::FaceInternal face;
    float tolerance;  // px
  };
  // The box is one pixel wide on purpose. Should one of the two detectors crop from it instead of
  // from the landmarks, the results would lie far apart.
  LVAI::FaceInternal points142 = BoxFace({0, 0, 1, 1});
  points142.landmarks = FaceLandmarks(2.5f, 0.2f, 260, 150);
  LVAI::FaceInternal points17 = BoxFace({0, 0, 1, 1});
  points17.landmarks =
      LVAI::selectLandmarks(FaceLandmarks(2.0f, -0.3f, 200, 180), LVAI::kLandmarkIndex17);
  // The one-stage alignment of 17 points fits 9 of the pairs, the crop preparer all 17: for
  // points that are an exact similarity both fits agree up to rounding.
  const std::vector<Case> cases = {{"142 points", points142, 1e-3f},
                                   {"17 points", points17, 1e-2f},
                                   {"box with roll", BoxFace({210, 130, 190, 210}, 0.25f), 1e-3f},
                                   {"box with NaN roll", BoxFace({180, 100, 170, 160}, kNaN), 1e-3f}};
  ASSERT_FALSE(cases.empty());
  for (const int format : {LVAI::BGR, LVAI::RGBA}) {
    const LVAI::Image frame = NoiseFrame(format, 7);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " format " + std::to_string(format));
      LVAI::FaceFeaturesInternal two;
      two.faces.push_back(c.face);
      // The preparer fills the stored crop and its transform, which the next call reads. Swapping
      // the two calls would leave the face without landmarks.
      preparer.detect(frame, two, options);
      cropped.detect(frame, two, options);
      LVAI::FaceFeaturesInternal one;
      one.faces.push_back(c.face);
      // The one-stage alignment that also keeps its crop goes through the same 8-bit crop.
      LVAI::OptionsInternal keep = options;
      keep.keepFaceCrop = true;
      oneStage.detect(frame, one, keep);
      ASSERT_EQ(two.faces.size(), 1u);
      const LVAI::FaceInternal& a = two.faces[0];
      const LVAI::FaceInternal& b = one.faces[0];
      ASSERT_EQ(a.landmarks.rows(), 142);
      EXPECT_LT(MaxDistance(a.landmarks, b.landmarks), c.tolerance);
      EXPECT_NEAR(a.confidence, b.confidence, 1e-3f);
      // The crop the second stage ran on is the one the one-stage alignment kept.
      EXPECT_EQ(a.alignedCrop().format, b.keptCrop().format);
      ASSERT_EQ(a.landmarkVisibility().size(), b.landmarkVisibility().size());
      // isApprox is relative to the norm of the vectors, not a limit per element. Three means near
      // 127 have a norm of about 220, so 1e-3 lets the vectors differ by 0.22.
      EXPECT_TRUE(a.landmarkVisibility().isApprox(b.landmarkVisibility(), c.tolerance));
      // Twice the tolerance, because width and height are differences of two extreme points, each
      // of which may be off by one tolerance.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(a.faceBox()[k], b.faceBox()[k], 2 * c.tolerance);
      EXPECT_NEAR(a.rollRadian(), b.rollRadian(), 1e-5f);
      EXPECT_EQ(a.landmarkAccuracyType(), 34);
    }
  }
}

TEST_F(CroppedFaceAlignmentorTest, FacesWithoutAUsableCropStayUnchanged) {
  const LVAI::OptionsInternal options = Options();
  LVAI::FaceCropPreparer preparer(0);
  LVAI::CroppedFaceAlignmentor cropped(0);
  ASSERT_EQ(preparer.init(options, m_models), 0);
  ASSERT_EQ(cropped.init(options, m_models), 0);
  const LVAI::Image frame = NoiseFrame(LVAI::BGR, 9);

  LVAI::FaceInternal good = BoxFace({200, 150, 200, 200});
  preparer.detectFace(frame, good, options);
  ASSERT_FALSE(good.alignedCrop().empty());

  LVAI::FaceInternal empty = BoxFace({100, 100, 150, 150});
  // The probe's confidence is a channel mean and so never negative, which makes -3 a value that
  // only an untouched face can still have.
  empty.confidence = -3.0f;
  // The transform is a valid one, so the crop itself is the only reason to refuse this face and
  // the two copies made from it.
  empty.alignedCropAffine() = good.alignedCropAffine();
  LVAI::FaceInternal small = empty;
  small.alignedCrop() = LVAI::Image(kSide / 2, kSide / 2, LVAI::BGR, 1);
  LVAI::FaceInternal wide = empty;
  wide.alignedCrop() = LVAI::Image(kSide, kSide + 1, LVAI::BGR, 1);
  // The reverse case: the crop is usable and only one entry of its transform is not finite. The
  // landmarks are cleared so that any written result would show in the row count.
  LVAI::FaceInternal nanAffine = good;
  nanAffine.alignedCropAffine()[2] = kNaN;
  nanAffine.landmarks.resize(0, 2);
  nanAffine.confidence = -5.0f;
  struct Case {
    const char* what;
    LVAI::FaceInternal face;
    // When false, the log is simply not checked. It does not demand silence.
    bool logs;
  };
  const std::vector<Case> cases = {{"empty crop", empty, true},
                                   {"half-size crop", small, true},
                                   {"crop one row too tall", wide, true},
                                   {"NaN crop transform", nanAffine, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good face runs first, so stale outputs would be there to decode.
    LVAI::FaceFeaturesInternal features;
    features.faces.push_back(good);
    features.faces.push_back(c.face);
    lvtest::LogCapture log;
    cropped.detect(frame, features, options);
    ASSERT_EQ(features.faces.size(), 2u);
    EXPECT_EQ(features.faces[0].landmarks.rows(), 142);
    const LVAI::FaceInternal& out = features.faces[1];
    EXPECT_EQ(out.landmarks.rows(), 0);
    EXPECT_EQ(out.confidence, c.face.confidence);
    EXPECT_EQ(out.faceBox(), c.face.faceBox());
    EXPECT_EQ(out.landmarkVisibility().size(), 0);
    if (c.logs) {
      EXPECT_TRUE(log.Contains("error"));
    }
  }
}

TEST_F(CroppedFaceAlignmentorTest, DetectFaceOnWorkerRefinesFromTheFrame) {
  const LVAI::OptionsInternal options = Options();
  LVAI::CroppedFaceAlignmentor cropped(0);
  LVAI::FaceAlignmentor oneStage(0);
  ASSERT_EQ(cropped.init(options, m_models), 0);
  ASSERT_EQ(oneStage.init(options, m_models), 0);
  const LVAI::Image frame = NoiseFrame(LVAI::BGR, 11);
  LVAI::FaceInternal a = BoxFace({200, 150, 200, 200}, 0.1f);  // no stored crop
  LVAI::FaceInternal b = a;
  // Without a stored crop this entry takes its pixels from the frame, as the one-stage detector
  // does. Both do the same arithmetic, so the results below are compared exactly.
  cropped.detectFaceOnWorker(frame, a, options, 0);
  oneStage.detectFaceOnWorker(frame, b, options, 0);
  ASSERT_EQ(a.landmarks.rows(), 142);
  EXPECT_EQ(a.landmarks, b.landmarks);
  EXPECT_EQ(a.confidence, b.confidence);
}

TEST_F(CroppedFaceAlignmentorTest, FourFacesOnFourWorkersAndAPoolEqualTheSequentialRun) {
  const LVAI::Image frame = NoiseFrame(LVAI::BGR, 21, 800, 800);
  LVAI::FaceFeaturesInternal start;
  for (int k = 0; k < 4; ++k)
    start.faces.push_back(BoxFace({40.0f + 190.0f * k, 60.0f + 170.0f * k, 180, 180}, 0.05f * k));
  LVAI::ThreadPool pool;
  ASSERT_EQ(pool.resize(4, "align"), 4);
  struct Run {
    int32_t workers;
    LVAI::ThreadPool* pool;
  };
  std::vector<LVAI::FaceFeaturesInternal> runs;
  // The first run is the sequential baseline. With three workers for four faces, some worker has
  // to take a second face and reuse its instance.
  for (const Run& r : {Run{1, nullptr}, Run{4, nullptr}, Run{4, &pool}, Run{3, &pool}}) {
    LVAI::OptionsInternal options = Options();
    options.workerCount = r.workers;
    options.threadPool = r.pool;
    LVAI::FaceCropPreparer preparer(0);
    LVAI::CroppedFaceAlignmentor cropped(0);
    ASSERT_EQ(preparer.init(options, m_models), 0);
    ASSERT_EQ(cropped.init(options, m_models), 0);
    ASSERT_EQ(cropped.concurrency(), static_cast<std::size_t>(r.workers));
    LVAI::FaceFeaturesInternal features = start;
    // Each pass starts from the landmarks of the one before, so a small difference in an early
    // pass moves the later crops and reaches the final comparison.
    for (int pass = 0; pass < 3; ++pass) {
      preparer.detect(frame, features, options);
      cropped.detect(frame, features, options);
    }
    runs.push_back(features);
  }
  ASSERT_EQ(runs[0].faces.size(), 4u);
  for (std::size_t r = 1; r < runs.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(runs[r].faces.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(runs[r].faces[i].landmarks, runs[0].faces[i].landmarks) << i;
      EXPECT_EQ(runs[r].faces[i].confidence, runs[0].faces[i].confidence) << i;
    }
  }
  // Guards the test itself: if the faces gave equal results, a mix-up between workers would go
  // unnoticed.
  EXPECT_NE(runs[0].faces[0].confidence, runs[0].faces[1].confidence);
}

// Zero workers is a valid setting: init returns 0 and creates no instances. The preparer still
// stores a crop under the same options, so the missing landmarks are due to the cropped detector
// alone.
TEST_F(CroppedFaceAlignmentorTest, NoWorkersLeaveFacesUnchanged) {
  LVAI::OptionsInternal options = Options();
  options.workerCount = 0;
  LVAI::CroppedFaceAlignmentor cropped(0);
  ASSERT_EQ(cropped.init(options, m_models), 0);
  EXPECT_EQ(cropped.concurrency(), 0u);
  LVAI::FaceCropPreparer preparer(0);
  ASSERT_EQ(preparer.init(options, m_models), 0);
  LVAI::FaceFeaturesInternal features;
  features.faces.push_back(BoxFace({200, 150, 200, 200}));
  preparer.detect(NoiseFrame(LVAI::BGR, 3), features, options);
  ASSERT_FALSE(features.faces[0].alignedCrop().empty());
  cropped.detect(LVAI::Image(), features, options);
  cropped.detectFace(LVAI::Image(), features.faces[0], options);
  EXPECT_EQ(features.faces[0].landmarks.rows(), 0);
}

}  // namespace
