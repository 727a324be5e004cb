// The eye refiner and the forehead detector on the cache's networks 66 and 68, after the
// 142-point alignmentor on network 34 from dlib's key points on the sample photos: the refined eye
// rows against dlib's eye points and against the mirrored photo, the pupils inside their
// eyes, the forehead points above the brows with the outer arc above the inner. Needs
// LV_MODEL_MANIFEST (the cache) and dlib's reference points.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "detectors/alignment/alignment_reference.h"
#include "detectors/alignment/sample_photos.h"
#include "face/detectors/alignment/FaceAlignmentor.h"
#include "face/detectors/landmark/AccelLandmarkDetector.h"
#include "face/detectors/landmark/LandmarkRefineDetector.h"
#include "face/detectors/refine/AccelForeheadDetector.h"
#include "face/detectors/refine/EyeAlignmentor.h"
#include "face/detectors/refine/EyeNpuDetector.h"
#include "face/geometry/LandmarkConversion.h"
#include "face/detectors/refine/ForeheadAlignmentor.h"
#include "face/options/OptionsInternal.h"
#include "lvnet/neuropilot/TFLiteTestSupport.h"

namespace {

using namespace lvtest::alignment;

constexpr const char* kPhotos[] = {"grace_hopper_512x512.jpg", "astronaut.png"};
// How far the accelerator forehead network's temple points may lie from the alignment's
// contour ends, over the outer eye-corner distance. The face mesh places them differently on
// the two crops: up to about 0.06 on Grace Hopper's face, 0.03 on the astronaut's.
constexpr double kTempleTolerance = 0.065;

LVAI::Image ToImage(const cv::Mat& bgr) {
  LVAI::Image image(bgr.cols, bgr.rows, LVAI::BGR, 1);
  for (int y = 0; y < bgr.rows; ++y)
    std::memcpy(image.plane0 + static_cast<int64_t>(y) * image.stride0, bgr.ptr(y),
                static_cast<size_t>(bgr.cols) * 3);
  return image;
}

cv::Point2d Row(const LVAI::PointMatrix& m, int r) { return {m(r, 0), m(r, 1)}; }

double DistanceToClosedLine(const cv::Point2d& p, const std::vector<cv::Point2d>& line) {
  double best = 1e18;
  for (size_t k = 0; k < line.size(); ++k) {
    const cv::Point2d a = line[k], b = line[(k + 1) % line.size()];
    const cv::Point2d ab = b - a;
    const double t = std::clamp((p - a).dot(ab) / std::max(ab.dot(ab), 1e-12), 0.0, 1.0);
    best = std::min(best, cv::norm(a + t * ab - p));
  }
  return best;
}

std::vector<cv::Point2d> EyeContour(const LVAI::PointMatrix& m, int first) {
  std::vector<cv::Point2d> out;
  for (int r = first; r < first + 8; ++r) out.push_back(Row(m, r));
  return out;
}

// dlib's 12 eye points over the outer eye-corner distance: the corners to rows 18, 22, 40
// and 36, the lid points to the eye contour (rows 18-25, 36-43) as a closed line.
double EyeError(const LVAI::PointMatrix& m, const std::vector<cv::Point2d>& dlib) {
  const double iod = cv::norm(dlib[36] - dlib[45]);
  const auto first = EyeContour(m, 18), second = EyeContour(m, 36);
  double sum = cv::norm(Row(m, 18) - dlib[36]) + cv::norm(Row(m, 22) - dlib[39]) +
               cv::norm(Row(m, 40) - dlib[42]) + cv::norm(Row(m, 36) - dlib[45]);
  for (int i : {37, 38, 40, 41}) sum += DistanceToClosedLine(dlib[size_t(i)], first);
  for (int i : {43, 44, 46, 47}) sum += DistanceToClosedLine(dlib[size_t(i)], second);
  return sum / 12.0 / iod;
}

bool Inside(const cv::Point2d& p, const std::vector<cv::Point2d>& polygon) {
  bool inside = false;
  for (size_t k = 0; k < polygon.size(); ++k) {
    const cv::Point2d a = polygon[k], b = polygon[(k + 1) % polygon.size()];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
      inside = !inside;
  }
  return inside;
}

double Interpolate(const std::vector<cv::Point2d>& line, double x) {
  for (size_t k = 0; k + 1 < line.size(); ++k) {
    if (x >= line[k].x && x <= line[k + 1].x) {
      const double t = (x - line[k].x) / std::max(line[k + 1].x - line[k].x, 1e-12);
      return line[k].y + t * (line[k + 1].y - line[k].y);
    }
  }
  return x < line.front().x ? line.front().y : line.back().y;
}

// A picture for review in the build directory: the photo about the points, enlarged, each
// set of points in its colour.
void WriteOverlay(const std::string& name, const cv::Mat& bgr,
                  const std::vector<std::pair<std::vector<cv::Point2d>, cv::Scalar>>& sets) {
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  for (const auto& set : sets)
    for (const auto& p : set.first) {
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  if (x0 > x1) return;
  const double pad = 0.15 * std::max(x1 - x0, y1 - y0) + 4.0;
  cv::Rect area(cv::Point(int(x0 - pad), int(y0 - pad)), cv::Point(int(x1 + pad), int(y1 + pad)));
  area &= cv::Rect(0, 0, bgr.cols, bgr.rows);
  if (area.empty()) return;
  const double scale = std::max(1.0, 768.0 / std::max(area.width, area.height));
  cv::Mat out;
  cv::resize(bgr(area), out, cv::Size(), scale, scale, cv::INTER_CUBIC);
  for (const auto& set : sets)
    for (const auto& p : set.first)
      cv::circle(out, cv::Point(int((p.x - area.x) * scale), int((p.y - area.y) * scale)), 3,
                 set.second, -1, cv::LINE_AA);
  const std::string dir = std::string(LV_TESTLIB_DIR) + "/../refine_overlays";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  cv::imwrite(dir + "/" + name, out);
}

std::vector<cv::Point2d> Rows(const LVAI::PointMatrix& m, int from, int to) {
  std::vector<cv::Point2d> out;
  for (int r = from; r <= to; ++r)
    if (r < m.rows()) out.push_back(Row(m, r));
  return out;
}

class RefinersRealModel : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string cache = CacheDir();
    ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
    for (int id : {17, 34, 66, 68, 71, 72}) {
      const std::string path = cache + "/resources/model/" + std::to_string(id);
      ASSERT_EQ(m_registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
    }
    m_options.lowPrecision = false;
    ASSERT_EQ(m_eyes.init(m_options, m_registry), 0);
    ASSERT_GT(m_eyes.concurrency(), 0u);
    ASSERT_EQ(m_eyes.inputSize(), 64);
    ASSERT_EQ(m_forehead.init(m_options, m_registry), 0);
    ASSERT_GT(m_forehead.concurrency(), 0u);
  }

  // The photo (mirrored on request) aligned by network 34 as the tracker starts a face: the
  // crop key-point network's 17 points from dlib's box, then the alignment from them and once
  // more from its own points.
  bool Align(const std::string& photo, bool mirror, cv::Mat& bgr, Reference& ref,
             LVAI::FaceInternal& face) {
    if (!LoadReference(photo.substr(0, photo.find('.')), ref)) return false;
    bgr = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + photo, cv::IMREAD_COLOR);
    if (bgr.empty()) return false;
    if (mirror) {
      cv::flip(bgr, bgr, 1);
      ref.box.x = bgr.cols - ref.box.x - ref.box.width;
    }
    LVAI::FaceAlignmentor alignment(34);
    if (alignment.init(m_options, m_registry) != 0) return false;
    const LVAI::Image image = ToImage(bgr);
    if (!lvtest::photo::FaceOfKeyPoints(image, ref.box, m_registry, m_options, face)) return false;
    alignment.detectFace(image, face, m_options);
    alignment.detectFace(image, face, m_options);
    return face.landmarks.rows() == 142;
  }

