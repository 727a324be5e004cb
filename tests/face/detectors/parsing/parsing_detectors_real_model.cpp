// The two face parsers themselves on the cache's networks, after the 142-point alignment on
// the sample photos: the CPU parser on network 69, and the accelerator parser on network 73
// through the TFLite engine of the test runtime. Each parser's own maps, on its own crop,
// against the face mesh's oval and features and the person mask run on that crop and against
// dlib's outlines; then the two parsers' maps against each other. Needs LV_MODEL_MANIFEST
// (the cache) and dlib's reference points.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/detectors/parsing/FaceParsingDetector.h"
#include "face/detectors/parsing/FaceParsingV2Detector.h"
#include "face/detectors/parsing/parsing_gauge.h"
#include "face/options/OptionsInternal.h"
#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using namespace lvtest::alignment;
using namespace lvtest::parsing;
using lvtest::photo::ModelPath;
using lvtest::photo::ToImage;

// The frame-to-crop matrix of a parsing record, whose matrix takes crop points to the frame.
cv::Matx23d FrameToCrop(const LVAI::FaceParsingRecord& record) {
  const LVAI::Affine6f& m = record.matrix;
  const cv::Matx33d toFrame(m[0], m[1], m[2], m[3], m[4], m[5], 0, 0, 1);
  const cv::Matx33d toCrop = toFrame.inv();
  return cv::Matx23d(toCrop(0, 0), toCrop(0, 1), toCrop(0, 2), toCrop(1, 0), toCrop(1, 1), toCrop(1, 2));
}

// The record's maps as 8-bit planes; empty unless there are seven of the crop's size.
std::vector<cv::Mat> Maps(const LVAI::FaceParsingRecord& record) {
  std::vector<cv::Mat> maps;
  if (record.images.size() != kClasses) return maps;
  for (const LVAI::Image& image : record.images) {
    if (image.width != kSide || image.height != kSide || image.plane0 == nullptr) return {};
    maps.push_back(cv::Mat(kSide, kSide, CV_8U, image.plane0, size_t(image.stride0)).clone());
  }
  return maps;
}

// The largest difference between two parsers' maps, in grey levels, and the share of pixels
// of any class more than one level apart.
struct MapDifference {
  double peak = 0;
  double overOne = 0;
  double sameLabel = 0;  // share of pixels whose most likely class is the same
};

MapDifference Difference(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  MapDifference out;
  cv::Mat any = cv::Mat::zeros(kSide, kSide, CV_8U);
  for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
    cv::Mat diff;
    cv::absdiff(a[k], b[k], diff);
    double peak = 0;
    cv::minMaxLoc(diff, nullptr, &peak);
    out.peak = std::max(out.peak, peak);
    any |= diff > 1;
  }
  out.overOne = Count(any) / double(kSide * kSide);
  out.sameLabel = Count(Labels(a) == Labels(b)) / double(kSide * kSide);
  return out;
}

class ParsingDetectorsRealModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
    for (int id : {17, 34, 69, 73}) {
      const std::string path = ModelPath(id);
      ASSERT_EQ(m_registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
    }
    m_options.lowPrecision = false;
    m_options.acceleratorWorkerCount = 1;
    ASSERT_TRUE(m_gauge.Load()) << "no composite settings or mesh networks in the cache";
    ASSERT_EQ(m_cpu.init(m_options, m_registry), 0);
    ASSERT_EQ(m_cpu.modelFormat(), 0) << "network 69 is not of the CPU engine's format";
    ASSERT_EQ(m_cpu.inputSize(), kSide);
    ASSERT_GE(m_cpu.concurrency(), 1u);
  }

  // The photo and its face aligned as the tracker hands it over: the crop key points from
  // dlib's box, then network 34 twice, to 142 points.
  bool Align(const std::string& photo, cv::Mat& bgr, Reference& ref, LVAI::FaceInternal& face) {
    if (!lvtest::photo::Load(photo, bgr, ref)) return false;
    LVAI::FaceAlignmentor alignment(34);
    if (alignment.init(m_options, m_registry) != 0) return false;
    const LVAI::Image image = ToImage(bgr);
    if (!lvtest::photo::FaceOfKeyPoints(image, ref.box, m_registry, m_options, face)) return false;
    alignment.detectFace(image, face, m_options);
    alignment.detectFace(image, face, m_options);
    return face.landmarks.rows() == 142;
  }

  // The CPU parser on the face: its maps and the crop it ran on (BGR, 0..1).
  bool ParseOnCpu(const LVAI::Image& image, LVAI::FaceInternal& face, std::vector<cv::Mat>& maps, cv::Mat& crop01) {
    face.faceParsing.reset();
    m_cpu.detectFace(image, face, m_options);
    if (!face.faceParsing) return false;
    maps = Maps(*face.faceParsing);
    const LVAI::ParsingWorker* worker = m_cpu.worker(0);
    if (worker == nullptr || worker->inputTensor.data == nullptr || worker->inputTensor.count != 3 * kSide * kSide)
      return false;
    std::vector<cv::Mat> planes;
    for (int c = 0; c < 3; ++c)
      planes.push_back(cv::Mat(kSide, kSide, CV_32F, worker->inputTensor.data + c * kSide * kSide));
    cv::merge(planes, crop01);
    return maps.size() == kClasses;
  }

  LVAI::ModelRegistry m_registry;
  LVAI::OptionsInternal m_options;
  LVAI::FaceParsingDetector m_cpu;
  Gauge m_gauge;
};

