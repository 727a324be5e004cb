// The capture network of the model cache on a real photo: its mask against the upstream
// selfie network run by plain OpenCV DNN, and against dlib's face box and 68 points.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "face/capture/CaptureModelSession.h"
#include "face/image/ImageOps.h"

namespace LVAI {
namespace {

constexpr int kSide = 256;
constexpr const char* kPhoto = "grace_hopper_512x512";

std::string CacheDir() {
  const char* manifest = std::getenv("LV_MODEL_MANIFEST");
  if (manifest == nullptr) return std::string();
  const std::string path(manifest);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

TEST(CaptureModelSessionRealModel, GraceHopperMaskMatchesTheSelfieNetworkAndCoversTheFace) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  cv::Mat photo = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + kPhoto + ".jpg", cv::IMREAD_COLOR);
  ASSERT_FALSE(photo.empty());
  const Image input = Image::Wrap(photo.cols, photo.rows, BGR, 1, photo.data,
                                  static_cast<int>(photo.step));
  ASSERT_FALSE(input.empty());

  CaptureModelSession session;
  ASSERT_EQ(session.loadFile(cache + "/resources/model/2722133617"), 0);
  ASSERT_EQ(session.getInputShape(), (std::vector<int>{1, 3, kSide, kSide}));
  const Image mask = session.run(input);
  ASSERT_FALSE(mask.empty());
  ASSERT_EQ(mask.width, kSide);
  ASSERT_EQ(mask.height, kSide);

  // The upstream network takes RGB in 0..1 on the same resized pixels.
  const Image resized = resize(input, kSide, kSide);
  ASSERT_FALSE(resized.empty());
  const cv::Mat resizedMat(kSide, kSide, CV_8UC3, resized.plane0, resized.stride0);
  const cv::Mat blob = cv::dnn::blobFromImage(resizedMat, 1.0 / 255.0, cv::Size(), cv::Scalar(),
                                              /*swapRB=*/true, /*crop=*/false, CV_32F);
  cv::dnn::Net reference = cv::dnn::readNetFromONNX(cache + "/onnx/selfie_segmentation.onnx");
  reference.setInput(blob, "t0");
  const cv::Mat out = reference.forward("t249");
  ASSERT_EQ(out.total(), static_cast<size_t>(kSide * kSide));
  const float* ref = out.ptr<float>();

  int both = 0, either = 0, ours = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool a = mask.plane0[y * mask.stride0 + x] >= 128;
      const bool b = ref[y * kSide + x] >= 0.5f;
      both += a && b;
      either += a || b;
      ours += a;
    }
  // A mask of the person, neither empty nor the whole frame.
  EXPECT_GT(ours, kSide * kSide / 10);
  EXPECT_LT(ours, kSide * kSide * 9 / 10);
  ASSERT_GT(either, 0);
  const double iou = static_cast<double>(both) / either;
  EXPECT_GE(iou, 0.95) << "IoU with the selfie network " << iou;

  std::ifstream refFile(std::string(LV_TESTDATA_REF_DIR) + "/" + kPhoto + ".json");
  ASSERT_TRUE(refFile.good()) << "dlib's reference points are missing (lvface_ref)";
  const nlohmann::json faceRef = nlohmann::json::parse(refFile);
  // dlib's box and points are in photo pixels; the mask has the network's size.
  const double sx = static_cast<double>(kSide) / photo.cols;
  const double sy = static_cast<double>(kSide) / photo.rows;
  const nlohmann::json& box = faceRef.at("box");
  const cv::Rect faceBox(cv::Point(static_cast<int>(box.at("left").get<double>() * sx),
                                   static_cast<int>(box.at("top").get<double>() * sy)),
                         cv::Point(static_cast<int>(box.at("right").get<double>() * sx),
                                   static_cast<int>(box.at("bottom").get<double>() * sy)));
  ASSERT_EQ(faceBox & cv::Rect(0, 0, kSide, kSide), faceBox);
  ASSERT_GT(faceBox.area(), 100);
  std::vector<cv::Point> points;
  for (const nlohmann::json& p : faceRef.at("points"))
    points.emplace_back(static_cast<int>(p.at(0).get<double>() * sx + 0.5),
                        static_cast<int>(p.at(1).get<double>() * sy + 0.5));
  ASSERT_EQ(points.size(), 68u);
  std::vector<cv::Point> hull;
  cv::convexHull(points, hull);
  cv::Mat face = cv::Mat::zeros(kSide, kSide, CV_8U);
  cv::fillConvexPoly(face, hull, cv::Scalar(255));

  // Shares of the box and of the face inside the 68 points that the masks cover.
  int inBox = 0, oursInBox = 0, refInBox = 0, inFace = 0, oursInFace = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool a = mask.plane0[y * mask.stride0 + x] >= 128;
      const bool b = ref[y * kSide + x] >= 0.5f;
      if (faceBox.contains(cv::Point(x, y))) {
        ++inBox;
        oursInBox += a;
        refInBox += b;
      }
      if (face.at<uint8_t>(y, x) != 0) {
        ++inFace;
        oursInFace += a;
      }
    }
  ASSERT_GT(inFace, 100);
  const double faceCoverage = static_cast<double>(oursInFace) / inFace;
  EXPECT_GE(faceCoverage, 0.95) << "share of dlib's face in the mask " << faceCoverage;
  // The box's lower corners hold background beside the neck, which neither mask covers:
  // there the mask is held to the upstream network's own share.
  const double boxCoverage = static_cast<double>(oursInBox) / inBox;
  const double refBoxCoverage = static_cast<double>(refInBox) / inBox;
  EXPECT_GE(boxCoverage, refBoxCoverage - 0.01)
      << "share of dlib's box in the mask " << boxCoverage << ", upstream " << refBoxCoverage;
  EXPECT_GE(boxCoverage, 0.85) << "share of dlib's box in the mask " << boxCoverage;
  std::printf("IoU %.4f, face covered %.4f, box covered %.4f (upstream %.4f)\n", iou,
              faceCoverage, boxCoverage, refBoxCoverage);
}

}  // namespace
}  // namespace LVAI
