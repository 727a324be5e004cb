// The 130-point landmark networks of the model cache against its 142-point alignment network
// on the same face crops of the sample photos: network 38 (TFL3 envelope) through the TFLite
// engine on the test runtime, as the accelerator detector feeds and reads it, and network 39
// through the network runner with 38's feature tensors; then both through their detectors on
// the frames. After the 130 -> 142 conversion their points equal network 33's within 1e-4 of
// the crop side. Needs LV_MODEL_MANIFEST (the cache) and dlib's reference boxes.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/LvaiImage.h"
#include "core/LvaiTensor.h"
#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/detectors/landmark/LandmarkRefineDetector.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/geometry/SimilarityTransform.h"
#include "face/net/Net.h"
#include "face/options/OptionsInternal.h"
#include "lvnet/core/Engine.h"
#include "lvnet/core/Mat.h"
#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using namespace lvtest::alignment;
using lvtest::photo::ModelPath;
using lvtest::photo::ToImage;

constexpr int kSide = 192;
constexpr float kScale = 0.003921569f;  // 1/255, as the detectors scale bytes
constexpr float kReferenceMargin = 0.2142857f;
constexpr double kTolerance = 1e-4;  // of the crop side

// Network 33 (142 points): BGR 0..255 NCHW in.
constexpr uint32_t kAlignInput = 3597708705u;
constexpr uint32_t kAlignPoints = 2297057593u;
constexpr uint32_t kAlignScores = 2297057596u;
// Network 39: the BGR 0..1 crop and the two feature tensors of network 38.
constexpr uint32_t kStageImage = 3070435246u;    // -1224532050
constexpr uint32_t kStageOffsets = 50004295u;
constexpr uint32_t kStageFeature = 2795156322u;  // -1499810974
constexpr uint32_t kStagePoints = 2297057593u;   // -1997909703
constexpr uint32_t kStageVisibility = 781171859u;

const char* const kPhotos[] = {"grace_hopper_512x512.jpg", "astronaut.png"};

// The face of a photo warped into a kSide square BGR crop from dlib's box, as the detectors
// crop a face without points.
cv::Mat FaceCrop(const char* photo) {
  Reference ref;
  cv::Mat bgr;
  if (!lvtest::photo::Load(photo, bgr, ref)) return cv::Mat();
  const LVAI::Affine6f a = LVAI::BoxToCropAffine(
      kSide, kSide, float(ref.box.x), float(ref.box.y), float(ref.box.width),
      float(ref.box.height), 0.0f, 0.2f, 0.2f, 0.2f, 0.2f);
  const cv::Mat m = (cv::Mat_<double>(2, 3) << a[0], a[1], a[2], a[3], a[4], a[5]);
  cv::Mat crop;
  cv::warpAffine(bgr, crop, m, cv::Size(kSide, kSide), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  return crop.isContinuous() ? crop : crop.clone();
}

// The crop's bytes planar (NCHW, B, G, R), times the scale.
LVAI::Tensor Planar(const cv::Mat& crop, float scale) {
  LVAI::Tensor t({1, 3, kSide, kSide});
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < kSide * kSide; ++i)
      t.data[c * kSide * kSide + i] = float(crop.data[i * 3 + c]) * scale;
  return t;
}

struct Alignment {
  LVAI::PointMatrix points;  // 142 x 2, units of the side
  float probability = 0.0f;
};

// Network 33 on the crop.
Alignment Align142(const cv::Mat& crop) {
  LVAI::NetConfig config;
  LVAI::Net net(ModelPath(33).c_str(), 1, config);
  Alignment out;
  if (!net.hasInterpreter()) return out;
  LVAI::Tensor input = Planar(crop, 1.0f), points, scores;
  net.setInput(kAlignInput, &input)
      .setOutput(kAlignPoints, &points)
      .setOutput(kAlignScores, &scores);
  net.forward(0, 0);
  if (points.count != 284 || scores.count != 2) return out;
  out.points.resize(142, 2);
  for (int k = 0; k < 142; ++k) out.points.row(k) << points.data[2 * k], points.data[2 * k + 1];
  out.probability = scores.data[1];
  return out;
}

// 130 points in the conversion's source order, from 260 values.
LVAI::PointMatrix To142(const float* values) {
  LVAI::PointMatrix p130(130, 2), p142;
  for (int k = 0; k < 130; ++k) p130.row(k) << values[2 * k], values[2 * k + 1];
  LVAI::GetLandmarkConversions().m_convFace.Remap(p130, p142);
  return p142;
}

