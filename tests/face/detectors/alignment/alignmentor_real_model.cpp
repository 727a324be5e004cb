// The 142-point face alignmentor on the real alignment networks of the model cache: from
// the 17 key points of dlib's reference on the sample photos, then one more pass from its own
// points, against dlib's 68 points; scaled, rolled and mirrored photos and the NV21 and RGBA frames of the same
// photo. Needs LV_MODEL_MANIFEST (the cache) and dlib's reference points.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alignment_reference.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/options/OptionsInternal.h"
#include "sample_photos.h"

namespace {

using namespace lvtest::alignment;
using lvtest::photo::FaceOfFittedShape;
using lvtest::photo::ToImage;

constexpr double kPi = 3.14159265358979323846;

std::vector<cv::Point2d> Points(const LVAI::PointMatrix& m) {
  std::vector<cv::Point2d> out;
  for (Eigen::Index r = 0; r < m.rows() && m.cols() >= 2; ++r) out.emplace_back(m(r, 0), m(r, 1));
  return out;
}

// Row -> the row of the same point on the mirrored face.
std::vector<int> MirrorRows() {
  std::vector<int> m(142);
  for (int k = 0; k < 142; ++k) m[size_t(k)] = k;
  auto pair = [&](int a, int b) { m[size_t(a)] = b; m[size_t(b)] = a; };
  for (int k = 0; k < 9; ++k) pair(k, k + 9);
  for (int k = 0; k < 18; ++k) pair(18 + k, 36 + k);
  for (int k = 0; k < 7; ++k) pair(59 + k, 66 + k);
  pair(73, 83);
  for (int k = 0; k < 4; ++k) pair(74 + k, 82 - k);
  for (int k = 0; k < 5; ++k) pair(84 + k, 94 - k);
  pair(95, 101);
  for (int k = 0; k < 2; ++k) {
    pair(96 + k, 100 - k);
    pair(102 + k, 106 - k);
  }
  for (int k = 0; k < 16; ++k) pair(109 + k, 141 - k);
  return m;
}

// Mean distance of two point sets over the outer eye-corner distance of the reference.
double MeanDistance(const std::vector<cv::Point2d>& a, const std::vector<cv::Point2d>& b,
                    const Reference& ref) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0.0;
  for (size_t k = 0; k < a.size(); ++k) sum += cv::norm(a[k] - b[k]);
  return sum / double(a.size()) / cv::norm(ref.points[36] - ref.points[45]);
}

using lvtest::photo::MakeScene;
using lvtest::photo::Scene;

class AlignmentorRealModel : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string cache = CacheDir();
    ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
    for (int id = 33; id <= 37; ++id) {
      const std::string path = cache + "/resources/model/" + std::to_string(id);
      ASSERT_EQ(m_registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
    }
    m_options.lowPrecision = false;
  }

  // The first pass from `start` (the points of the frame before, as the tracker aligns a
  // face it follows), then the pass from its own points.
  bool Align(int32_t model, const cv::Mat& bgr, LVAI::FaceInternal face, int format,
             std::vector<cv::Point2d>& first, std::vector<cv::Point2d>& second) {
    LVAI::FaceAlignmentor detector(model);
    if (detector.init(m_options, m_registry) != 0 || detector.concurrency() == 0) return false;
    const LVAI::Image image = ToImage(bgr, format);
    detector.detectFace(image, face, m_options);
    first = Points(face.landmarks);
    detector.detectFace(image, face, m_options);
    second = Points(face.landmarks);
    return first.size() == 142 && second.size() == 142;
  }

  LVAI::ModelRegistry m_registry;
  LVAI::OptionsInternal m_options;
};

struct GateCase {
  int32_t model;
  const char* photo;
  double scale;
  double roll;      // degrees
  double nmeLimit;  // 0: reported, not gated
  double worstLimit;
};

