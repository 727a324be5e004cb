// The crop preparer followed by the cropped-face alignmentor against the one-stage face
// alignmentor on the real alignment networks of the model cache: from dlib's box on the
// sample photos, then one more pass from the points of the first. Needs LV_MODEL_MANIFEST
// (the cache) and dlib's reference boxes.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "alignment_reference.h"
#include "face/detectors/alignment/CroppedFaceAlignmentor.h"
#include "face/detectors/alignment/FaceCropPreparer.h"
#include "face/options/OptionsInternal.h"
#include "sample_photos.h"

namespace {

using namespace lvtest::alignment;
using lvtest::photo::ToImage;

float MaxDistance(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b) {
  if (a.rows() != 142 || b.rows() != 142 || a.cols() != 2 || b.cols() != 2) return 1e30f;
  float worst = 0.0f;
  for (Eigen::Index k = 0; k < a.rows(); ++k)
    worst = std::max(worst, std::hypot(a(k, 0) - b(k, 0), a(k, 1) - b(k, 1)));
  return worst;
}

TEST(CroppedAlignmentRealModel, TwoStagesEqualTheOneStageAlignmentorOnThePhotos) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  LVAI::ModelRegistry registry;
  for (int id = 33; id <= 37; ++id) {
    const std::string path = cache + "/resources/model/" + std::to_string(id);
    ASSERT_EQ(registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
  }
  LVAI::OptionsInternal options;
  options.lowPrecision = false;
  options.faceOverlapThreshold = 2.0f;
  // The one-stage alignment that keeps its crop samples the frame through the same 8-bit
  // crop as the preparer.
  LVAI::OptionsInternal keep = options;
  keep.keepFaceCrop = true;

  LVAI::FaceCropPreparer preparer(0);
  LVAI::CroppedFaceAlignmentor cropped(0);
  LVAI::FaceAlignmentor oneStage(0);
  ASSERT_EQ(preparer.init(options, registry), 0);
  ASSERT_EQ(cropped.init(options, registry), 0);
  ASSERT_EQ(oneStage.init(options, registry), 0);
  ASSERT_EQ(preparer.modelId(), oneStage.modelId());
  ASSERT_EQ(preparer.inputSize(), oneStage.inputSize());
  ASSERT_GT(cropped.concurrency(), 0u);

  const char* photos[] = {"grace_hopper_512x512.jpg", "astronaut.png"};
  ASSERT_GT(std::size(photos), 0u);
  for (const char* photo : photos) {
    SCOPED_TRACE(photo);
    Reference ref;
    cv::Mat bgr;
    ASSERT_TRUE(lvtest::photo::Load(photo, bgr, ref));
    const LVAI::Image frame = ToImage(bgr);

    const LVAI::FaceInternal start = lvtest::photo::FaceOfBox(ref.box);
    LVAI::FaceFeaturesInternal two, one, plain;
    two.faces.push_back(start);
    one.faces.push_back(start);
    plain.faces.push_back(start);
    for (const char* pass : {"from the box", "from the points"}) {
      SCOPED_TRACE(pass);
      preparer.detect(frame, two, options);
      cropped.detect(frame, two, options);
      oneStage.detect(frame, one, keep);
      oneStage.detect(frame, plain, options);
      ASSERT_EQ(two.faces.size(), 1u);
      ASSERT_EQ(one.faces.size(), 1u);
      ASSERT_EQ(plain.faces.size(), 1u);
      const float distance = MaxDistance(two.faces[0].landmarks, one.faces[0].landmarks);
      std::printf("%s, %s: two stages vs one stage %.6f px; vs one stage from the float crop "
                  "%.6f px\n",
                  photo, pass, distance,
                  MaxDistance(two.faces[0].landmarks, plain.faces[0].landmarks));
      EXPECT_LT(distance, 1e-3f);
      EXPECT_NEAR(two.faces[0].confidence, one.faces[0].confidence, 1e-4f);
    }
  }
}

}  // namespace
