// The face detector with the cache's networks standing in for the compiled-in models: with
// the inner box detector, landmarks 17, the forehead and the eye and mouth refiners it
// initialises, and on each face photo it finds the face, its box overlapping dlib's box by at
// least 0.5, with 142 landmarks inside the frame.
// Needs LV_MODEL_MANIFEST (the cache) and dlib's reference boxes.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/impl/FaceDetectorImpl.h"

namespace {

using lvtest::alignment::CacheDir;
using lvtest::alignment::Reference;

double IoU(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double inter = (a & b).area();
  const double uni = a.area() + b.area() - inter;
  return uni > 0.0 ? inter / uni : 0.0;
}

// The cache's network files read into memory once, by file number.
Lucernova::CompiledModelSource CacheModels() {
  auto files = std::make_shared<std::map<std::string, std::vector<char>>>();
  return [files](const char* number) {
    LVAI::EmbeddedModel model;
    auto it = files->find(number);
    if (it == files->end()) {
      std::ifstream in(CacheDir() + "/resources/model/" + number, std::ios::binary);
      if (!in) return model;
      it = files->emplace(number, std::vector<char>(std::istreambuf_iterator<char>(in), {})).first;
    }
    model.fileNumber = it->first.c_str();
    model.data = reinterpret_cast<const uint8_t*>(it->second.data());
    model.size = it->second.size();
    return model;
  };
}

constexpr const char* kPhotos[] = {"grace_hopper_512x512.jpg", "astronaut.png", "messi5.jpg"};

TEST(FaceDetectorImplRealModel, InitialisesOnTheCacheAndFindsEachFace) {
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  Lucernova::FaceDetectorImpl detector(LVAI::DetectorCreator(), CacheModels());
  // The default pipeline: the detector's own factory.
  detector.getScheduleConfig()
      .setResourcePath((CacheDir() + "/resources").c_str())
      .setEnableInnerFD(true)
      .setFaceLandmarkType(Lucernova::ALG_ACC_TYPE_17)
      .setEnableForehead(true)
      .setMinFaceRatio(0.025f)
      .setFAThreadNum(1);
  ASSERT_TRUE(detector.initialize());
  ASSERT_GT(std::size(kPhotos), 0u);
  for (const char* name : kPhotos) {
    SCOPED_TRACE(name);
    cv::Mat bgr;
    Reference ref;
    ASSERT_TRUE(lvtest::photo::Load(name, bgr, ref));
    Lucernova::Image image = Lucernova::Image::create_bgr(bgr.cols, bgr.rows, bgr.data, 1,
                                                          static_cast<int>(bgr.step));
    Lucernova::FaceFeatures faces;
    ASSERT_EQ(detector.detect(image, faces), 0);
    ASSERT_GT(faces.getFaceCount(), 0u);
    double best = 0.0;
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i < faces.getFaceCount(); ++i) {
      const Lucernova::Rect_<float> b = faces.getFaceBox(i);
      const double iou = IoU(cv::Rect2d(b.x, b.y, b.width, b.height), ref.box);
      std::printf("%s: face %zu box %.1f %.1f %.1f %.1f IoU %.3f\n", name, i, b.x, b.y, b.width,
                  b.height, iou);
      if (iou > best) {
        best = iou;
        bestIndex = i;
      }
    }
    EXPECT_GE(best, 0.5);
    const Lucernova::IVector<Lucernova::IPoint_<float>>* points =
        faces.getFaceLandmark2D(bestIndex);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->size(), 142u);
    for (std::size_t p = 0; p < points->size(); ++p) {
      EXPECT_GE((*points)[p].x, 0.0f) << p;
      EXPECT_LT((*points)[p].x, float(bgr.cols)) << p;
      EXPECT_GE((*points)[p].y, 0.0f) << p;
      EXPECT_LT((*points)[p].y, float(bgr.rows)) << p;
    }
  }
}

}  // namespace