TEST_F(ParsingDetectorsRealModel, CpuParserMapsCoverTheMeshOvalTheMaskAndDlibsOutlines) {
  ASSERT_GT(std::size(kPhotos), 0u);
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    LVAI::FaceInternal face;
    ASSERT_TRUE(Align(photo, bgr, ref, face));
    std::vector<cv::Mat> maps;
    cv::Mat crop01;
    ASSERT_TRUE(ParseOnCpu(ToImage(bgr), face, maps, crop01));
    EXPECT_EQ(face.faceParsing->width, bgr.cols);
    EXPECT_EQ(face.faceParsing->height, bgr.rows);
    // The soft planes sum to one: the truncated bytes to 255 less at most one per class.
    cv::Mat sum = cv::Mat::zeros(kSide, kSide, CV_32S);
    for (const cv::Mat& map : maps) {
      cv::Mat wide;
      map.convertTo(wide, CV_32S);
      sum += wide;
    }
    double low = 0, high = 0;
    cv::minMaxLoc(sum, &low, &high);
    EXPECT_GE(low, 255.0 - kClasses);
    EXPECT_LE(high, 255.0);
    ExpectMeasures("CPU parser", photo, m_gauge.Measure(maps, crop01, FrameToCrop(*face.faceParsing), ref));
  }
}