double MaxDifference(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b) {
  if (a.rows() != 142 || b.rows() != 142 || a.cols() != 2 || b.cols() != 2) return 1e30;
  return double((a - b).cwiseAbs().maxCoeff());
}

// The mean face in the 1 x 1 square with margins 3/14, row-major, as the accelerator
// detector adds it to the network's offsets.
std::vector<float> UnitReference() {
  const LVAI::PointMatrix unit =
      LVAI::PointsToCrop(LVAI::MeanFace142(), 1, 1, kReferenceMargin, kReferenceMargin,
                         kReferenceMargin, kReferenceMargin);
  std::vector<float> v;
  for (Eigen::Index k = 0; k < unit.rows(); ++k) v.insert(v.end(), {unit(k, 0), unit(k, 1)});
  return v;
}

TEST(AccelLandmarkRealModel, Network38OnTheEngineEqualsThe142PointNetwork) {
  LV_RUN_IN_FRESH_PROCESS(true);
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  ASSERT_GT(std::size(kPhotos), 0u);
  const std::vector<float> unit = UnitReference();
  ASSERT_EQ(unit.size(), 284u);

  LVNet::EngineConfig config;
  config.backendType = 4;
  config.device = 5;
  config.performanceMode = 1;
  std::unique_ptr<LVNet::Engine> engine(LVNet::CreateEngine(config));
  ASSERT_NE(engine, nullptr);
  const std::string path = ModelPath(38);
  ASSERT_EQ(engine->LoadFromFile(path.c_str()), 0) << path;
  ASSERT_EQ(engine->Init(), 0);
  ASSERT_EQ(engine->GetInputHeight(), kSide);
  ASSERT_EQ(engine->GetInputWidth(), kSide);
  ASSERT_EQ(engine->GetInputChannels(), 3);

  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    const cv::Mat crop = FaceCrop(photo);
    ASSERT_FALSE(crop.empty());
    const Alignment want = Align142(crop);
    ASSERT_EQ(want.points.rows(), 142);

    // The crop's B, G, R bytes in an RGB-labelled Mat, scaled by 1/255 with mean 0.
    const float mean[3] = {0.0f, 0.0f, 0.0f};
    const float scale[3] = {kScale, kScale, kScale};
    ASSERT_EQ(engine->InferMat(LVNet::Mat(kSide, kSide, LVNet::MAT_RGB, crop.data), mean, scale),
              0);
    const LVNet::Tensor offsets = engine->GetOutputTensor("0");
    const LVNet::Tensor logits = engine->GetOutputTensor("1");
    const LVNet::Tensor feature = engine->GetOutputTensor("2");
    ASSERT_EQ(offsets.count(), 260);
    ASSERT_EQ(logits.count(), 2);
    ASSERT_EQ(feature.count(), 64);

    std::vector<float> points(offsets.data(), offsets.data() + 260);
    for (int k = 0; k < 260; ++k) points[k] += unit[k];
    const double worst = MaxDifference(To142(points.data()), want.points);
    std::printf("%s: network 38 vs network 33 %.3g of the side\n", photo, worst);
    EXPECT_LE(worst, kTolerance);

    // The two-class softmax of the logits is network 33's face probability.
    const double s0 = logits.data()[0], s1 = logits.data()[1];
    EXPECT_EQ(s0, 0.0);
    EXPECT_NEAR(std::exp(s1) / (std::exp(s0) + std::exp(s1)), want.probability, 1e-5);
    EXPECT_GT(want.probability, 0.5f) << "a face";
    for (int k = 0; k < 64; ++k) EXPECT_EQ(feature.data()[k], 0.0f) << k;
  }
}

