// The mouth refiners on the cache's template-echo networks 65 and 70, after the 142-point
// alignment on network 34 from dlib's box on the sample photos. There is no trained mouth
// network: the echoed template, put back through the crop, gives the mouth template fitted to
// the alignment's lips, which is what both refiners must write (checked against that fit
// worked out here). The face alignment group gives the mouth mask, and with the mouth or the
// eye refiner switched off leaves the lip or eye rows exactly as the alignment left them.
// Needs LV_MODEL_MANIFEST (the cache) and dlib's reference points.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "detectors/alignment/alignment_reference.h"
#include "face/detectors/refine/FaceAlignmentGroup.h"
#include "face/detectors/refine/MouthNpuDetector.h"
#include "face/options/OptionsInternal.h"
#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using namespace lvtest::alignment;

constexpr const char* kPhotos[] = {"grace_hopper_512x512.jpg", "astronaut.png"};
constexpr int kFirstLipRow = 73, kLastLipRow = 106;
constexpr int kFirstEyeRow = 18, kLastEyeRow = 53;

LVAI::Image ToImage(const cv::Mat& bgr) {
  LVAI::Image image(bgr.cols, bgr.rows, LVAI::BGR, 1);
  for (int y = 0; y < bgr.rows; ++y)
    std::memcpy(image.plane0 + static_cast<int64_t>(y) * image.stride0, bgr.ptr(y),
                static_cast<size_t>(bgr.cols) * 3);
  return image;
}

// The largest distance between rows first..last of two point sets.
double WorstRowDistance(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b, int first,
                        int last) {
  double worst = 0.0;
  for (int r = first; r <= last; ++r)
    worst = std::max(worst, double(std::hypot(a(r, 0) - b(r, 0), a(r, 1) - b(r, 1))));
  return worst;
}

// The template's points put back into the frame through the least-squares similarity that
// takes rows[k] of the landmarks onto template row k: the rows a template echo writes.
LVAI::PointMatrix TemplateFit(const LVAI::PointMatrix& landmarks, const int32_t* rows,
                              const LVAI::PointMatrix& templ) {
  const int n = int(templ.rows());
  double mx = 0, my = 0, tx = 0, ty = 0;
  for (int k = 0; k < n; ++k) {
    mx += landmarks(rows[k], 0) / n;
    my += landmarks(rows[k], 1) / n;
    tx += templ(k, 0) / n;
    ty += templ(k, 1) / n;
  }
  // Forward: t = [a -b; b a] (p - mean) + template mean.
  double sxx = 0, sab = 0, sba = 0;
  for (int k = 0; k < n; ++k) {
    const double px = landmarks(rows[k], 0) - mx, py = landmarks(rows[k], 1) - my;
    const double qx = templ(k, 0) - tx, qy = templ(k, 1) - ty;
    sxx += px * px + py * py;
    sab += px * qx + py * qy;
    sba += px * qy - py * qx;
  }
  const double a = sab / sxx, b = sba / sxx, d = a * a + b * b;
  LVAI::PointMatrix out(n, 2);
  for (int k = 0; k < n; ++k) {
    const double qx = templ(k, 0) - tx, qy = templ(k, 1) - ty;
    out(k, 0) = float((a * qx + b * qy) / d + mx);
    out(k, 1) = float((-b * qx + a * qy) / d + my);
  }
  return out;
}

double WorstFitDistance(const LVAI::PointMatrix& landmarks, const int32_t* rows,
                        const LVAI::PointMatrix& fit) {
  double worst = 0.0;
  for (Eigen::Index k = 0; k < fit.rows(); ++k)
    worst = std::max(worst, double(std::hypot(landmarks(rows[k], 0) - fit(k, 0),
                                              landmarks(rows[k], 1) - fit(k, 1))));
  return worst;
}

bool RowsEqual(const LVAI::PointMatrix& a, const LVAI::PointMatrix& b, int first, int last) {
  for (int r = first; r <= last; ++r)
    if (a(r, 0) != b(r, 0) || a(r, 1) != b(r, 1)) return false;
  return true;
}