  LVAI::ModelRegistry m_registry;
  LVAI::OptionsInternal m_options;
  LVAI::EyeAlignmentor m_eyes;
  LVAI::ForeheadAlignmentor m_forehead;
};

TEST_F(RefinersRealModel, EyeRowsMeetDlibNoWorseThanTheAlignmentAndMirrorTheFlippedPhoto) {
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr, flippedBgr;
    Reference ref, flippedRef;
    LVAI::FaceInternal face, flipped;
    ASSERT_TRUE(Align(photo, false, bgr, ref, face));
    ASSERT_TRUE(Align(photo, true, flippedBgr, flippedRef, flipped));
    const LVAI::PointMatrix aligned = face.landmarks;
    m_eyes.detectFace(ToImage(bgr), face, m_options);
    m_eyes.detectFace(ToImage(flippedBgr), flipped, m_options);

    const double before = EyeError(aligned, ref.points), after = EyeError(face.landmarks, ref.points);
    std::printf("%s: eye NME alignment %.4f, eye refiner %.4f\n", photo, before, after);
    EXPECT_LE(after, before + 0.005);
    // Only the eye rows change, and rows 26 and 44 not even there.
    for (int r = 0; r < 142; ++r) {
      const bool eye = (r >= 18 && r <= 53 && r != 26 && r != 44);
      if (!eye) {
        EXPECT_EQ(Row(face.landmarks, r), Row(aligned, r)) << "row " << r;
      }
    }
    EXPECT_TRUE(Inside(Row(face.landmarks, 35), EyeContour(face.landmarks, 18)));
    EXPECT_TRUE(Inside(Row(face.landmarks, 53), EyeContour(face.landmarks, 36)));

    // The second eye is the flipped photo's first eye, mirrored back.
    const double iod = cv::norm(ref.points[36] - ref.points[45]);
    double sum = 0.0;
    for (size_t k = 0; k < LVAI::kEyeRows0.size(); ++k) {
      const cv::Point2d mine = Row(face.landmarks, LVAI::kEyeRows1[k]);
      cv::Point2d other = Row(flipped.landmarks, LVAI::kEyeRows0[k]);
      other.x = bgr.cols - other.x;
      sum += cv::norm(mine - other) / iod;
    }
    std::printf("%s: second eye against the flipped photo's first, mean %.4f IOD\n", photo,
                sum / 17.0);
    EXPECT_LE(sum / 17.0, 0.02);
  }
}

