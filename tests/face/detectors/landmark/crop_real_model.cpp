// The crop key-point networks of the model cache (17, 18, 19 and the 5-point test variant of
// 18) on the sample photos, against dlib's 68 points on the points both sets name: first
// the networks alone on a crop of dlib's box with their margins, then the crop detectors from
// the box, upright and on rolled photos, and the masked detector on two faces side by side.
// Needs LV_MODEL_MANIFEST (the cache) and dlib's reference points.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "face/detectors/alignment/alignment_reference.h"
#include "face/detectors/alignment/sample_photos.h"
#include "face/detectors/landmark/CropLandmarkDetector.h"
#include "face/detectors/landmark/MaskedCropLandmarkDetector.h"
#include "face/geometry/BoxTransforms.h"
#include "face/net/Net.h"
#include "face/options/OptionsInternal.h"

namespace {

using namespace lvtest::alignment;
using lvtest::photo::ModelPath;
using lvtest::photo::ToImage;

constexpr double kPi = 3.14159265358979323846;
constexpr double kMargin18 = 3.0 / 34.0;
constexpr double kMargin19 = 0.125;

// The 142-point rows of the networks' points, in their output order.
const std::vector<int> kRows17 = {109, 117, 125, 133, 141, 0, 4, 13, 9, 18, 22, 40, 36, 54, 57, 73, 83};
const std::vector<int> kRows5 = {26, 44, 57, 73, 83};

// dlib's point of a 142-point row: the shared rows, and the eye centres (rows 26 and 44) as
// the mean of dlib's six points of that eye. False for a row dlib does not name.
bool DlibPoint(const std::vector<cv::Point2d>& dlib, int row, cv::Point2d& out) {
  if (row == 26 || row == 44) {
    const size_t first = row == 26 ? 36 : 42;
    out = cv::Point2d(0, 0);
    for (size_t k = first; k < first + 6; ++k) out += dlib[k] / 6.0;
    return true;
  }
  for (const auto& [shared, index] : kShared)
    if (shared == row) {
      out = dlib[size_t(index)];
      return true;
    }
  return false;
}

// Mean and largest distance over the outer eye-corner distance, on the rows dlib names.
Error CompareRows(const std::vector<cv::Point2d>& points, const std::vector<int>& rows,
                  const std::vector<cv::Point2d>& dlib) {
  Error e;
  if (points.size() != rows.size()) {
    e.nme = e.worst = 1e9;
    return e;
  }
  const double iod = cv::norm(dlib[36] - dlib[45]);
  int counted = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    cv::Point2d want;
    if (!DlibPoint(dlib, rows[k], want)) continue;
    const double d = cv::norm(points[k] - want) / iod;
    e.nme += d;
    ++counted;
    if (d > e.worst) {
      e.worst = d;
      e.worstRow = rows[k];
    }
  }
  e.nme = counted > 0 ? e.nme / counted : 1e9;
  return e;
}

// The angle of dlib's eye line (image-left eye centre to the other), radians.
double EyeLine(const std::vector<cv::Point2d>& dlib) {
  cv::Point2d a, b;
  DlibPoint(dlib, 26, a);
  DlibPoint(dlib, 44, b);
  return std::atan2(b.y - a.y, b.x - a.x);
}

std::vector<cv::Point2d> Points(const LVAI::PointMatrix& m) {
  std::vector<cv::Point2d> out;
  for (Eigen::Index r = 0; r < m.rows() && m.cols() >= 2; ++r) out.emplace_back(m(r, 0), m(r, 1));
  return out;
}

// A photo rolled by `degrees` about dlib's box centre, the reference moved with it.
bool LoadScene(const std::string& photo, double degrees, cv::Mat& bgr, Reference& ref) {
  if (!lvtest::photo::Load(photo, bgr, ref)) return false;
  if (degrees != 0.0) lvtest::photo::Roll(bgr, ref, degrees);
  return true;
}

// ---------------------------------------------------------------- the networks alone

