// The detection pipeline with the chained box detector (id 1: box network 1 and the key-point
// network) and the face alignment group (id 39, alignment networks 33 to 35) on the sample
// photos of the model cache: every face of the three face photos is found, its box (rebuilt
// from the 142 landmarks) overlapping dlib's box by at least 0.5.
// Needs LV_MODEL_MANIFEST (the cache) and dlib's reference boxes.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/pipelines/FaceDetectionSync.h"

namespace {

using lvtest::alignment::CacheDir;
using lvtest::alignment::Reference;

double IoU(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double inter = (a & b).area();
  const double uni = a.area() + b.area() - inter;
  return uni > 0.0 ? inter / uni : 0.0;
}

LVAI::ModelRegistry Registry(const std::vector<int>& ids) {
  LVAI::ModelRegistry registry;
  const std::string cache = CacheDir();
  for (int id : ids) {
    const std::string path = cache + "/resources/model/" + std::to_string(id);
    EXPECT_EQ(registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
  }
  return registry;
}

// Each face photo with the smallest-face ratio it needs.
struct FacePhoto {
  const char* name;
  float minFaceRatio;
};
constexpr FacePhoto kFaces[] = {
    {"grace_hopper_512x512.jpg", 0.2f}, {"astronaut.png", 0.1f}, {"messi5.jpg", 0.05f}};

TEST(DetectionRealModel, BoxAndAlignmentDetectorsFindEachFace) {
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  const LVAI::ModelRegistry registry = Registry({1, 17, 18, 33, 34, 35});
  ASSERT_GT(std::size(kFaces), 0u);
  for (const FacePhoto& p : kFaces) {
    SCOPED_TRACE(p.name);
    cv::Mat bgr;
    Reference ref;
    ASSERT_TRUE(lvtest::photo::Load(p.name, bgr, ref));

    LVAI::FaceDetectionSyncHandle handle;
    handle.initDetector(1, registry, true).initDetector(39, registry, true);
    ASSERT_TRUE(handle.isDetectorEnabled(1));
    ASSERT_TRUE(handle.isDetectorEnabled(39));
    LVAI::OptionsInternal& options = handle.options();
    options.lowPrecision = false;
    options.minFaceRatio = p.minFaceRatio;
    options.faceModelType = 34;
    options.landmarkDetectorId = 34;
    options.alignIterations = 2;
    ASSERT_EQ(handle.prepare(), 0);
    ASSERT_TRUE(handle.pipeline()->boxFromLandmarks());
    ASSERT_FALSE(handle.options().noBoxDetector);

    LVAI::FaceFeaturesInternal features;
    ASSERT_EQ(handle.detect(lvtest::photo::ToImage(bgr), features), 0);
    EXPECT_FLOAT_EQ(features.frameWidth, float(bgr.cols));
    EXPECT_FLOAT_EQ(features.frameHeight, float(bgr.rows));
    double best = 0.0;
    for (const LVAI::FaceInternal& face : features.faces) {
      const cv::Rect2d box(face.box[0], face.box[1], face.box[2], face.box[3]);
      const double iou = IoU(box, ref.box);
      best = std::max(best, iou);
      std::printf("%s: box %.1f %.1f %.1f %.1f confidence %.3f landmarks %d IoU %.3f\n", p.name,
                  box.x, box.y, box.width, box.height, face.confidence, int(face.landmarks.rows()),
                  iou);
      EXPECT_GE(face.confidence, options.faceConfidenceThreshold);
      EXPECT_EQ(face.landmarks.rows(), LVAI::kFacePointCount);
    }
    std::printf("%s: dlib box %.1f %.1f %.1f %.1f, %zu faces, best IoU %.3f\n", p.name,
                ref.box.x, ref.box.y, ref.box.width, ref.box.height, features.faces.size(), best);
    EXPECT_GE(best, 0.5);
  }
}

}  // namespace
