// The accelerator alignment aggregator on the cache's networks through the TFLite engine of
// the test runtime: the landmark network 38 with its follow-up 39, the forehead network 72
// and the parsing network 73, scheduled over the worker loops and the aggregator's pool. Its
// faces equal the same detectors run one after another on the calling thread, and three
// faces pasted into one frame each get what they get alone. Needs LV_MODEL_MANIFEST (the
// cache) and dlib's reference boxes.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/detectors/landmark/LandmarkRefineDetector.h"
#include "face/detectors/npu/FaceAlignmentorsNPUThreadpool.h"
#include "face/detectors/npu/LandmarkMerge.h"
#include "face/detectors/parsing/FaceParsingV2Detector.h"
#include "face/detectors/refine/AccelForeheadDetector.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"
#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using namespace lvtest::alignment;
using lvtest::photo::ModelPath;
using lvtest::photo::ToImage;

constexpr const char* kPhotos[] = {"grace_hopper_512x512.jpg", "astronaut.png", "messi5.jpg"};
constexpr double kTolerance = 1e-3;  // px
constexpr int kGap = 160;            // px between the photos pasted side by side

double PointDifference(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b) {
  if (a.rows() != b.rows() || a.cols() < 2 || b.cols() < 2) return 1e18;
  double worst = 0.0;
  for (int r = 0; r < a.rows(); ++r)
    worst = std::max(worst, std::hypot(double(a(r, 0)) - b(r, 0), double(a(r, 1)) - b(r, 1)));
  return worst;
}

// Two faces' parsing: how far apart the crop corners land in the frame (px), and the largest
// difference of their maps (grey levels); both huge when either face has no maps.
struct ParsingDifference {
  double corners = 1e18;
  double levels = 1e18;
};
ParsingDifference Compare(const LVAI::FaceInternal& a, const LVAI::FaceInternal& b) {
  ParsingDifference out;
  if (!a.faceParsing || !b.faceParsing) return out;
  const LVAI::FaceParsingRecord& p = *a.faceParsing;
  const LVAI::FaceParsingRecord& q = *b.faceParsing;
  if (p.images.size() != 7 || q.images.size() != 7) return out;
  const int side = p.images[0].width;
  out.corners = 0.0;
  for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(side, 0), cv::Point2d(0, side), cv::Point2d(side, side)})
    out.corners = std::max(out.corners, std::hypot(p.matrix[0] * c.x + p.matrix[1] * c.y + p.matrix[2] -
                                                       (q.matrix[0] * c.x + q.matrix[1] * c.y + q.matrix[2]),
                                                   p.matrix[3] * c.x + p.matrix[4] * c.y + p.matrix[5] -
                                                       (q.matrix[3] * c.x + q.matrix[4] * c.y + q.matrix[5])));
  out.levels = 0.0;
  for (size_t k = 0; k < 7; ++k) {
    const LVAI::Image& x = p.images[k];
    const LVAI::Image& y = q.images[k];
    if (x.width != y.width || x.height != y.height || x.plane0 == nullptr || y.plane0 == nullptr) return {};
    cv::Mat diff;
    cv::absdiff(cv::Mat(x.height, x.width, CV_8U, x.plane0, size_t(x.stride0)),
                cv::Mat(y.height, y.width, CV_8U, y.plane0, size_t(y.stride0)), diff);
    double peak = 0;
    cv::minMaxLoc(diff, nullptr, &peak);
    out.levels = std::max(out.levels, peak);
  }
  return out;
}

// Two faces the same within the tolerance: landmarks, visibility, forehead points, parsing.
void ExpectSameFace(const LVAI::FaceInternal& got, const LVAI::FaceInternal& want, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(got.landmarks.rows(), want.landmarks.rows());
  ASSERT_GT(want.landmarks.rows(), 0);
  const double landmarks = PointDifference(got.landmarks, want.landmarks);
  ASSERT_EQ(want.foreheadLandmarks().rows(), 40);
  const double forehead = PointDifference(got.foreheadLandmarks(), want.foreheadLandmarks());
  const ParsingDifference parsing = Compare(got, want);
  double visibility = 1e18;
  if (got.landmarkVisibility().size() == want.landmarkVisibility().size())
    visibility = want.landmarkVisibility().size() == 0
                     ? 0.0
                     : double((got.landmarkVisibility() - want.landmarkVisibility()).cwiseAbs().maxCoeff());
  std::printf("%s: landmarks within %.3g px, forehead %.3g px, parsing crop %.3g px and %.0f grey levels, "
              "visibility %.3g\n",
              what.c_str(), landmarks, forehead, parsing.corners, parsing.levels, visibility);
  EXPECT_LE(landmarks, kTolerance);
  EXPECT_LE(forehead, kTolerance);
  EXPECT_LE(parsing.corners, kTolerance);
  EXPECT_LE(parsing.levels, 1.0);
  EXPECT_LE(visibility, 1e-6);
}

class NpuAlignmentRealModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
    for (int id : {38, 39, 72, 73}) {
      const std::string path = ModelPath(id);
      ASSERT_EQ(m_registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
    }
    m_options.lowPrecision = false;
    m_options.faceModelType = 38;
    m_options.enableVisibility = true;
    m_options.enableForehead = true;
    m_options.enableFaceParsing = true;
    m_options.acceleratorWorkerCount = 1;
    m_options.workerCount = 2;
    m_pool.resize(2, "npu_real");
    m_options.threadPool = &m_pool;
  }

  // The frame the photos make pasted side by side on black, kGap apart, and each face's
  // starting box moved with its photo. With `only` >= 0 just that photo is pasted.
  bool Paste(int only, cv::Mat& frame, std::vector<cv::Rect2d>& boxes) {
    std::vector<cv::Mat> photos;
    std::vector<Reference> refs;
    int width = 0, height = 0;
    for (const char* photo : kPhotos) {
      cv::Mat bgr;
      Reference ref;
      if (!lvtest::photo::Load(photo, bgr, ref)) return false;
      width += (photos.empty() ? 0 : kGap) + bgr.cols;
      height = std::max(height, bgr.rows);
      photos.push_back(bgr);
      refs.push_back(ref);
    }
    frame = cv::Mat::zeros(height, width, CV_8UC3);
    boxes.clear();
    int x = 0;
    for (size_t i = 0; i < photos.size(); ++i) {
      if (only < 0 || size_t(only) == i) {
        photos[i].copyTo(frame(cv::Rect(x, 0, photos[i].cols, photos[i].rows)));
        boxes.push_back(refs[i].box + cv::Point2d(x, 0));
      }
      x += photos[i].cols + kGap;
    }
    return true;
  }

  LVAI::ModelRegistry m_registry;
  LVAI::OptionsInternal m_options;
  LVAI::ThreadPool m_pool;
};

// Each photo alone: the aggregator's face against networks 38 and 39, 72 and 73 run one
// after another through their own detectors, then the same merge and smoothing; with the
// follow-up's points written into the landmarks at once, and kept beside them until the
// merge (the follow-up then runs beside the refinements, which see network 38's points).
TEST_F(NpuAlignmentRealModel, AggregatorOnTheEngineEqualsItsStagesRunOneAfterAnother) {
  LV_RUN_IN_FRESH_PROCESS(true);
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "merged after the stages" : "written at once");
    m_options.alternateOutputs = deferred;
    LVAI::FaceAlignmentorsNPUThreadpool aggregator;
    ASSERT_EQ(aggregator.init(m_options, m_registry), 0);
    ASSERT_NE(aggregator.landmarkNet(), nullptr);
    ASSERT_NE(aggregator.landmarkRefiner(), nullptr);
    ASSERT_NE(aggregator.threeStage(LVAI::FaceAlignmentorsNPUThreadpool::kForehead), nullptr);
    ASSERT_NE(aggregator.threeStage(LVAI::FaceAlignmentorsNPUThreadpool::kParsing), nullptr);
    ASSERT_EQ(aggregator.threeStageCount(), 2);
    ASSERT_GE(aggregator.poolWorkerCount(), 1);

    LVAI::AccelLandmarkDetector landmarks;
    LVAI::LandmarkRefineDetector refine;
    LVAI::AccelForeheadDetector forehead;
    LVAI::FaceParsingV2Detector parser;
    ASSERT_EQ(landmarks.init(m_options, m_registry), 0);
    ASSERT_EQ(refine.init(m_options, m_registry), 0);
    ASSERT_EQ(forehead.init(m_options, m_registry), 0);
    ASSERT_EQ(parser.init(m_options, m_registry), 0);
    ASSERT_NE(landmarks.engine(0), nullptr) << "no TFLite engine on the test runtime";
    ASSERT_NE(forehead.engine(0), nullptr);
    ASSERT_NE(parser.engine(0), nullptr);

    ASSERT_GT(std::size(kPhotos), 0u);
    for (const char* photo : kPhotos) {
      SCOPED_TRACE(photo);
      cv::Mat bgr;
      Reference ref;
      ASSERT_TRUE(lvtest::photo::Load(photo, bgr, ref));
      const LVAI::Image image = ToImage(bgr);
      const LVAI::FaceInternal start = lvtest::photo::FaceOfBox(ref.box);

      LVAI::FaceFeaturesInternal scheduled;
      scheduled.faces.push_back(start);
      aggregator.detect(image, scheduled, m_options);
      ASSERT_EQ(scheduled.faces.size(), 1u);

      LVAI::FaceFeaturesInternal inTurn;
      inTurn.faces.push_back(start);
      LVAI::FaceInternal& face = inTurn.faces[0];
      landmarks.prepareFace(image, face, m_options, 0);
      landmarks.detectFaceOnWorker(image, face, m_options, 0);
      landmarks.finishFace(image, face, m_options, 0);
      refine.detectFaceOnWorker(image, face, m_options, 0);
      forehead.detectFace(image, face, m_options);
      parser.detectFace(image, face, m_options);
      LVAI::FinishAlignedFaces(inTurn, m_options, true);
      ASSERT_EQ(inTurn.faces.size(), 1u);
      // The faces went through every stage: 130 points from the follow-up with their
      // visibility, and the parsing maps.
      ASSERT_EQ(inTurn.faces[0].landmarks.rows(), 130);
      ASSERT_EQ(inTurn.faces[0].landmarkVisibility().size(), 130);
      const Eigen::Vector2f centre = inTurn.faces[0].landmarks.leftCols(2).colwise().mean().transpose();
      EXPECT_TRUE(ref.box.contains(cv::Point2d(centre.x(), centre.y()))) << centre.transpose();
      ExpectSameFace(scheduled.faces[0], inTurn.faces[0],
                     std::string(photo) + " scheduled against in turn" + (deferred ? ", merged after" : ""));
    }
  }
}