// The same aligned points in the 130-row layout (each 130 row is the 142 row it converts
// into): the refiner reads and writes the eyes at those rows, so the face converted back
// holds the 142-row face's refined eye rows, and no other row changes.
TEST_F(RefinersRealModel, EyeRowsOfA130RowFaceAreThoseOfThe142RowFace) {
  const std::vector<int32_t>& source = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  ASSERT_EQ(source.size(), 142u);
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    LVAI::FaceInternal face;
    ASSERT_TRUE(Align(photo, false, bgr, ref, face));
    LVAI::FaceInternal small = face;
    small.landmarks = LVAI::PointMatrix::Zero(130, 2);
    for (size_t t = 0; t < source.size(); ++t)
      if (source[t] >= 0) small.landmarks.row(source[t]) = face.landmarks.row(Eigen::Index(t));
    const LVAI::PointMatrix before = small.landmarks;
    const LVAI::Image image = ToImage(bgr);
    m_eyes.detectFace(image, face, m_options);
    m_eyes.detectFace(image, small, m_options);
    ASSERT_EQ(small.landmarks.rows(), 130);
    double worst = 0.0;
    for (size_t t = 0; t < source.size(); ++t) {
      if (source[t] < 0) continue;
      const bool eye = t >= 18 && t <= 53 && t != 26 && t != 44;
      const cv::Point2d got = Row(small.landmarks, source[t]);
      if (eye) {
        worst = std::max(worst, cv::norm(got - Row(face.landmarks, int(t))));
      } else {
        EXPECT_EQ(got, Row(before, source[t])) << "row " << t;
      }
    }
    std::printf("%s: 130-row eye rows within %.4f px of the 142-row face's\n", photo, worst);
    EXPECT_LE(worst, 0.01);
  }
}

