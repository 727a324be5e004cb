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
using lvtest::photo::CacheRegistry;
using lvtest::photo::FacePhoto;
using lvtest::photo::IoU;
using lvtest::photo::kFacePhotos;

TEST(DetectionRealModel, BoxAndAlignmentDetectorsFindEachFace) {
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  const LVAI::ModelRegistry registry = CacheRegistry({1, 17, 18, 33, 34, 35});
  ASSERT_GT(std::size(kFacePhotos), 0u);
  for (const FacePhoto& p : kFacePhotos) {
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
