// The accelerator detectors on the cache's Neuron models through the Neuron engine on the
// stand-in runtime, against the same detectors on the TFL3 networks through the TFLite
// engine of the test runtime: the 130-point landmark network 38 as a raw network and as a
// packed model (its points within half an output step of the TFL3 path's), the parsing
// network 73 as a packed model (its maps exactly those of the TFL3 path's scores quantised
// with the model's step and put through the detector's table), and the alignment aggregator
// with both on Neuron against its stages run one after another. Needs LV_MODEL_MANIFEST (the
// cache) and dlib's reference boxes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/detectors/landmark/LandmarkRefineDetector.h"
#include "face/detectors/npu/FaceAlignmentorsNPUThreadpool.h"
#include "face/detectors/npu/LandmarkMerge.h"
#include "face/detectors/parsing/FaceParsingV2Detector.h"
#include "face/detectors/refine/AccelForeheadDetector.h"
#include "face/geometry/BoxTransforms.h"
#include "face/geometry/LandmarkGeometry.h"
#include "face/options/OptionsInternal.h"
#include "face/thread/ThreadPool.h"
#include "lvnet/backends/neuron/NeuronRuntime.h"
#include "lvnet/core/Engine.h"
#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using namespace lvtest::alignment;
using lvtest::photo::ModelPath;
using lvtest::photo::ToImage;

const char* const kPhotos[] = {"grace_hopper_512x512.jpg", "astronaut.png"};
constexpr int kLandmarkSide = 192;
constexpr int kParsingSide = 256;
constexpr int kClasses = 7;
constexpr float kLandmarkStep = 0.002576855f;  // the detector's step of a raw network's landmark codes
constexpr double kTolerance = 1e-3;            // px, the aggregator against its stages

std::string NeuronModel(const char* name) { return CacheDir() + "/vendor/neuron/" + name; }

// The Neuron stand-in for the whole process: the runtime table opens
// "./libneuron_runtime.7.so", and device images come from the test dma-buf heap.
bool UseNeuronStandIn() {
  if (chdir(LV_TESTLIB_DIR) != 0) return false;
  if (dlopen(LV_TESTLIB_DIR "/libdmabufheap.so", RTLD_NOW) == nullptr) return false;
  return LVNet::NeuronRuntime::instance().isLoaded();
}

bool Register(LVAI::ModelRegistry& registry, int id, const std::string& path) {
  return registry.appendFilePath(id, path.c_str(), path.size()) == 0;
}

// The B, G, R bytes of a crop image of 3 or 4 bytes a pixel.
cv::Mat Bgr(const LVAI::Image& image) {
  const int channels = image.format == LVAI::BGR ? 3 : image.format == LVAI::BGRA ? 4 : 0;
  if (image.empty() || image.plane0 == nullptr || channels == 0) return cv::Mat();
  const cv::Mat view(image.height, image.width, CV_8UC(channels), image.plane0, size_t(image.stride0));
  cv::Mat bgr;
  if (channels == 4)
    cv::cvtColor(view, bgr, cv::COLOR_BGRA2BGR);
  else
    bgr = view.clone();
  return bgr;
}

double PeakDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.empty() || a.size() != b.size() || a.type() != b.type()) return 1e18;
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  double peak = 0;
  cv::minMaxLoc(diff.reshape(1), nullptr, &peak);
  return peak;
}

// ---- the 130-point landmark network ---------------------------------------------------------

struct LandmarkCase {
  const char* what;
  const char* file;
  float step;  // of the landmark output's codes, in units of the side
  int zero;
  bool wide;  // whether the codes reach every offset of the network
};