TEST_F(RefinersRealModel, ForeheadPointsLieAboveTheBrowsWithTheOuterArcAboveTheInner) {
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    LVAI::FaceInternal face;
    ASSERT_TRUE(Align(photo, false, bgr, ref, face));
    m_forehead.detectFace(ToImage(bgr), face, m_options);
    const LVAI::PointMatrix& f = face.foreheadLandmarks();
    ASSERT_EQ(f.rows(), 52);
    ASSERT_EQ(f.cols(), 2);

    std::vector<cv::Point2d> brow;
    for (int r : {0, 1, 2, 3, 4, 13, 12, 11, 10, 9}) brow.push_back(Row(face.landmarks, r));
    std::sort(brow.begin(), brow.end(), [](auto& a, auto& b) { return a.x < b.x; });
    double clearance = 1e18;
    for (int k = 0; k < 52; ++k) {
      const cv::Point2d p = Row(f, k);
      // Beside the brows a point stays above the outer eye corner on its side.
      const double limit = p.x < brow.front().x  ? face.landmarks(18, 1)
                           : p.x > brow.back().x ? face.landmarks(36, 1)
                                                 : Interpolate(brow, p.x);
      clearance = std::min(clearance, limit - p.y);
    }
    std::printf("%s: forehead points at least %.1f px above the brows\n", photo, clearance);
    EXPECT_GT(clearance, 0.0);

    std::vector<cv::Point2d> inner, outer;
    for (int k = 22; k >= 0; --k) inner.push_back(Row(f, k));
    for (int k = 23; k < 48; ++k) outer.push_back(Row(f, k));
    ASSERT_TRUE(std::is_sorted(inner.begin(), inner.end(), [](auto& a, auto& b) { return a.x < b.x; }));
    ASSERT_TRUE(std::is_sorted(outer.begin(), outer.end(), [](auto& a, auto& b) { return a.x < b.x; }));
    int columns = 0;
    double gap = 1e18;
    for (const auto& p : inner)
      if (p.x >= outer.front().x && p.x <= outer.back().x) {
        gap = std::min(gap, p.y - Interpolate(outer, p.x));
        ++columns;
      }
    for (const auto& p : outer)
      if (p.x >= inner.front().x && p.x <= inner.back().x) {
        gap = std::min(gap, Interpolate(inner, p.x) - p.y);
        ++columns;
      }
    std::printf("%s: outer arc at least %.1f px above the inner over %d columns\n", photo, gap,
                columns);
    EXPECT_GT(columns, 20);
    EXPECT_GT(gap, 0.0);
  }
}

// Network 72 on the TFLite engine of the test runtime: its 40 points are, within a pixel, the
// forehead detector's rows they fill (so they lie where the test above checks those).
TEST_F(RefinersRealModel, AcceleratorForeheadOnTheEngineGivesTheForeheadDetectorsPoints) {
  LV_RUN_IN_FRESH_PROCESS(true);
  LVAI::OptionsInternal options = m_options;
  options.acceleratorWorkerCount = 1;
  LVAI::AccelForeheadDetector accel;
  ASSERT_EQ(accel.init(options, m_registry), 0);
  ASSERT_NE(accel.engine(0), nullptr) << "no TFLite engine on the test runtime";
  ASSERT_EQ(accel.inputSize(), 128);
  // Source point -> the forehead row it fills (sources 0 and 24 fill none).
  std::vector<std::pair<int, int>> rows;
  for (int k = 1; k <= 23; ++k) rows.emplace_back(k, 23 - k);
  for (int j = 0; j < 13; ++j) rows.emplace_back(27 + j, 23 + 2 * j);
  rows.emplace_back(25, 48);
  rows.emplace_back(26, 50);
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    LVAI::FaceInternal face;
    ASSERT_TRUE(Align(photo, false, bgr, ref, face));
    const LVAI::Image image = ToImage(bgr);
    LVAI::FaceInternal cpu = face;
    m_forehead.detectFace(image, cpu, m_options);
    accel.detectFace(image, face, options);
    const LVAI::PointMatrix& a = face.foreheadLandmarks();
    const LVAI::PointMatrix& c = cpu.foreheadLandmarks();
    ASSERT_EQ(a.rows(), 40);
    ASSERT_EQ(c.rows(), 52);
    double worst = 0.0;
    for (auto [source, row] : rows) worst = std::max(worst, cv::norm(Row(a, source) - Row(c, row)));
    std::printf("%s: accelerator forehead points within %.3f px of the forehead detector's\n",
                photo, worst);
    EXPECT_LE(worst, 1.0);

    // Sources 0 and 24 are the mesh's points beside the temples, where the alignment's
    // contour begins (row 109) and ends (row 141): the same mesh points, seen on the
    // forehead crop instead of the face crop.
    const double iod = cv::norm(ref.points[36] - ref.points[45]);
    const double left = cv::norm(Row(a, 0) - Row(face.landmarks, 109)) / iod;
    const double right = cv::norm(Row(a, 24) - Row(face.landmarks, 141)) / iod;
    std::printf("%s: temple points 0 and 24 within %.4f and %.4f IOD of contour rows 109 and 141\n",
                photo, left, right);
    EXPECT_LE(left, kTempleTolerance);
    EXPECT_LE(right, kTempleTolerance);
    // Outside the outer eye corners (rows 18 and 36), each on its own side, about level
    // with them.
    EXPECT_LT(a(0, 0), face.landmarks(18, 0));
    EXPECT_GT(a(24, 0), face.landmarks(36, 0));
    EXPECT_LT(std::abs(a(0, 1) - face.landmarks(18, 1)), 0.5 * iod);
    EXPECT_LT(std::abs(a(24, 1) - face.landmarks(36, 1)), 0.5 * iod);
  }
}