// The square of dlib's box grown by the margin on every side, warped to S x S with pixel
// centres matched, as BGR planes (and a fourth plane of `boxPlane` over the box); the points
// (units of S) back in frame pixel indices.
std::vector<cv::Point2d> RunCrop(LVAI::Net& net, const cv::Mat& frame, const cv::Rect2d& box,
                                 double margin, int planes, float boxPlane) {
  const std::vector<int> shape = net.getInputShape(LVAI::kCropLandmarkInput);
  if (shape.size() != 4 || shape[1] != planes) return {};
  const int side = shape[2];
  const double boxSide = std::max(box.width, box.height);
  const double cropSide = boxSide * (1.0 + 2.0 * margin);
  const cv::Point2d origin(box.x + 0.5 * box.width - 0.5 * cropSide,
                           box.y + 0.5 * box.height - 0.5 * cropSide);
  const double s = side / cropSide;
  const cv::Matx23d m(s, 0, s * (0.5 - origin.x) - 0.5, 0, s, s * (0.5 - origin.y) - 0.5);
  cv::Mat crop;
  cv::warpAffine(frame, crop, m, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  LVAI::Tensor input({1, planes, side, side});
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        input.data[(c * side + y) * side + x] = crop.at<cv::Vec3b>(y, x)[c];
  if (planes == 4) {
    const double lo = margin / (1.0 + 2.0 * margin) * side, hi = side - lo;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        input.data[(3 * side + y) * side + x] =
            (x >= lo && x < hi && y >= lo && y < hi) ? boxPlane : 0.0f;
  }
  LVAI::Tensor points;
  net.setInput(LVAI::kCropLandmarkInput, &input).setOutput(LVAI::kCropLandmarkOutput, &points);
  net.forward(0, 0);
  std::vector<cv::Point2d> out;
  for (int k = 0; k + 1 < points.count; k += 2)
    out.emplace_back(points.data[k] / s * side + origin.x - 0.5,
                     points.data[k + 1] / s * side + origin.y - 0.5);
  return out;
}

struct GraphCase {
  int file;
  const char* photo;
};

class CropKeyPointGraphRealModel : public ::testing::TestWithParam<GraphCase> {};

TEST_P(CropKeyPointGraphRealModel, PointsOnTheMarginCropMeetDlib) {
  const GraphCase c = GetParam();
  ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
  cv::Mat frame;
  Reference ref;
  ASSERT_TRUE(LoadScene(c.photo, 0.0, frame, ref)) << c.photo;
  LVAI::NetConfig config;
  LVAI::Net net(ModelPath(c.file).c_str(), 1, config);
  ASSERT_TRUE(net.hasInterpreter()) << ModelPath(c.file);
  const bool masked = c.file == 19;
  const std::vector<int>& rows = c.file == 9018 ? kRows5 : kRows17;
  const std::vector<cv::Point2d> points =
      RunCrop(net, frame, ref.box, masked ? kMargin19 : kMargin18, masked ? 4 : 3, 255.0f);
  ASSERT_EQ(points.size(), rows.size());
  const Error e = CompareRows(points, rows, ref.points);
  std::printf("network %d %s: NME %.4f, worst %.4f at row %d\n", c.file, c.photo, e.nme, e.worst,
              e.worstRow);
  EXPECT_LE(e.nme, 0.05);
  EXPECT_LE(e.worst, 0.15) << "row " << e.worstRow;
  if (masked) {
    // The box plane is read with weight 0: an empty plane gives the same points.
    const std::vector<cv::Point2d> empty = RunCrop(net, frame, ref.box, kMargin19, 4, 0.0f);
    ASSERT_EQ(empty.size(), points.size());
    for (size_t k = 0; k < points.size(); ++k) EXPECT_LT(cv::norm(empty[k] - points[k]), 1e-3) << k;
  }
}

const GraphCase kGraphCases[] = {
    {17, "grace_hopper_512x512.jpg"},   {17, "astronaut.png"},
    {18, "grace_hopper_512x512.jpg"},   {18, "astronaut.png"},
    {19, "grace_hopper_512x512.jpg"},   {19, "astronaut.png"},
    {9018, "grace_hopper_512x512.jpg"}, {9018, "astronaut.png"},
};

TEST(CropKeyPointGraphRealModelCases, TableIsNotEmpty) { EXPECT_GT(std::size(kGraphCases), 0u); }

INSTANTIATE_TEST_SUITE_P(Photos, CropKeyPointGraphRealModel, ::testing::ValuesIn(kGraphCases),
                         [](const ::testing::TestParamInfo<GraphCase>& info) {
                           std::string name = std::string("n") + std::to_string(info.param.file) +
                                              "_" + info.param.photo;
                           return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------- the detectors

struct DetectorCase {
  int32_t id;    // registry id the file is opened under
  int file;      // file in the cache
  const char* photo;
  double roll;   // degrees the photo is rolled by
};

class CropDetectorRealModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CacheDir().empty()) << "LV_MODEL_MANIFEST is not set";
    m_options.lowPrecision = false;
  }

  LVAI::OptionsInternal m_options;
};