TEST(NeuronFitRealModel, LandmarksOnNeuronAreTheTfl3PathsWithinHalfAStep) {
  LV_RUN_IN_FRESH_PROCESS(true);
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  ASSERT_TRUE(UseNeuronStandIn());
  // The raw network's codes are read with the detector's fixed step and offset, which reach
  // offsets of -0.33 to 0.33 of the side; the network's reach -0.6 to 0.7, so the raw road
  // holds those to the ends. The packed model gives its own step, one that reaches them all.
  const LandmarkCase cases[] = {{"raw network", "landmark130_38.nbg", kLandmarkStep, 128, false},
                                {"packed model", "landmark130_38_10100.pkg", 0.0078125f, 128, true}};
  ASSERT_GT(std::size(cases), 0u);
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.acceleratorWorkerCount = 1;

  LVAI::ModelRegistry floats;
  ASSERT_TRUE(Register(floats, 38, ModelPath(38)));
  LVAI::AccelLandmarkDetector want;
  ASSERT_EQ(want.init(options, floats), 0);
  ASSERT_NE(want.engine(0), nullptr) << "no TFLite engine on the test runtime";

  for (const LandmarkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = NeuronModel(c.file);
    ASSERT_EQ(LVNet::ProbeModelFile(path.c_str()), 5) << path;
    LVAI::ModelRegistry registry;
    ASSERT_TRUE(Register(registry, 38, path));
    LVAI::AccelLandmarkDetector got;
    ASSERT_EQ(got.init(options, registry), 0);
    ASSERT_NE(got.engine(0), nullptr) << "no Neuron engine on the stand-in";
    ASSERT_EQ(got.inputSize(), kLandmarkSide);
    const LVAI::AccelLandmarkWorker* worker = got.worker(0);
    ASSERT_NE(worker, nullptr);
    // The kind-5 road: the crop goes into a four-channel buffer.
    EXPECT_EQ(worker->inputBuffer.channels(), 4);
    EXPECT_EQ(worker->inputImage.format, LVAI::BGRA);

    for (const char* photo : kPhotos) {
      SCOPED_TRACE(photo);
      Reference ref;
      cv::Mat bgr;
      ASSERT_TRUE(lvtest::photo::Load(photo, bgr, ref));
      const LVAI::Image frame = ToImage(bgr);
      // Both paths start each pass from the same face: dlib's box, then the TFL3 path's
      // points of the first pass.
      LVAI::FaceInternal start = lvtest::photo::FaceOfBox(ref.box);
      for (const char* pass : {"from the box", "from the points"}) {
        SCOPED_TRACE(pass);
        LVAI::FaceInternal face = start;
        LVAI::FaceInternal floatFace = start;
        got.prepareFace(frame, face, options, 0);
        got.detectFaceOnWorker(frame, face, options, 0);
        EXPECT_EQ(got.runWorker(0), 0);
        got.finishFace(frame, face, options, 0);
        want.prepareFace(frame, floatFace, options, 0);
        want.detectFaceOnWorker(frame, floatFace, options, 0);
        want.finishFace(frame, floatFace, options, 0);

        // Both ran on the same pixels.
        EXPECT_EQ(PeakDifference(Bgr(face.keptCrop()), Bgr(floatFace.keptCrop())), 0.0);
        ASSERT_EQ(face.landmarkOutput().count, 260);
        ASSERT_EQ(floatFace.landmarkOutput().count, 260);
        // The TFL3 path's offsets from the mean face, held to the range the output's codes
        // reach, are the Neuron path's within half a step (rounding) and a little for the
        // float sums.
        const LVAI::PointMatrix& unit = *worker->unitReference;
        ASSERT_GE(unit.rows(), 130);
        const double lowest = -c.zero * double(c.step), highest = (255 - c.zero) * double(c.step);
        double worst = 0.0;
        int clamped = 0;
        for (int k = 0; k < 260; ++k) {
          const double base = unit(k / 2, k % 2);
          const double offset = double(floatFace.landmarkOutput().data[k]) - base;
          const double held = std::min(highest, std::max(lowest, offset));
          clamped += held != offset;
          worst = std::max(worst, std::fabs(double(face.landmarkOutput().data[k]) - base - held));
        }
        const double bound = 0.5 * c.step * kLandmarkSide + 1e-4;
        std::printf("%s, %s, %s: points within %.4f px of the %d crop (bound %.4f), %d of 260 values "
                    "beyond the codes' range\n",
                    c.what, photo, pass, worst * kLandmarkSide, kLandmarkSide, bound, clamped);
        EXPECT_LE(worst * kLandmarkSide, bound);
        if (c.wide) {
          EXPECT_EQ(clamped, 0);
        }
        ASSERT_EQ(face.landmarks.rows(), 130);
        EXPECT_NEAR(face.confidence, floatFace.confidence, 0.05f);
        EXPECT_GT(face.confidence, 0.5f) << "a face";
        ASSERT_EQ(face.featureMap().count, 64);
        for (int k = 0; k < 64; ++k) EXPECT_EQ(face.featureMap().data[k], 0.0f) << k;
        start = floatFace;
      }
    }
  }
}