// Network 71 on the TFLite engine of the test runtime, both eyes in one run of batch 2: its
// eye rows are those of the eye refiner on network 66, on the 142-row face and on the same
// face in the 130-row layout, and meet dlib's eye points as well. The two crops fit the eye
// on different mean shapes, so the iris network sees it framed a little differently: up to
// about 3 px apart on Grace Hopper's eyes behind her glasses (how far depends on where the
// alignment puts her eyes), about one on the astronaut's.
TEST_F(RefinersRealModel, AcceleratorEyesOnTheEngineGiveTheEyeRefinersRows) {
  LV_RUN_IN_FRESH_PROCESS(true);
  const std::vector<int32_t>& source = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  ASSERT_EQ(source.size(), 142u);
  LVAI::OptionsInternal options = m_options;
  options.acceleratorWorkerCount = 1;
  LVAI::EyeNpuDetector accel;
  ASSERT_EQ(accel.init(options, m_registry), 0);
  ASSERT_NE(accel.frontObject(0), nullptr) << "no TFLite engine on the test runtime";
  ASSERT_EQ(accel.inputSize(), 64);
  ASSERT_NE(accel.slot(0), nullptr) << "network 71 does not take both eyes in one run";
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    LVAI::FaceInternal face;
    ASSERT_TRUE(Align(photo, false, bgr, ref, face));
    const LVAI::Image image = ToImage(bgr);
    const LVAI::PointMatrix aligned = face.landmarks;
    LVAI::FaceInternal small = face;
    small.landmarks = LVAI::PointMatrix::Zero(130, 2);
    for (size_t t = 0; t < source.size(); ++t)
      if (source[t] >= 0) small.landmarks.row(source[t]) = face.landmarks.row(Eigen::Index(t));
    const LVAI::PointMatrix smallBefore = small.landmarks;
    LVAI::FaceInternal cpu = face;
    m_eyes.detectFace(image, cpu, m_options);
    accel.detectFace(image, face, options);
    accel.detectFace(image, small, options);
    ASSERT_EQ(face.landmarks.rows(), 142);
    ASSERT_EQ(small.landmarks.rows(), 130);

    double worst = 0.0, worstSmall = 0.0;
    int eyeRows = 0;
    for (int r = 0; r < 142; ++r) {
      const bool eye = r >= 18 && r <= 53 && r != 26 && r != 44;
      const int s = source[size_t(r)];
      if (!eye) {
        EXPECT_EQ(Row(face.landmarks, r), Row(aligned, r)) << "row " << r;
        if (s >= 0) {
          EXPECT_EQ(Row(small.landmarks, s), Row(smallBefore, s)) << "row " << r;
        }
        continue;
      }
      ++eyeRows;
      worst = std::max(worst, cv::norm(Row(face.landmarks, r) - Row(cpu.landmarks, r)));
      if (s >= 0)
        worstSmall = std::max(worstSmall, cv::norm(Row(small.landmarks, s) - Row(cpu.landmarks, r)));
    }
    ASSERT_EQ(eyeRows, 34);
    std::vector<cv::Point2d> dlib(ref.points.begin() + 36, ref.points.begin() + 48);
    const std::string stem = std::string(photo).substr(0, std::string(photo).find('.'));
    WriteOverlay(stem + "_eyes.png", bgr,
                 {{dlib, {255, 255, 255}}, {Rows(aligned, 18, 53), {0, 200, 255}},
                  {Rows(cpu.landmarks, 18, 53), {0, 200, 0}}, {Rows(face.landmarks, 18, 53), {0, 0, 255}}});
    const double before = EyeError(aligned, ref.points), after = EyeError(face.landmarks, ref.points);
    std::printf("%s: accelerator eye rows within %.3f px (130 rows: %.3f px) of the eye "
                "refiner's; eye NME alignment %.4f, accelerator %.4f\n",
                photo, worst, worstSmall, before, after);
    EXPECT_LE(worst, 3.0);
    EXPECT_LE(worstSmall, 3.0);
    EXPECT_LE(after, before + 0.005);
    EXPECT_TRUE(Inside(Row(face.landmarks, 35), EyeContour(face.landmarks, 18)));
    EXPECT_TRUE(Inside(Row(face.landmarks, 53), EyeContour(face.landmarks, 36)));
  }
}