class MouthRealModel : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string cache = CacheDir();
    ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
    for (int id : {34, 65, 66, 70}) {
      const std::string path = cache + "/resources/model/" + std::to_string(id);
      ASSERT_EQ(m_registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
    }
    m_options.lowPrecision = false;
    m_options.faceModelType = 34;
    m_options.alignIterations = 2;
    m_options.workerCount = 1;
    m_options.enableMouthRefine = true;
    m_options.enableMouthMask = true;
    m_options.enableEyeRefine = true;
    m_options.enableForehead = false;
  }

  bool Load(const std::string& photo, cv::Mat& bgr, Reference& ref) {
    if (!LoadReference(photo.substr(0, photo.find('.')), ref)) return false;
    bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + photo, cv::IMREAD_COLOR);
    return !bgr.empty();
  }

  // dlib's box of the photo, aligned and refined by the group under `options`.
  static LVAI::FaceInternal Run(LVAI::FaceAlignmentGroup& group, const LVAI::Image& image,
                                const Reference& ref, const LVAI::OptionsInternal& options) {
    LVAI::FaceFeaturesInternal features;
    LVAI::FaceInternal face;
    face.faceBox() = {float(ref.box.x), float(ref.box.y), float(ref.box.width),
                      float(ref.box.height)};
    face.processFlags() = 1;
    features.faces.push_back(face);
    group.detect(image, features, options);
    return features.faces.empty() ? LVAI::FaceInternal() : features.faces.front();
  }

  LVAI::ModelRegistry m_registry;
  LVAI::OptionsInternal m_options;
};

TEST_F(MouthRealModel, GroupWritesTheTemplateFitGivesTheMaskAndHonoursTheSwitches) {
  LVAI::FaceAlignmentGroup group;
  ASSERT_EQ(group.init(m_options, m_registry), 0);
  ASSERT_NE(group.mouthRefiner(), nullptr);
  ASSERT_NE(group.eyeRefiner(), nullptr);
  ASSERT_EQ(group.mouthRefiner()->inputSize(), 64);

  LVAI::OptionsInternal alignOnly = m_options;
  alignOnly.enableMouthRefine = false;
  alignOnly.enableMouthMask = false;
  alignOnly.enableEyeRefine = false;
  LVAI::OptionsInternal noMouth = m_options;
  noMouth.enableMouthRefine = false;
  noMouth.enableMouthMask = false;
  LVAI::OptionsInternal noEyes = m_options;
  noEyes.enableEyeRefine = false;
  // Groups made without the one refiner or the other.
  LVAI::FaceAlignmentGroup withoutMouth, withoutEyes;
  ASSERT_EQ(withoutMouth.init(noMouth, m_registry), 0);
  ASSERT_EQ(withoutMouth.mouthRefiner(), nullptr);
  ASSERT_EQ(withoutEyes.init(noEyes, m_registry), 0);
  ASSERT_EQ(withoutEyes.eyeRefiner(), nullptr);

  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    ASSERT_TRUE(Load(photo, bgr, ref));
    const LVAI::Image image = ToImage(bgr);

    const LVAI::FaceInternal aligned = Run(group, image, ref, alignOnly);
    ASSERT_EQ(aligned.landmarks.rows(), 142);
    EXPECT_TRUE(aligned.mouthMask.empty());

    // Everything on: the lip anchors are the template fitted to the alignment's, with a mask.
    const LVAI::FaceInternal all = Run(group, image, ref, m_options);
    ASSERT_EQ(all.landmarks.rows(), 142);
    const LVAI::PointMatrix fit = TemplateFit(aligned.landmarks, LVAI::kMouthAnchorRows.data(),
                                              group.mouthRefiner()->mouthTemplate());
    const double error = WorstFitDistance(all.landmarks, LVAI::kMouthAnchorRows.data(), fit);
    const double moved = WorstRowDistance(all.landmarks, aligned.landmarks, kFirstLipRow, kLastLipRow);
    std::printf("%s: lip anchors within %.3f px of the template fit; lip rows moved up to %.3f px "
                "from the alignment's\n", photo, error, moved);
    // Rounding only: a half-pixel slip in the crop or back through it moves them by more.
    EXPECT_LE(error, 0.05);
    EXPECT_TRUE(RowsEqual(all.landmarks, aligned.landmarks, 0, kFirstEyeRow - 1));
    EXPECT_TRUE(RowsEqual(all.landmarks, aligned.landmarks, kLastEyeRow + 1, kFirstLipRow - 1));
    EXPECT_TRUE(RowsEqual(all.landmarks, aligned.landmarks, kLastLipRow + 1, 141));
    ASSERT_FALSE(all.mouthMask.empty());
    EXPECT_EQ(all.mouthMask.width, 64);
    EXPECT_EQ(all.mouthMask.height, 64);
    EXPECT_EQ(all.mouthMask.format, LVAI::GRAY);
    EXPECT_EQ(all.mouthMask.plane0[0], 127);
    EXPECT_EQ(all.mouthMask.plane0[64 * 32 + 32], 127);
    EXPECT_FALSE(RowsEqual(all.landmarks, aligned.landmarks, kFirstEyeRow, kLastEyeRow))
        << "the eye refiner did not run";

    // The mouth off: the lip rows exactly the alignment's, no mask, the eyes still refined.
    const LVAI::FaceInternal mouthOff = Run(group, image, ref, noMouth);
    ASSERT_EQ(mouthOff.landmarks.rows(), 142);
    EXPECT_TRUE(RowsEqual(mouthOff.landmarks, aligned.landmarks, kFirstLipRow, kLastLipRow));
    EXPECT_TRUE(mouthOff.mouthMask.empty());
    EXPECT_TRUE(RowsEqual(mouthOff.landmarks, all.landmarks, kFirstEyeRow, kLastEyeRow));
    const LVAI::FaceInternal noMouthGroup = Run(withoutMouth, image, ref, m_options);
    ASSERT_EQ(noMouthGroup.landmarks.rows(), 142);
    EXPECT_TRUE(RowsEqual(noMouthGroup.landmarks, aligned.landmarks, kFirstLipRow, kLastLipRow));
    EXPECT_TRUE(noMouthGroup.mouthMask.empty());

    // The eyes off: the eye rows exactly the alignment's, the mouth still refined.
    const LVAI::FaceInternal eyesOff = Run(group, image, ref, noEyes);
    ASSERT_EQ(eyesOff.landmarks.rows(), 142);
    EXPECT_TRUE(RowsEqual(eyesOff.landmarks, aligned.landmarks, kFirstEyeRow, kLastEyeRow));
    EXPECT_TRUE(RowsEqual(eyesOff.landmarks, all.landmarks, kFirstLipRow, kLastLipRow));
    EXPECT_FALSE(eyesOff.mouthMask.empty());
    const LVAI::FaceInternal noEyeGroup = Run(withoutEyes, image, ref, m_options);
    ASSERT_EQ(noEyeGroup.landmarks.rows(), 142);
    EXPECT_TRUE(RowsEqual(noEyeGroup.landmarks, aligned.landmarks, kFirstEyeRow, kLastEyeRow));
    EXPECT_TRUE(RowsEqual(noEyeGroup.landmarks, all.landmarks, kFirstLipRow, kLastLipRow));
  }
}

