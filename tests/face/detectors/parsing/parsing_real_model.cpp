// The cache's face parsing networks 69 and 73 on the sample photos, run through the MNN
// stand-in on the crop the parsing detector cuts after the 142-point alignment: skin over the
// face mesh's oval, inside the person mask, brows, eyes and lips over dlib's outlines, and
// the two networks' maps within a grey level. Needs LV_MODEL_MANIFEST and dlib's points.
#include <MNN/Interpreter.hpp>
#include <MNN/Tensor.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/detectors/parsing/FaceParsingDetector.h"
#include "face/detectors/parsing/parsing_gauge.h"
#include "face/options/OptionsInternal.h"

namespace {

using namespace lvtest::alignment;
using namespace lvtest::parsing;

constexpr size_t kEnvelope = 28;  // the TFL3 envelope's header

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

LVAI::Image ToImage(const cv::Mat& bgr) {
  LVAI::Image image(bgr.cols, bgr.rows, LVAI::BGR, 1);
  for (int y = 0; y < bgr.rows; ++y)
    std::memcpy(image.plane0 + static_cast<int64_t>(y) * image.stride0, bgr.ptr(y), size_t(bgr.cols) * 3);
  return image;
}

// The manifest's entry of a file number.
nlohmann::json Entry(int number) {
  std::ifstream in(CacheDir() + "/manifest.json");
  const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
  if (manifest.is_discarded()) return {};
  for (const nlohmann::json& e : manifest["models"])
    if (e.value("file", std::string()) == "resources/model/" + std::to_string(number)) return e;
  return {};
}

struct MnnDeleter {
  void operator()(MNN::Interpreter* net) const { MNN::Interpreter::destroy(net); }
};

// The composite on the stand-in: input "3597708705" of `shape`, the output's planes [7, S, S].
cv::Mat RunComposite(const std::vector<uint8_t>& bytes, const cv::Mat& input, const std::vector<int>& shape,
                     const char* output) {
  std::unique_ptr<MNN::Interpreter, MnnDeleter> net(MNN::Interpreter::createFromBuffer(bytes.data(), bytes.size()));
  EXPECT_NE(net, nullptr);
  if (!net) return {};
  MNN::ScheduleConfig config;
  MNN::Session* session = net->createSession(config);
  EXPECT_NE(session, nullptr);
  if (!session) return {};
  MNN::Tensor* in = net->getSessionInput(session, "3597708705");
  EXPECT_NE(in, nullptr);
  if (!in) return {};
  std::unique_ptr<MNN::Tensor> host(
      MNN::Tensor::create<float>(shape, const_cast<float*>(input.ptr<float>()), MNN::Tensor::CAFFE));
  EXPECT_TRUE(in->copyFromHostTensor(host.get()));
  EXPECT_EQ(net->runSession(session), MNN::NO_ERROR);
  MNN::Tensor* out = net->getSessionOutput(session, output);
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  // A channel-last network gives channel-last scores: they are read back into planes.
  const bool channelLast = shape.size() == 4 && shape[3] == 3;
  const std::vector<int> want = channelLast ? std::vector<int>{1, kSide, kSide, 7} : std::vector<int>{1, 7, kSide, kSide};
  EXPECT_EQ(out->shape(), want);
  if (out->shape() != want) return {};
  if (!channelLast) return cv::Mat(7 * kSide, kSide, CV_32F, out->host<float>()).clone();
  const cv::Mat pixels(kSide * kSide, 7, CV_32F, out->host<float>());
  return cv::Mat(pixels.t()).reshape(1, 7 * kSide).clone();
}

cv::Mat Plane(const cv::Mat& planes, int k) { return planes.rowRange(k * kSide, (k + 1) * kSide); }

// The detector's 8-bit map of a probability plane (truncated).
cv::Mat Bytes(const cv::Mat& p) {
  cv::Mat out(p.size(), CV_8U);
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < p.cols; ++x) out.at<uchar>(y, x) = cv::saturate_cast<uchar>(int(p.at<float>(y, x) * 255.0f));
  return out;
}

class ParsingRealModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
    for (int id : {17, 34}) {
      const std::string path = CacheDir() + "/resources/model/" + std::to_string(id);
      ASSERT_EQ(m_registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
    }
    m_options.lowPrecision = false;
  }

  // The photo aligned by network 34 as the tracker starts a face (the crop key points from
  // dlib's box, then the alignment twice), and the parsing crop of the detector's rule: the
  // landmarks' box grown towards the head, upright, over 80 % of 256.
  bool Crop(const std::string& photo, Reference& ref, cv::Mat& crop, cv::Matx23d& matrix) {
    if (!LoadReference(photo.substr(0, photo.find('.')), ref)) return false;
    const cv::Mat bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + photo, cv::IMREAD_COLOR);
    if (bgr.empty()) return false;
    LVAI::FaceAlignmentor alignment(34);
    if (alignment.init(m_options, m_registry) != 0) return false;
    LVAI::FaceInternal face;
    const LVAI::Image image = ToImage(bgr);
    if (!lvtest::photo::FaceOfKeyPoints(image, ref.box, m_registry, m_options, face)) return false;
    alignment.detectFace(image, face, m_options);
    alignment.detectFace(image, face, m_options);
    if (face.landmarks.rows() != 142) return false;
    const float roll = face.rollRadian();
    const LVAI::Box4f box = LVAI::ExtendLandmarkBox(face.landmarks, roll);
    const double k = kSide * 0.8 / std::max(box[2], box[3]), c = kSide / 2;
    const double cx = box[0] + box[2] / 2.0, cy = box[1] + box[3] / 2.0, ct = std::cos(roll), st = std::sin(roll);
    matrix = cv::Matx23d(k * ct, k * st, c - k * (ct * cx + st * cy), -k * st, k * ct, c - k * (ct * cy - st * cx));
    cv::warpAffine(bgr, crop, matrix, cv::Size(kSide, kSide), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return true;
  }

  LVAI::ModelRegistry m_registry;
  LVAI::OptionsInternal m_options;
};

TEST(ParsingManifest, ClassOrderIsWrittenInTheManifest) {
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  const std::vector<std::string> order = {"background", "skin", "brows", "eyes", "lips", "inner mouth", "hair"};
  for (int number : {69, 73}) {
    const nlohmann::json e = Entry(number);
    ASSERT_TRUE(e.is_object()) << number;
    ASSERT_TRUE(e.contains("parameters")) << number;
    EXPECT_EQ(e["parameters"].value("classes", std::vector<std::string>()), order) << number;
  }
}

TEST_F(ParsingRealModel, ClassesCoverTheMeshOvalTheMaskAndDlibsOutlinesAndBothNetworksAgree) {
  Gauge gauge;
  ASSERT_TRUE(gauge.Load()) << "no glue in the manifest's entry of 69, or no mesh networks";
  const std::vector<uint8_t> bytes69 = ReadBytes(CacheDir() + "/resources/model/69");
  const std::vector<uint8_t> envelope = ReadBytes(CacheDir() + "/resources/model/73");
  ASSERT_GT(envelope.size(), kEnvelope);
  const std::vector<uint8_t> bytes73(envelope.begin() + kEnvelope, envelope.end());

  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    Reference ref;
    cv::Mat crop;
    cv::Matx23d matrix;
    ASSERT_TRUE(Crop(photo, ref, crop, matrix));
    cv::Mat crop01;
    crop.convertTo(crop01, CV_32FC3, 1.0 / 255);

    // Network 69 on BGR planes, 73 on the channel-last crop.
    const cv::Mat planar = cv::dnn::blobFromImage(crop01);
    const cv::Mat p69 = RunComposite(bytes69, planar, {1, 3, kSide, kSide}, "2294125226");
    const cv::Mat l73 = RunComposite(bytes73, crop01.reshape(1, 1), {1, kSide, kSide, 3}, "0");
    ASSERT_FALSE(p69.empty());
    ASSERT_FALSE(l73.empty());

    std::vector<cv::Mat> planes;
    for (int k = 0; k < 7; ++k) planes.push_back(Plane(p69, k));
    ExpectMeasures("network 69", photo, gauge.Measure(planes, crop01, matrix, ref));

    // 73's softmax against 69's probabilities, as the detectors' 8-bit maps.
    double worst = 0.0;
    cv::Mat sum = cv::Mat::zeros(kSide, kSide, CV_64F);
    std::vector<cv::Mat> e(7);
    for (int k = 0; k < 7; ++k) {
      Plane(l73, k).convertTo(e[k], CV_64F);
      cv::exp(e[k], e[k]);
      sum += e[k];
    }
    for (int k = 0; k < 7; ++k) {
      cv::Mat p;
      cv::Mat(e[k] / sum).convertTo(p, CV_32F);
      cv::Mat diff;
      cv::absdiff(Bytes(p), Bytes(Plane(p69, k)), diff);
      double peak = 0;
      cv::minMaxLoc(diff, nullptr, &peak);
      worst = std::max(worst, peak);
    }
    std::printf("%s: 69 and 73 within %.0f grey levels\n", photo, worst);
    EXPECT_LE(worst, 1.0);
  }
}

}  // namespace