// The 130-row face of the accelerator landmark networks (38 on the TFLite engine of the test
// runtime, then 39) from dlib's box and then from its own points: the eye refiner (66) and
// the accelerator eye refiner (71, on the engine) meet dlib's eye points no worse than the
// networks' own eye rows, keep the pupils inside their eyes, and change no other row.
TEST_F(RefinersRealModel, EyeRowsOfTheAcceleratorLandmarkNetworksFaceOnTheEngineMeetDlib) {
  LV_RUN_IN_FRESH_PROCESS(true);
  const std::vector<int32_t>& source = LVAI::GetLandmarkConversions().m_convFace.m_vecSourceIndex;
  ASSERT_EQ(source.size(), 142u);
  const std::string cache = CacheDir();
  for (int id : {38, 39}) {
    const std::string path = cache + "/resources/model/" + std::to_string(id);
    ASSERT_EQ(m_registry.appendFilePath(id, path.c_str(), path.size()), 0) << path;
  }
  LVAI::OptionsInternal options = m_options;
  options.acceleratorWorkerCount = 1;
  LVAI::AccelLandmarkDetector landmarks;
  LVAI::LandmarkRefineDetector follow;
  LVAI::EyeNpuDetector accelEyes;
  ASSERT_EQ(landmarks.init(options, m_registry), 0);
  ASSERT_EQ(follow.init(options, m_registry), 0);
  ASSERT_EQ(accelEyes.init(options, m_registry), 0);
  ASSERT_NE(landmarks.engine(0), nullptr) << "no TFLite engine on the test runtime";
  ASSERT_GE(follow.slotCount(), 1u);
  ASSERT_NE(accelEyes.slot(0), nullptr) << "network 71 does not take both eyes in one run";
  const auto to142 = [](const LVAI::PointMatrix& m130) {
    LVAI::PointMatrix m142;
    LVAI::GetLandmarkConversions().m_convFace.Remap(m130, m142);
    return m142;
  };
  for (const char* photo : kPhotos) {
    SCOPED_TRACE(photo);
    cv::Mat bgr;
    Reference ref;
    ASSERT_TRUE(lvtest::photo::Load(photo, bgr, ref));
    const LVAI::Image image = ToImage(bgr);
    LVAI::FaceInternal face = lvtest::photo::FaceOfBox(ref.box);
    for (int pass = 0; pass < 2; ++pass) {
      landmarks.prepareFace(image, face, options, 0);
      landmarks.detectFaceOnWorker(image, face, options, 0);
      landmarks.finishFace(image, face, options, 0);
      follow.detectFace(image, face, options);
    }
    ASSERT_EQ(face.landmarks.rows(), 130);
    const LVAI::PointMatrix aligned = face.landmarks;
    const double before = EyeError(to142(aligned), ref.points);

    LVAI::FaceInternal cpu = face, accel = face;
    m_eyes.detectFace(image, cpu, m_options);
    accelEyes.detectFace(image, accel, options);
    const struct {
      const char* who;
      const LVAI::FaceInternal& face;
    } refined[] = {{"eye refiner", cpu}, {"accelerator eye refiner", accel}};
    for (const auto& r : refined) {
      SCOPED_TRACE(r.who);
      ASSERT_EQ(r.face.landmarks.rows(), 130);
      int eyeRows = 0, changed = 0;
      for (size_t t = 0; t < source.size(); ++t) {
        const int s = source[t];
        if (s < 0) continue;
        const bool eye = t >= 18 && t <= 53 && t != 26 && t != 44;
        if (!eye) {
          EXPECT_EQ(Row(r.face.landmarks, s), Row(aligned, s)) << "row " << t;
          continue;
        }
        ++eyeRows;
        if (Row(r.face.landmarks, s) != Row(aligned, s)) ++changed;
      }
      EXPECT_EQ(eyeRows, 34);
      EXPECT_GT(changed, 17) << "the eyes were not refined";
      const LVAI::PointMatrix m = to142(r.face.landmarks);
      const double after = EyeError(m, ref.points);
      std::printf("%s, 130 rows of networks 38 + 39: eye NME networks %.4f, %s %.4f\n", photo,
                  before, r.who, after);
      EXPECT_LE(after, before + 0.005);
      EXPECT_TRUE(Inside(Row(m, 35), EyeContour(m, 18)));
      EXPECT_TRUE(Inside(Row(m, 53), EyeContour(m, 36)));
    }
  }
}

}  // namespace