// From dlib's box with no roll; then from the same box with the roll the first pass gave, as
// a box tracker hands a face on (the points cleared); upright, once more from the box the
// points gave. The points meet dlib and the roll follows the eye line, upright and on photos
// rolled by 15 and 30 degrees.
TEST_F(CropDetectorRealModel, KeyPointsAndRollFromTheBoxMeetDlib) {
  const DetectorCase cases[] = {
      {18, 18, "grace_hopper_512x512.jpg", 0.0},    {18, 18, "astronaut.png", 0.0},
      {18, 18, "grace_hopper_512x512.jpg", 15.0},   {18, 18, "grace_hopper_512x512.jpg", 30.0},
      {18, 18, "astronaut.png", 15.0},              {18, 18, "astronaut.png", -30.0},
      {17, 17, "grace_hopper_512x512.jpg", 0.0},    {17, 17, "astronaut.png", 0.0},
      {17, 17, "grace_hopper_512x512.jpg", -15.0},  {17, 17, "astronaut.png", 30.0},
      {18, 9018, "grace_hopper_512x512.jpg", 0.0},  {18, 9018, "astronaut.png", 0.0},
      {18, 9018, "grace_hopper_512x512.jpg", 15.0}, {18, 9018, "astronaut.png", -30.0},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const DetectorCase& c : cases) {
    SCOPED_TRACE(std::string(c.photo) + " network " + std::to_string(c.file) + " as " +
                 std::to_string(c.id) + " roll " + std::to_string(c.roll));
    cv::Mat bgr;
    Reference ref;
    ASSERT_TRUE(LoadScene(c.photo, c.roll, bgr, ref));
    LVAI::ModelRegistry registry;
    const std::string path = ModelPath(c.file);
    ASSERT_EQ(registry.appendFilePath(c.id, path.c_str(), path.size()), 0) << path;
    LVAI::OptionsInternal options = m_options;
    // Model 17 takes the options' margins: those its network was made for. Model 18 keeps
    // its 3/34 whatever they say, so it runs with the options' own.
    if (c.id == 17)
      options.cropMargins = {float(kMargin18), float(kMargin18), float(kMargin18), float(kMargin18)};
    LVAI::CropLandmarkDetector detector;
    ASSERT_EQ(detector.init(options, registry), 0);
    ASSERT_EQ(detector.modelId(), c.id);
    ASSERT_GT(detector.concurrency(), 0u);
    const std::vector<int>& rows = detector.outputCount() == 10 ? kRows5 : kRows17;
    ASSERT_EQ(detector.outputCount(), int32_t(2 * rows.size()));

    const LVAI::Box4f dlibBox = {float(ref.box.x), float(ref.box.y), float(ref.box.width),
                                 float(ref.box.height)};
    LVAI::FaceInternal face;
    face.faceBox() = dlibBox;
    face.rollRadian() = 0.0f;
    const LVAI::Image frame = ToImage(bgr);
    const double eyeLine = EyeLine(ref.points);
    const int passes = c.roll == 0.0 && rows.size() == 17 ? 3 : 2;
    double rollError[3] = {0.0, 0.0, 0.0};
    Error e[3];
    std::string line;
    for (int pass = 0; pass < passes; ++pass) {
      if (pass == 1) face.faceBox() = dlibBox;
      face.landmarks.resize(0, 2);
      detector.detectFace(frame, face, options);
      ASSERT_EQ(face.landmarks.rows(), Eigen::Index(rows.size()));
      EXPECT_EQ(face.landmarkAccuracyType(), c.id);
      e[pass] = CompareRows(Points(face.landmarks), rows, ref.points);
      rollError[pass] = std::abs(std::remainder(face.rollRadian() - eyeLine, 2.0 * kPi)) * 180.0 / kPi;
      char text[128];
      std::snprintf(text, sizeof text, "; NME %.4f, worst %.4f (row %d), roll off by %.2f deg",
                    e[pass].nme, e[pass].worst, e[pass].worstRow, rollError[pass]);
      line += text;
    }
    std::printf("%s network %d roll %+.0f%s\n", c.photo, c.file, c.roll, line.c_str());
    for (int pass = 0; pass < passes; ++pass) {
      // The first pass of a photo rolled by 30 degrees only has an upright crop to go by.
      if (pass == 0 && std::abs(c.roll) > 15.0) continue;
      EXPECT_LE(rollError[pass], 3.0) << "pass " << pass;
      if (c.roll == 0.0) {
        EXPECT_LE(e[pass].nme, 0.05) << "pass " << pass;
        EXPECT_LE(e[pass].worst, 0.15) << "pass " << pass << ", row " << e[pass].worstRow;
      } else if (pass == 1) {
        // The crop of a turned box spans the bounds of its turned corners, so the network
        // sees the rolled face smaller than the upright one: the points are only held to
        // their face here.
        EXPECT_LE(e[pass].nme, 0.1) << "pass " << pass;
      }
    }
  }
}