TEST(AccelLandmarkRealModel, Network39OnTheRunnerEqualsThe142PointNetwork) {
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  ASSERT_GT(std::size(kPhotos), 0u);
  LVAI::NetConfig config;
  LVAI::Net stage(ModelPath(39).c_str(), 1, config);
  ASSERT_TRUE(stage.hasInterpreter());
  EXPECT_EQ(stage.getInputShape(kStageImage), (std::vector<int>{1, 3, kSide, kSide}));
  EXPECT_EQ(stage.getInputShape(kStageOffsets), (std::vector<int>{1, 260}));
  EXPECT_EQ(stage.getInputShape(kStageFeature), (std::vector<int>{1, 64}));
  std::mt19937 random(39);
  std::uniform_real_distribution<float> spread(-4.0f, 4.0f);

  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    const cv::Mat crop = FaceCrop(photo);
    ASSERT_FALSE(crop.empty());
    const Alignment want = Align142(crop);
    ASSERT_EQ(want.points.rows(), 142);

    // First with feature tensors like network 38's (small offsets, a map of zeros), then
    // with any values: the points do not depend on them.
    std::vector<float> result;
    for (const char* features : {"small", "of any value"}) {
      SCOPED_TRACE(features);
      const bool any = result.size() == 260;
      LVAI::Tensor image = Planar(crop, kScale);
      LVAI::Tensor offsets({1, 260}), feature({1, 64});
      for (int k = 0; k < 260; ++k) offsets.data[k] = any ? spread(random) : 0.01f * (k % 7);
      for (int k = 0; k < 64; ++k) feature.data[k] = any ? spread(random) : 0.0f;
      LVAI::Tensor points, visibility;
      stage.setInput(kStageImage, &image)
          .setInput(kStageOffsets, &offsets)
          .setInput(kStageFeature, &feature)
          .setOutput(kStagePoints, &points)
          .setOutput(kStageVisibility, &visibility);
      stage.forward(0, 0);
      ASSERT_EQ(points.count, 260);
      ASSERT_EQ(visibility.count, 130);
      for (int k = 0; k < 130; ++k) EXPECT_EQ(visibility.data[k], 1.0f) << k;

      const double worst = MaxDifference(To142(points.data), want.points);
      std::printf("%s, features %s: network 39 vs network 33 %.3g of the side\n", photo,
                  features, worst);
      EXPECT_LE(worst, kTolerance);
      if (any) {
        EXPECT_EQ(std::vector<float>(points.data, points.data + 260), result);
      } else {
        result.assign(points.data, points.data + 260);
      }
    }
  }
}

// A face's kept crop (three bytes a pixel) as a continuous cv::Mat.
cv::Mat CropOf(const LVAI::Image& image) {
  if (image.empty() || image.format != LVAI::BGR || image.width != kSide ||
      image.height != kSide)
    return cv::Mat();
  cv::Mat crop(kSide, kSide, CV_8UC3);
  for (int y = 0; y < kSide; ++y)
    std::memcpy(crop.ptr(y), image.plane0 + static_cast<int64_t>(y) * image.stride0, kSide * 3);
  return crop;
}

// The face's 130 landmarks against network 33 on the face's kept crop, both in the frame
// through the crop-to-frame matrix: the largest difference over the crop's side in the frame.
double FrameDifference(const LVAI::FaceInternal& face, float* probability) {
  const cv::Mat crop = CropOf(face.keptCrop());
  if (crop.empty() || face.landmarks.rows() != 130 || face.landmarks.cols() != 2) return 1e30;
  const Alignment want = Align142(crop);
  if (want.points.rows() != 142) return 1e30;
  *probability = want.probability;
  const LVAI::Affine6f& m = face.keptCropInverse();
  LVAI::PointMatrix frame(142, 2);
  for (int k = 0; k < 142; ++k) {
    const float x = kSide * want.points(k, 0), y = kSide * want.points(k, 1);
    frame.row(k) << m[0] * x + m[1] * y + m[2], m[3] * x + m[4] * y + m[5];
  }
  LVAI::PointMatrix got;
  LVAI::GetLandmarkConversions().m_convFace.Remap(face.landmarks, got);
  return MaxDifference(got, frame) / (kSide * std::hypot(double(m[0]), double(m[3])));
}