// ---- the parsing network ---------------------------------------------------------------------

// The photo's face aligned as the tracker hands it over: the crop key points from dlib's box,
// then network 34 twice, to 142 points.
bool Align(const char* photo, const LVAI::ModelRegistry& registry, const LVAI::OptionsInternal& options,
           cv::Mat& bgr, LVAI::FaceInternal& face) {
  Reference ref;
  if (!lvtest::photo::Load(photo, bgr, ref)) return false;
  LVAI::FaceAlignmentor alignment(34);
  if (alignment.init(options, registry) != 0) return false;
  const LVAI::Image image = ToImage(bgr);
  if (!lvtest::photo::FaceOfKeyPoints(image, ref.box, registry, options, face)) return false;
  alignment.detectFace(image, face, options);
  alignment.detectFace(image, face, options);
  return face.landmarks.rows() == 142;
}

std::vector<cv::Mat> Maps(const LVAI::FaceParsingRecord& record) {
  std::vector<cv::Mat> maps;
  if (record.images.size() != size_t(kClasses)) return maps;
  for (const LVAI::Image& image : record.images) {
    if (image.width != kParsingSide || image.height != kParsingSide || image.plane0 == nullptr) return {};
    maps.push_back(cv::Mat(kParsingSide, kParsingSide, CV_8U, image.plane0, size_t(image.stride0)).clone());
  }
  return maps;
}

// The codes of planar float scores [classes][side * side] channel-last, as the runtime
// quantises an 8-bit output: round half away from zero of v / step, plus the zero point,
// held to 0..255.
std::vector<uint8_t> Quantise(const float* scores, float step, int zero) {
  const int plane = kParsingSide * kParsingSide;
  std::vector<uint8_t> codes(size_t(plane) * kClasses);
  for (int c = 0; c < kClasses; ++c)
    for (int p = 0; p < plane; ++p) {
      const double q = std::round(scores[c * plane + p] / double(step)) + zero;
      codes[size_t(p) * kClasses + c] = uint8_t(std::min(255.0, std::max(0.0, q)));
    }
  return codes;
}