// Two copies of a photo side by side, near enough that each face reaches into the other's
// crop: the masked detector blanks the other face's outline in the crop, marks its own box in
// the fourth plane, and each face's points stay on that face.
TEST_F(CropDetectorRealModel, MaskedDetectorBlanksTheNeighbourAndKeepsEachFace) {
  cv::Mat photo;
  Reference ref;
  ASSERT_TRUE(LoadScene("grace_hopper_512x512.jpg", 0.0, photo, ref));
  // Columns from just inside the left contour to just past the right one, the second copy
  // laid over the first's right edge.
  const int x0 = 168, width = 198;
  const int shift = 180;
  ASSERT_GT(ref.points[0].x, x0);
  ASSERT_LT(ref.points[16].x, x0 + width);
  cv::Mat scene(photo.rows, shift + width, photo.type());
  photo.colRange(x0, x0 + width).copyTo(scene.colRange(0, width));
  photo.colRange(x0, x0 + width).copyTo(scene.colRange(shift, shift + width));
  std::vector<cv::Point2d> dlib[2];
  for (int k = 0; k < 2; ++k)
    for (const cv::Point2d& p : ref.points) dlib[k].push_back(p + cv::Point2d(k * shift - x0, 0));

  LVAI::ModelRegistry registry;
  const std::string path = ModelPath(19);
  ASSERT_EQ(registry.appendFilePath(19, path.c_str(), path.size()), 0) << path;
  LVAI::MaskedCropLandmarkDetector detector;
  ASSERT_EQ(detector.init(m_options, registry), 0);
  ASSERT_EQ(detector.modelId(), 19);
  ASSERT_GT(detector.concurrency(), 0u);
  const int side = detector.inputSize();
  ASSERT_GT(side, 0);

  const LVAI::Image frame = ToImage(scene);
  LVAI::FaceFeaturesInternal features;
  for (int k = 0; k < 2; ++k) {
    LVAI::FaceInternal face;
    face.faceBox() = {float(ref.box.x - x0 + k * shift), float(ref.box.y), float(ref.box.width),
                      float(ref.box.height)};
    face.rollRadian() = 0.0f;
    // Each face alone first, with nothing to blank; then the list, each blanking the other.
    detector.detectFace(frame, face, m_options);
    ASSERT_EQ(face.landmarks.rows(), 17);
    features.faces.push_back(face);
  }
  detector.detect(frame, features, m_options);
  ASSERT_EQ(features.faces.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("face " + std::to_string(k));
    const LVAI::FaceInternal& face = features.faces[size_t(k)];
    ASSERT_EQ(face.landmarks.rows(), 17);
    EXPECT_EQ(face.landmarkAccuracyType(), 19);
    const std::vector<cv::Point2d> points = Points(face.landmarks);
    const Error e = CompareRows(points, kRows17, dlib[k]);
    std::printf("face %d beside the other: NME %.4f, worst %.4f (row %d)\n", k, e.nme, e.worst,
                e.worstRow);
    EXPECT_LE(e.nme, 0.05);
    EXPECT_LE(e.worst, 0.15) << "row " << e.worstRow;
    // Every point within its own face's box grown by a tenth of its side.
    const cv::Rect2d own(ref.box.x - x0 + k * shift - 0.1 * ref.box.width,
                         ref.box.y - 0.1 * ref.box.height, 1.2 * ref.box.width,
                         1.2 * ref.box.height);
    for (const cv::Point2d& p : points) EXPECT_TRUE(own.contains(p)) << p;
  }

  // The crop of face 0 as the network saw it: the frame pixel of each crop pixel, through the
  // crop matrix of its box (roll 0, margins 1/8) with pixel centres matched.
  features.faces[0].rollRadian() = 0.0f;
  detector.detectAt(frame, features, 0, m_options);
  const LVAI::CropLandmarkWorker* worker = detector.worker(0);
  ASSERT_NE(worker, nullptr);
  ASSERT_EQ(worker->inputTensor.count, 4 * side * side);
  const LVAI::Box4f& box = features.faces[0].faceBox();
  const LVAI::Affine6f a = LVAI::BoxToCropAffine(side, side, box[0], box[1], box[2], box[3], 0.0f,
                                                 0.125f, 0.125f, 0.125f, 0.125f);
  cv::Matx23d toCrop(a[0], a[1], a[2] + 0.5 * (a[0] + a[1]) - 0.5, a[3], a[4],
                     a[5] + 0.5 * (a[3] + a[4]) - 0.5);
  cv::Matx23d toFrame;
  cv::invertAffineTransform(toCrop, toFrame);
  auto outline = [&](int k) {
    std::vector<cv::Point2f> poly;
    for (int r : {0, 1, 2, 3, 8, 7, 6, 5})
      poly.emplace_back(features.faces[size_t(k)].landmarks(r, 0), features.faces[size_t(k)].landmarks(r, 1));
    return poly;
  };
  const std::vector<cv::Point2f> own = outline(0), other = outline(1);
  const float* planes = worker->inputTensor.data;
  const int plane = side * side;
  int blanked = 0, inside = 0, lit = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const cv::Point2f p(float(toFrame(0, 0) * x + toFrame(0, 1) * y + toFrame(0, 2)),
                          float(toFrame(1, 0) * x + toFrame(1, 1) * y + toFrame(1, 2)));
      const float colour = planes[y * side + x] + planes[plane + y * side + x] +
                           planes[2 * plane + y * side + x];
      // Two pixels clear of either outline, so rounding at the edges does not count.
      if (cv::pointPolygonTest(other, p, true) > 2.0 && cv::pointPolygonTest(own, p, true) < -2.0) {
        ++blanked;
        EXPECT_EQ(colour, 0.0f) << "crop pixel " << x << ", " << y;
      }
      if (cv::pointPolygonTest(own, p, true) > 2.0) {
        ++inside;
        if (colour > 0.0f) ++lit;
      }
    }
  std::printf("face 0's crop: %d pixels of the other face blanked, %d of %d of its own lit\n",
              blanked, lit, inside);
  EXPECT_GT(blanked, 200) << "the other face does not reach into the crop";
  EXPECT_GT(lit, inside * 99 / 100);
  // The box plane: 255 over the own box (the crop's middle), 0 in the margin.
  const float* mask = planes + 3 * plane;
  EXPECT_EQ(mask[(side / 2) * side + side / 2], 255.0f);
  EXPECT_EQ(mask[2 * side + 2], 0.0f);
  EXPECT_EQ(mask[(side - 3) * side + side - 3], 0.0f);
}

}  // namespace