TEST_F(MouthRealModel, AcceleratorMouthOnTheEngineWritesTheCpuRefinersLips) {
  LV_RUN_IN_FRESH_PROCESS(true);
  LVAI::OptionsInternal options = m_options;
  options.acceleratorWorkerCount = 1;
  LVAI::FaceAlignmentGroup align;
  LVAI::OptionsInternal alignOnly = m_options;
  alignOnly.enableMouthRefine = false;
  alignOnly.enableMouthMask = false;
  alignOnly.enableEyeRefine = false;
  ASSERT_EQ(align.init(alignOnly, m_registry), 0);
  LVAI::FaceAlignmentGroup cpu;
  ASSERT_EQ(cpu.init(m_options, m_registry), 0);
  LVAI::OptionsInternal mouthOnly = m_options;
  mouthOnly.enableEyeRefine = false;
  LVAI::MouthNpuDetector mouth;
  ASSERT_EQ(mouth.init(options, m_registry), 0);
  ASSERT_NE(mouth.frontObject(0), nullptr) << "no TFLite engine on the test runtime";
  ASSERT_EQ(mouth.inputSize(), 64);
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    ASSERT_TRUE(Load(photo, bgr, ref));
    const LVAI::Image image = ToImage(bgr);
    const LVAI::FaceInternal aligned = Run(align, image, ref, alignOnly);
    ASSERT_EQ(aligned.landmarks.rows(), 142);
    LVAI::FaceInternal face = aligned;
    mouth.detectFace(image, face, options);
    ASSERT_EQ(face.landmarks.rows(), 142);
    const std::array<int32_t, LVAI::MouthNpuDetector::kMouthPointCount>& rows =
        LVAI::MouthNpuDetector::MouthRows();
    for (const int32_t r : rows) ASSERT_GE(r, 0);
    const LVAI::PointMatrix fit = TemplateFit(aligned.landmarks, rows.data(), mouth.pixelTemplate());
    const double error = WorstFitDistance(face.landmarks, rows.data(), fit);
    const LVAI::FaceInternal refined = Run(cpu, image, ref, mouthOnly);
    ASSERT_EQ(refined.landmarks.rows(), 142);
    const double apart = WorstRowDistance(face.landmarks, refined.landmarks, kFirstLipRow, kLastLipRow);
    std::printf("%s: accelerator lips within %.3f px of the template fit, %.3f px of the CPU "
                "refiner's\n", photo, error, apart);
    EXPECT_LE(error, 0.05);
    EXPECT_LE(apart, 0.05);
    // Only lip rows move.
    EXPECT_TRUE(RowsEqual(face.landmarks, aligned.landmarks, 0, kFirstLipRow - 1));
    EXPECT_TRUE(RowsEqual(face.landmarks, aligned.landmarks, kLastLipRow + 1, 141));
    ASSERT_FALSE(face.mouthMask.empty());
    EXPECT_EQ(face.mouthMask.width, 64);
    EXPECT_EQ(face.mouthMask.plane0[0], 127);
  }
}

}  // namespace