// Three photos pasted into one frame: each face gets, within the tolerance, what it gets as
// the only face of the frame with only its photo pasted, whether the worker loops run on the
// calling thread alone or on a pool of two or three threads.
TEST_F(NpuAlignmentRealModel, ThreePastedFacesGetWhatEachGetsAlone) {
  LV_RUN_IN_FRESH_PROCESS(true);
  struct Loops {
    int32_t workers;
    bool pool;
  };
  const std::vector<Loops> loops = {{1, false}, {2, true}, {3, true}};
  ASSERT_FALSE(loops.empty());
  cv::Mat frame;
  std::vector<cv::Rect2d> boxes;
  ASSERT_TRUE(Paste(-1, frame, boxes));
  ASSERT_EQ(boxes.size(), std::size(kPhotos));
  LVAI::ThreadPool threads;
  threads.resize(3, "npu_real3");
  for (const Loops& l : loops) {
    SCOPED_TRACE(std::to_string(l.workers) + (l.pool ? " loops on a pool" : " loop on the caller"));
    LVAI::OptionsInternal options = m_options;
    options.workerCount = l.workers;
    options.threadPool = l.pool ? &threads : nullptr;
    LVAI::FaceAlignmentorsNPUThreadpool aggregator;
    ASSERT_EQ(aggregator.init(options, m_registry), 0);
    LVAI::FaceFeaturesInternal together;
    for (const cv::Rect2d& box : boxes) together.faces.push_back(lvtest::photo::FaceOfBox(box));
    aggregator.detect(ToImage(frame), together, options);
    ASSERT_EQ(together.faces.size(), std::size(kPhotos));

    for (int i = 0; i < int(std::size(kPhotos)); ++i) {
      SCOPED_TRACE(kPhotos[i]);
      cv::Mat single;
      std::vector<cv::Rect2d> box;
      ASSERT_TRUE(Paste(i, single, box));
      ASSERT_EQ(box.size(), 1u);
      LVAI::FaceFeaturesInternal alone;
      alone.faces.push_back(lvtest::photo::FaceOfBox(box[0]));
      aggregator.detect(ToImage(single), alone, options);
      ASSERT_EQ(alone.faces.size(), 1u);
      ASSERT_EQ(alone.faces[0].landmarks.rows(), 130);
      ExpectSameFace(together.faces[size_t(i)], alone.faces[0],
                     std::string(kPhotos[i]) + " among three against alone, " + std::to_string(l.workers) +
                         " loops");
    }
  }
}

}  // namespace