TEST(NeuronFitRealModel, ParsingMapsOnNeuronAreTheTfl3ScoresQuantisedThroughTheTable) {
  LV_RUN_IN_FRESH_PROCESS(true);
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  ASSERT_TRUE(UseNeuronStandIn());
  const std::string path = NeuronModel("faceparsing_73_10100.pkg");
  ASSERT_EQ(LVNet::ProbeModelFile(path.c_str()), 5) << path;
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.acceleratorWorkerCount = 1;
  LVAI::ModelRegistry floats, registry;
  for (int id : {17, 34}) {
    ASSERT_TRUE(Register(floats, id, ModelPath(id)));
    ASSERT_TRUE(Register(registry, id, ModelPath(id)));
  }
  ASSERT_TRUE(Register(floats, 73, ModelPath(73)));
  ASSERT_TRUE(Register(registry, 73, path));

  LVAI::FaceParsingV2Detector want, got;
  ASSERT_EQ(want.init(options, floats), 0);
  ASSERT_EQ(got.init(options, registry), 0);
  ASSERT_NE(want.engine(0), nullptr) << "no TFLite engine on the test runtime";
  ASSERT_NE(got.engine(0), nullptr) << "no Neuron engine on the stand-in";
  ASSERT_EQ(got.inputSize(), kParsingSide);
  ASSERT_NE(got.worker(0), nullptr);
  EXPECT_EQ(got.worker(0)->inputMat.channels(), 4);
  // The table: e^(step x (k - 255)) for the code differences k - 255 of 0..255.
  const float step = got.outputScale();
  EXPECT_EQ(step, 0.27827966f);
  std::array<float, 256> table;
  for (int k = 0; k < 256; ++k) table[size_t(k)] = std::exp(step * float(k - 255));
  EXPECT_EQ(got.expTable(), table);

  double sum = 0.0;
  double count = 0.0;
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    LVAI::FaceInternal face;
    ASSERT_TRUE(Align(photo, floats, options, bgr, face));
    const LVAI::Image image = ToImage(bgr);
    LVAI::FaceInternal floatFace = face;
    got.detectFace(image, face, options);
    want.detectFace(image, floatFace, options);
    ASSERT_NE(face.faceParsing, nullptr);
    ASSERT_NE(floatFace.faceParsing, nullptr);
    EXPECT_EQ(PeakDifference(Bgr(got.worker(0)->inputImage), Bgr(want.worker(0)->inputImage)), 0.0)
        << "the crops differ";

    // The TFL3 path's float scores of that run.
    const LVNet::Tensor scores = const_cast<LVNet::Engine*>(want.engine(0))->GetOutputTensor(nullptr);
    ASSERT_EQ(scores.count(), int64_t(kClasses) * kParsingSide * kParsingSide);
    ASSERT_EQ(scores.dim(1), kClasses);
    const std::vector<uint8_t> codes = Quantise(scores.data(), step, 255);
    const std::vector<LVAI::Image> reference =
        LVAI::QuantisedClassMaps(codes.data(), kClasses, kParsingSide, kClasses,
                                 int64_t(kClasses) * kParsingSide, table.data(), image.orientation);
    ASSERT_EQ(reference.size(), size_t(kClasses));
    LVAI::FaceParsingRecord referenceRecord;
    referenceRecord.images = reference;
    const std::vector<cv::Mat> expected = Maps(referenceRecord);
    const std::vector<cv::Mat> maps = Maps(*face.faceParsing);
    const std::vector<cv::Mat> floatMaps = Maps(*floatFace.faceParsing);
    ASSERT_EQ(maps.size(), size_t(kClasses));
    ASSERT_EQ(expected.size(), size_t(kClasses));
    ASSERT_EQ(floatMaps.size(), size_t(kClasses));
    double photoSum = 0.0, peak = 0.0;
    for (int c = 0; c < kClasses; ++c) {
      EXPECT_EQ(PeakDifference(maps[size_t(c)], expected[size_t(c)]), 0.0) << "class " << c;
      cv::Mat diff;
      cv::absdiff(maps[size_t(c)], floatMaps[size_t(c)], diff);
      photoSum += cv::sum(diff)[0];
      peak = std::max(peak, PeakDifference(maps[size_t(c)], floatMaps[size_t(c)]));
    }
    const double pixels = double(kClasses) * kParsingSide * kParsingSide;
    std::printf("%s: Neuron maps against the float path's: mean %.4f, peak %.0f grey levels\n", photo,
                photoSum / pixels, peak);
    sum += photoSum;
    count += pixels;
  }
  std::printf("mean map difference to the float path over both photos: %.4f grey levels\n", sum / count);
}

// ---- the alignment aggregator ---------------------------------------------------------------

double PointDifference(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b) {
  if (a.rows() != b.rows() || a.cols() < 2 || b.cols() < 2) return 1e18;
  double worst = 0.0;
  for (int r = 0; r < a.rows(); ++r)
    worst = std::max(worst, std::hypot(double(a(r, 0)) - b(r, 0), double(a(r, 1)) - b(r, 1)));
  return worst;
}

double MapPeak(const LVAI::FaceInternal& a, const LVAI::FaceInternal& b) {
  if (!a.faceParsing || !b.faceParsing) return 1e18;
  const std::vector<cv::Mat> x = Maps(*a.faceParsing), y = Maps(*b.faceParsing);
  if (x.size() != size_t(kClasses) || y.size() != size_t(kClasses)) return 1e18;
  double peak = 0.0;
  for (int c = 0; c < kClasses; ++c) peak = std::max(peak, PeakDifference(x[size_t(c)], y[size_t(c)]));
  double corners = 0.0;
  const LVAI::Affine6f& p = a.faceParsing->matrix;
  const LVAI::Affine6f& q = b.faceParsing->matrix;
  for (int k = 0; k < 6; ++k) corners = std::max(corners, double(std::fabs(p[size_t(k)] - q[size_t(k)])));
  return corners > 1e-6 ? 1e18 : peak;
}