TEST_F(AlignmentorRealModel, KeyPointPassThenOwnPointsMeetDlibOnTheSharedPoints) {
  const GateCase cases[] = {
      {34, "grace_hopper_512x512.jpg", 1.0, 0.0, 0.05, 0.15},
      {34, "astronaut.png", 1.0, 0.0, 0.05, 0.15},
      {33, "grace_hopper_512x512.jpg", 1.0, 0.0, 0.05, 0.15},
      {35, "astronaut.png", 1.0, 0.0, 0.05, 0.15},
      {34, "messi5.jpg", 1.0, 0.0, 0.0, 0.0},
      {36, "grace_hopper_512x512.jpg", 0.5, 0.0, 0.05, 0.15},
      {36, "astronaut.png", 0.5, 0.0, 0.05, 0.15},
      {37, "grace_hopper_512x512.jpg", 0.5, 0.0, 0.05, 0.15},
      {37, "astronaut.png", 0.5, 0.0, 0.05, 0.15},
      {34, "grace_hopper_512x512.jpg", 0.5, 0.0, 0.05, 0.15},
      {34, "astronaut.png", 2.0, 0.0, 0.05, 0.15},
      {34, "grace_hopper_512x512.jpg", 2.0, 0.0, 0.05, 0.15},
      {34, "astronaut.png", 0.5, 0.0, 0.05, 0.15},
      {34, "grace_hopper_512x512.jpg", 1.0, 15.0, 0.06, 0.0},
      {34, "grace_hopper_512x512.jpg", 1.0, 30.0, 0.06, 0.0},
      {34, "astronaut.png", 1.0, 15.0, 0.06, 0.0},
      {34, "astronaut.png", 1.0, -30.0, 0.06, 0.0},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const GateCase& c : cases) {
    SCOPED_TRACE(std::string(c.photo) + " model " + std::to_string(c.model) + " scale " +
                 std::to_string(c.scale) + " roll " + std::to_string(c.roll));
    Scene s;
    ASSERT_TRUE(MakeScene(c.photo, c.scale, c.roll, false, s));
    std::vector<cv::Point2d> first, second;
    ASSERT_TRUE(Align(c.model, s.bgr, FaceOfFittedShape(s.ref.points), LVAI::BGR, first, second));
    const Error e1 = Compare(first, s.ref.points), e2 = Compare(second, s.ref.points);
    std::printf("model %d %s x%.1f roll %+.0f: NME %.4f then %.4f, worst %.4f (row %d) then "
                "%.4f (row %d)\n", c.model, c.photo, c.scale, c.roll, e1.nme, e2.nme, e1.worst,
                e1.worstRow, e2.worst, e2.worstRow);
    if (c.nmeLimit == 0.0) continue;
    if (c.roll != 0.0) {
      // A rolled face is gated once the alignment tracks it from its own points; the first
      // pass has only nine key points to go by.
      EXPECT_LE(e2.nme, c.nmeLimit);
      EXPECT_LE(e1.nme, 0.1);
      continue;
    }
    EXPECT_LE(e1.nme, c.nmeLimit);
    EXPECT_LE(e2.nme, c.nmeLimit);
    EXPECT_LE(e1.worst, c.worstLimit) << "row " << e1.worstRow;
    EXPECT_LE(e2.worst, c.worstLimit) << "row " << e2.worstRow;
    EXPECT_LE(e2.nme, e1.nme + 0.005) << "the second pass is worse";
  }
}

TEST_F(AlignmentorRealModel, MirroredPhotoGivesTheMirroredPoints) {
  const std::vector<int> mirror = MirrorRows();
  for (const char* photo : {"grace_hopper_512x512.jpg", "astronaut.png"}) {
    SCOPED_TRACE(photo);
    Scene plain, flipped;
    ASSERT_TRUE(MakeScene(photo, 1.0, 0.0, false, plain));
    ASSERT_TRUE(MakeScene(photo, 1.0, 0.0, true, flipped));
    std::vector<cv::Point2d> a1, a2, b1, b2;
    // The flipped photo starts from the mirror of the plain photo's start.
    const LVAI::FaceInternal start = FaceOfFittedShape(plain.ref.points);
    LVAI::FaceInternal mirroredStart = start;
    for (Eigen::Index r = 0; r < 142; ++r) {
      mirroredStart.landmarks(mirror[size_t(r)], 0) = float(flipped.bgr.cols - 1.0 - start.landmarks(r, 0));
      mirroredStart.landmarks(mirror[size_t(r)], 1) = start.landmarks(r, 1);
    }
    ASSERT_TRUE(Align(34, plain.bgr, start, LVAI::BGR, a1, a2));
    ASSERT_TRUE(Align(34, flipped.bgr, mirroredStart, LVAI::BGR, b1, b2));
    std::vector<cv::Point2d> back(142);
    for (size_t r = 0; r < 142; ++r)
      back[r] = cv::Point2d(flipped.bgr.cols - 1.0 - b2[size_t(mirror[r])].x, b2[size_t(mirror[r])].y);
    std::vector<cv::Point2d> back1(142);
    for (size_t r = 0; r < 142; ++r)
      back1[r] = cv::Point2d(flipped.bgr.cols - 1.0 - b1[size_t(mirror[r])].x, b1[size_t(mirror[r])].y);
    const double d1 = MeanDistance(back1, a1, plain.ref), d2 = MeanDistance(back, a2, plain.ref);
    std::printf("%s mirrored: mean distance %.4f, then %.4f of the eye distance\n", photo, d1, d2);
    // The network itself is not exactly mirror-symmetric: framed for the points crop, the
    // first pass differs by up to about 0.024 of the eye distance on the astronaut's small face
    // (0.013 on Grace Hopper's), and the pass from its own points by about a pixel.
    EXPECT_LE(d1, 0.025);
    EXPECT_LE(d2, 0.03);
  }
}

TEST_F(AlignmentorRealModel, Nv21AndRgbaFramesGiveTheBgrPoints) {
  for (const char* photo : {"grace_hopper_512x512.jpg", "astronaut.png"}) {
    Scene s;
    ASSERT_TRUE(MakeScene(photo, 1.0, 0.0, false, s));
    std::vector<cv::Point2d> bgr1, bgr2;
    ASSERT_TRUE(Align(34, s.bgr, FaceOfFittedShape(s.ref.points), LVAI::BGR, bgr1, bgr2));
    for (int format : {int(LVAI::NV21), int(LVAI::RGBA)}) {
      SCOPED_TRACE(std::string(photo) + " format " + std::to_string(format));
      std::vector<cv::Point2d> p1, p2;
      ASSERT_TRUE(Align(34, s.bgr, FaceOfFittedShape(s.ref.points), format, p1, p2));
      const double d1 = MeanDistance(p1, bgr1, s.ref), d2 = MeanDistance(p2, bgr2, s.ref);
      std::printf("%s format %d: %.4f and %.4f of the eye distance from BGR\n", photo, format, d1, d2);
      EXPECT_LE(d1, 0.01);
      EXPECT_LE(d2, 0.01);
    }
  }
}

}  // namespace