TEST(AccelLandmarkRealModel, DetectorsOnTheEngineEqualThe142PointNetworkOnTheirCrops) {
  LV_RUN_IN_FRESH_PROCESS(true);
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  ASSERT_GT(std::size(kPhotos), 0u);
  LVAI::ModelRegistry registry;
  for (int id : {38, 39}) {
    const std::string path = ModelPath(id);
    ASSERT_EQ(registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
  }
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.enableVisibility = true;
  options.acceleratorWorkerCount = 1;
  LVAI::AccelLandmarkDetector accel;
  LVAI::LandmarkRefineDetector refine;
  ASSERT_EQ(accel.init(options, registry), 0);
  ASSERT_EQ(refine.init(options, registry), 0);
  ASSERT_EQ(accel.inputSize(), kSide);
  ASSERT_EQ(refine.inputSize(), kSide);
  ASSERT_NE(accel.engine(0), nullptr) << "no TFLite engine on the test runtime";
  ASSERT_GE(refine.slotCount(), 1u);

  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    Reference ref;
    cv::Mat bgr;
    ASSERT_TRUE(lvtest::photo::Load(photo, bgr, ref));
    const LVAI::Image frame = ToImage(bgr);

    LVAI::FaceInternal face = lvtest::photo::FaceOfBox(ref.box);
    // From the box, then from the 130 points of the first pass.
    for (const char* pass : {"from the box", "from the points"}) {
      SCOPED_TRACE(pass);
      accel.prepareFace(frame, face, options, 0);
      accel.detectFaceOnWorker(frame, face, options, 0);
      accel.finishFace(frame, face, options, 0);
      float probability = -1.0f;
      const double first = FrameDifference(face, &probability);
      std::printf("%s, %s: detector 38 vs network 33 %.3g of the crop side\n", photo, pass,
                  first);
      EXPECT_LE(first, kTolerance);
      EXPECT_NEAR(face.confidence, probability, 1e-5f);
      ASSERT_EQ(face.landmarkOutput().count, 260);
      ASSERT_EQ(face.featureMap().count, 64);

      // The refiner replaces whatever points the face holds.
      face.landmarks = LVAI::PointMatrix::Zero(142, 2);
      face.landmarkVisibility().resize(0);
      refine.detectFace(frame, face, options);
      const double second = FrameDifference(face, &probability);
      std::printf("%s, %s: detector 39 vs network 33 %.3g of the crop side\n", photo, pass,
                  second);
      EXPECT_LE(second, kTolerance);
      ASSERT_EQ(face.landmarkVisibility().size(), 130);
      EXPECT_EQ(face.landmarkVisibility().minCoeff(), 1.0f);
      EXPECT_EQ(face.landmarkVisibility().maxCoeff(), 1.0f);
    }
  }
}

// Networks 38 and 39 cut short (38 also with its envelope's stated size fixed up to the cut
// bytes, so the damage lies in the graph): the detectors get no engine or slot and leave the
// face as it was.
TEST(AccelLandmarkRealModel, CutNetworksOnTheEngineLeaveTheFaceAsItWas) {
  LV_RUN_IN_FRESH_PROCESS(true);
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  std::string models[2];
  for (int k = 0; k < 2; ++k) {
    std::ifstream in(ModelPath(38 + k), std::ios::binary);
    models[k].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GT(models[k].size(), 1000u) << ModelPath(38 + k);
  }
  std::string restated = models[0].substr(0, models[0].size() / 2);
  const uint32_t payload = static_cast<uint32_t>(restated.size() - 28);
  std::memcpy(&restated[24], &payload, 4);
  const struct {
    const char* what;
    int id;
    std::string bytes;
  } cases[] = {
      {"38 cut in half", 38, models[0].substr(0, models[0].size() / 2)},
      {"38 cut in half, its stated size fixed", 38, restated},
      {"39 cut in half", 39, models[1].substr(0, models[1].size() / 2)},
  };
  ASSERT_GT(std::size(cases), 0u);
  const cv::Mat bgr = lvtest::photo::Read(kPhotos[0]);
  ASSERT_FALSE(bgr.empty());
  const LVAI::Image frame = ToImage(bgr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::ModelRegistry registry;
    for (int id : {38, 39}) {
      const std::string& bytes = id == c.id ? c.bytes : models[id - 38];
      ASSERT_EQ(registry.appendFromBuffer(id, bytes.data(), bytes.size(), false), 0);
    }
    LVAI::OptionsInternal options;
    options.lowPrecision = false;
    options.enableVisibility = true;
    LVAI::AccelLandmarkDetector accel;
    LVAI::LandmarkRefineDetector refine;
    testing::internal::CaptureStderr();
    EXPECT_EQ(accel.init(options, registry), 0);
    refine.init(options, registry);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(accel.engine(0) == nullptr, c.id == 38);
    EXPECT_EQ(refine.slotCount() == 0, c.id == 39);

    LVAI::FaceInternal face;
    face.faceBox() = {180.0f, 120.0f, 180.0f, 220.0f};
    face.confidence = 0.5f;
    if (c.id == 38) {
      accel.prepareFace(frame, face, options, 0);
      accel.detectFaceOnWorker(frame, face, options, 0);
      accel.finishFace(frame, face, options, 0);
      EXPECT_EQ(face.landmarks.size(), 0);
      EXPECT_EQ(face.confidence, 0.5f);
      EXPECT_TRUE(face.keptCrop().empty());
    } else {
      face.landmarks = LVAI::PointMatrix::Constant(130, 2, 7.0f);
      refine.detectFace(frame, face, options);
      EXPECT_EQ(face.landmarks, LVAI::PointMatrix::Constant(130, 2, 7.0f));
    }
  }
}

}  // namespace