TEST(NeuronFitRealModel, AggregatorWithNeuronModelsEqualsItsStagesRunOneAfterAnother) {
  LV_RUN_IN_FRESH_PROCESS(true);
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  ASSERT_TRUE(UseNeuronStandIn());
  const LandmarkCase cases[] = {{"raw landmark network", "landmark130_38.nbg", kLandmarkStep, 128, false},
                                {"packed landmark model", "landmark130_38_10100.pkg", 0.0078125f, 128,
                                 true}};
  ASSERT_GT(std::size(cases), 0u);
  LVAI::ThreadPool pool;
  pool.resize(2, "neuron_fit");
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.faceModelType = 38;
  options.enableVisibility = true;
  options.enableForehead = true;
  options.enableFaceParsing = true;
  options.acceleratorWorkerCount = 1;
  options.workerCount = 2;
  options.threadPool = &pool;

  for (const LandmarkCase& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::ModelRegistry registry;
    ASSERT_TRUE(Register(registry, 38, NeuronModel(c.file)));
    ASSERT_TRUE(Register(registry, 39, ModelPath(39)));
    ASSERT_TRUE(Register(registry, 72, ModelPath(72)));
    ASSERT_TRUE(Register(registry, 73, NeuronModel("faceparsing_73_10100.pkg")));

    LVAI::FaceAlignmentorsNPUThreadpool aggregator;
    ASSERT_EQ(aggregator.init(options, registry), 0);
    ASSERT_NE(aggregator.landmarkNet(), nullptr);
    ASSERT_NE(aggregator.threeStage(LVAI::FaceAlignmentorsNPUThreadpool::kParsing), nullptr);
    LVAI::AccelLandmarkDetector landmarks;
    LVAI::LandmarkRefineDetector refine;
    LVAI::AccelForeheadDetector forehead;
    LVAI::FaceParsingV2Detector parser;
    ASSERT_EQ(landmarks.init(options, registry), 0);
    ASSERT_EQ(refine.init(options, registry), 0);
    ASSERT_EQ(forehead.init(options, registry), 0);
    ASSERT_EQ(parser.init(options, registry), 0);
    ASSERT_NE(landmarks.engine(0), nullptr) << "no Neuron engine on the stand-in";
    ASSERT_NE(parser.engine(0), nullptr) << "no Neuron engine on the stand-in";
    ASSERT_NE(forehead.engine(0), nullptr) << "no TFLite engine on the test runtime";
    ASSERT_EQ(landmarks.worker(0)->inputBuffer.channels(), 4);
    ASSERT_EQ(parser.worker(0)->inputMat.channels(), 4);

    for (const char* photo : kPhotos) {
      SCOPED_TRACE(photo);
      cv::Mat bgr;
      Reference ref;
      ASSERT_TRUE(lvtest::photo::Load(photo, bgr, ref));
      const LVAI::Image image = ToImage(bgr);
      const LVAI::FaceInternal start = lvtest::photo::FaceOfBox(ref.box);

      LVAI::FaceFeaturesInternal scheduled;
      scheduled.faces.push_back(start);
      aggregator.detect(image, scheduled, options);
      ASSERT_EQ(scheduled.faces.size(), 1u);

      LVAI::FaceFeaturesInternal inTurn;
      inTurn.faces.push_back(start);
      LVAI::FaceInternal& face = inTurn.faces[0];
      landmarks.prepareFace(image, face, options, 0);
      landmarks.detectFaceOnWorker(image, face, options, 0);
      landmarks.finishFace(image, face, options, 0);
      refine.detectFaceOnWorker(image, face, options, 0);
      forehead.detectFace(image, face, options);
      parser.detectFace(image, face, options);
      LVAI::FinishAlignedFaces(inTurn, options, true);
      ASSERT_EQ(inTurn.faces.size(), 1u);
      const LVAI::FaceInternal& a = scheduled.faces[0];
      const LVAI::FaceInternal& b = inTurn.faces[0];
      ASSERT_EQ(b.landmarks.rows(), 130);
      const Eigen::Vector2f centre = b.landmarks.leftCols(2).colwise().mean().transpose();
      EXPECT_TRUE(ref.box.contains(cv::Point2d(centre.x(), centre.y()))) << centre.transpose();
      const double points = PointDifference(a.landmarks, b.landmarks);
      ASSERT_EQ(b.foreheadLandmarks().rows(), 40);
      const double foreheadPoints = PointDifference(a.foreheadLandmarks(), b.foreheadLandmarks());
      const double levels = MapPeak(a, b);
      std::printf("%s, %s: landmarks within %.3g px, forehead %.3g px, maps %.0f grey levels\n", c.what, photo,
                  points, foreheadPoints, levels);
      EXPECT_LE(points, kTolerance);
      EXPECT_LE(foreheadPoints, kTolerance);
      EXPECT_LE(levels, 0.0);
      EXPECT_EQ(a.confidence, b.confidence);
    }
  }
}

}  // namespace