// Network 73 on the engine: the accelerator parser's maps meet the same bounds on its own
// 8-bit crop, and agree with the CPU parser's. On the frame the two crops are not the same
// pixels: the CPU parser samples with fixed-point weights into floats, the accelerator parser
// into bytes, up to about 4 grey levels apart (0.3 on average), so the mesh's outlines move a
// little and the maps differ by up to 50 levels along them, on about 2 % of the pixels; the
// most likely class stays the same nearly everywhere. On one crop (a frame that both crop
// as it is) the maps agree within a grey level.
TEST_F(ParsingDetectorsRealModel, AcceleratorParserOnTheEngineMeetsTheGateAndTheCpuParsersMaps) {
  LV_RUN_IN_FRESH_PROCESS(true);
  LVAI::FaceParsingV2Detector accel;
  ASSERT_EQ(accel.init(m_options, m_registry), 0);
  ASSERT_NE(accel.engine(0), nullptr) << "no TFLite engine on the test runtime";
  ASSERT_EQ(accel.inputSize(), kSide);
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    LVAI::FaceInternal face;
    ASSERT_TRUE(Align(photo, bgr, ref, face));
    const LVAI::Image image = ToImage(bgr);
    std::vector<cv::Mat> cpuMaps;
    cv::Mat cpuCrop;
    LVAI::FaceInternal cpuFace = face;
    ASSERT_TRUE(ParseOnCpu(image, cpuFace, cpuMaps, cpuCrop));

    accel.detectFace(image, face, m_options);
    ASSERT_NE(face.faceParsing, nullptr);
    const std::vector<cv::Mat> maps = Maps(*face.faceParsing);
    ASSERT_EQ(maps.size(), size_t(kClasses));
    const LVAI::FaceParsingV2Worker* worker = accel.worker(0);
    ASSERT_NE(worker, nullptr);
    const LVAI::Image& input = worker->inputImage;
    ASSERT_EQ(input.width, kSide);
    ASSERT_EQ(input.height, kSide);
    ASSERT_EQ(input.format, LVAI::BGR);
    cv::Mat crop01;
    cv::Mat(kSide, kSide, CV_8UC3, input.plane0, size_t(input.stride0)).convertTo(crop01, CV_32FC3, 1.0 / 255);
    ExpectMeasures("accelerator parser", photo, m_gauge.Measure(maps, crop01, FrameToCrop(*face.faceParsing), ref));

    // Both parsers place their maps alike in the frame: the crop corners within 1e-3 px.
    const LVAI::Affine6f& a = face.faceParsing->matrix;
    const LVAI::Affine6f& c = cpuFace.faceParsing->matrix;
    double corner = 0;
    for (const cv::Point2d q : {cv::Point2d(0, 0), cv::Point2d(kSide, 0), cv::Point2d(0, kSide), cv::Point2d(kSide, kSide)})
      corner = std::max(corner, std::hypot(a[0] * q.x + a[1] * q.y + a[2] - (c[0] * q.x + c[1] * q.y + c[2]),
                                           a[3] * q.x + a[4] * q.y + a[5] - (c[3] * q.x + c[4] * q.y + c[5])));
    EXPECT_LE(corner, 1e-3);
    cv::Mat cropDiff;
    cv::absdiff(crop01, cpuCrop, cropDiff);
    double cropPeak = 0;
    cv::minMaxLoc(cropDiff.reshape(1), nullptr, &cropPeak);
    const MapDifference d = Difference(maps, cpuMaps);
    std::printf("%s: crops within %.3f grey levels; maps within %.0f grey levels, %.4f of pixels more than one "
                "apart, the same class on %.4f\n",
                photo, cropPeak * 255, d.peak, d.overOne, d.sameLabel);
    EXPECT_GE(d.sameLabel, 0.97);

    // On one crop the two parsers agree within a grey level: the CPU parser's crop in bytes
    // as the frame, and the face's points moved so that both crops are that crop again.
    cv::Mat cropBytes;
    cpuCrop.convertTo(cropBytes, CV_8UC3, 255.0);
    const cv::Matx23d toCrop = FrameToCrop(*cpuFace.faceParsing);
    LVAI::FaceInternal framed = cpuFace;
    framed.rollRadian() = 0.0f;
    for (int r = 0; r < framed.landmarks.rows(); ++r) {
      const double x = cpuFace.landmarks(r, 0), y = cpuFace.landmarks(r, 1);
      framed.landmarks(r, 0) = float(toCrop(0, 0) * x + toCrop(0, 1) * y + toCrop(0, 2));
      framed.landmarks(r, 1) = float(toCrop(1, 0) * x + toCrop(1, 1) * y + toCrop(1, 2));
    }
    const LVAI::Box4f box = LVAI::ExtendLandmarkBox(framed.landmarks, 0.0f);
    const float fit = 0.8f * kSide / std::max(box[2], box[3]);
    // Two pixels of border about the crop keep every sample inside the frame, where the two
    // warps treat the frame's edge alike.
    constexpr int kPad = 2;
    const float dx = kSide / 2 + kPad - fit * (box[0] + box[2] / 2);
    const float dy = kSide / 2 + kPad - fit * (box[1] + box[3] / 2);
    for (int r = 0; r < framed.landmarks.rows(); ++r) {
      framed.landmarks(r, 0) = fit * framed.landmarks(r, 0) + dx;
      framed.landmarks(r, 1) = fit * framed.landmarks(r, 1) + dy;
    }
    cv::copyMakeBorder(cropBytes, cropBytes, kPad, kPad, kPad, kPad, cv::BORDER_REPLICATE);
    const LVAI::Image same = ToImage(cropBytes);
    LVAI::FaceInternal framedCpu = framed;
    std::vector<cv::Mat> sameCpuMaps;
    cv::Mat sameCpuCrop;
    ASSERT_TRUE(ParseOnCpu(same, framedCpu, sameCpuMaps, sameCpuCrop));
    framed.faceParsing.reset();
    accel.detectFace(same, framed, m_options);
    ASSERT_NE(framed.faceParsing, nullptr);
    const std::vector<cv::Mat> sameMaps = Maps(*framed.faceParsing);
    ASSERT_EQ(sameMaps.size(), size_t(kClasses));
    cv::Mat sameCrop;
    cv::Mat(kSide, kSide, CV_8UC3, input.plane0, size_t(input.stride0)).convertTo(sameCrop, CV_32FC3, 1.0 / 255);
    cv::absdiff(sameCrop, sameCpuCrop, cropDiff);
    cv::minMaxLoc(cropDiff.reshape(1), nullptr, &cropPeak);
    const MapDifference e = Difference(sameMaps, sameCpuMaps);
    std::printf("%s on one crop: crops within %.3f grey levels; maps within %.0f grey levels\n", photo,
                cropPeak * 255, e.peak);
    EXPECT_LE(cropPeak * 255, 0.5);
    EXPECT_LE(e.peak, 1.0);
  }
}

}  // namespace
