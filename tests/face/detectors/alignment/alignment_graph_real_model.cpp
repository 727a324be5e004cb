// The 142-point alignment networks of the model cache (ids 33 to 37) run through LVAI::Net on
// the sample photos: a square crop about dlib's face box, BGR 0..255 planes, the 142 points
// decoded in units of the input side and compared with dlib's 68 points on the points both
// layouts share. Needs LV_MODEL_MANIFEST (the cache) and dlib's reference points.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/LvaiTensor.h"
#include "face/net/Net.h"
#include "alignment_reference.h"

namespace {

using namespace lvtest::alignment;

constexpr uint32_t kInput = 3597708705u;
constexpr uint32_t kPoints = 2297057593u;
constexpr uint32_t kScores = 2297057596u;
constexpr uint32_t kVisibility = 781171859u;

struct Result {
  std::vector<cv::Point2d> points;  // 142, frame pixel indices
  std::vector<float> scores;
  std::vector<float> visibility;
};

// The crop square: side `cropSide` frame pixels at top-left `origin`, warped to S x S with
// pixel centres matched; the network's points (units of S) mapped back to frame pixels.
Result RunCrop(LVAI::Net& net, const cv::Mat& frame, cv::Point2d origin, double cropSide) {
  const std::vector<int> shape = net.getInputShape(kInput);
  Result r;
  if (shape.size() != 4) return r;
  const int side = shape[2];
  const double s = side / cropSide;
  const cv::Matx23d m(s, 0, s * (0.5 - origin.x) - 0.5, 0, s, s * (0.5 - origin.y) - 0.5);
  cv::Mat crop;
  cv::warpAffine(frame, crop, m, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  LVAI::Tensor input({1, 3, side, side});
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        input.data[(c * side + y) * side + x] = crop.at<cv::Vec3b>(y, x)[c];
  LVAI::Tensor points, scores, visibility;
  net.setInput(kInput, &input)
      .setOutput(kPoints, &points)
      .setOutput(kScores, &scores)
      .setOutput(kVisibility, &visibility);
  net.forward(0, 0);
  for (int k = 0; k + 1 < points.count; k += 2)
    r.points.emplace_back(points.data[k] * side / s + origin.x - 0.5,
                          points.data[k + 1] * side / s + origin.y - 0.5);
  r.scores.assign(scores.data, scores.data + scores.count);
  r.visibility.assign(visibility.data, visibility.data + visibility.count);
  return r;
}

struct Case {
  int model;
  const char* photo;
  double photoScale;  // the photo resized by this before the run
  bool gated;
};

class AlignmentGraphRealModel : public ::testing::TestWithParam<Case> {};

TEST_P(AlignmentGraphRealModel, PointsMeetDlibOnTheSharedPoints) {
  const Case c = GetParam();
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty()) << "LV_MODEL_MANIFEST is not set";
  const std::string stem = std::string(c.photo).substr(0, std::string(c.photo).find('.'));
  Reference ref;
  ASSERT_TRUE(LoadReference(stem, ref)) << "no dlib reference for " << stem;
  cv::Mat frame = cv::imread(std::string(LV_SAMPLE_DIR) + "/" + c.photo, cv::IMREAD_COLOR);
  ASSERT_FALSE(frame.empty()) << c.photo;
  if (c.photoScale != 1.0) {
    cv::resize(frame, frame, cv::Size(), c.photoScale, c.photoScale, cv::INTER_AREA);
    ref.box = cv::Rect2d(ref.box.x * c.photoScale, ref.box.y * c.photoScale,
                         ref.box.width * c.photoScale, ref.box.height * c.photoScale);
    for (auto& p : ref.points) p *= c.photoScale;
  }

  const std::string model = cache + "/resources/model/" + std::to_string(c.model);
  LVAI::NetConfig config;
  LVAI::Net net(model.c_str(), 1, config);
  ASSERT_TRUE(net.hasInterpreter()) << model;
  const std::vector<int> shape = net.getInputShape(kInput);
  ASSERT_EQ(shape.size(), 4u);
  const int side = shape[2];
  ASSERT_EQ(side, c.model >= 36 ? 288 : 192);

  // The square the mesh expects about dlib's box (a little larger, a little lower); the
  // 288 inputs give the mesh their centre 192, so their square is 1.5 times larger.
  const double boxSide = std::max(ref.box.width, ref.box.height);
  const double cropSide = 1.3 * boxSide * side / 192.0;
  const cv::Point2d centre(ref.box.x + 0.5 * ref.box.width,
                           ref.box.y + 0.5 * ref.box.height + 0.05 * boxSide);
  const Result r = RunCrop(net, frame, centre - cv::Point2d(0.5 * cropSide, 0.5 * cropSide), cropSide);
  ASSERT_EQ(r.points.size(), 142u);
  ASSERT_EQ(r.scores.size(), 2u);
  ASSERT_EQ(r.visibility.size(), 142u);
  EXPECT_NEAR(r.scores[0] + r.scores[1], 1.0f, 1e-5f);
  EXPECT_GT(r.scores[1], 0.5f) << "the face flag";
  for (float v : r.visibility) EXPECT_EQ(v, 1.0f);

  const Error e = Compare(r.points, ref.points);
  std::printf("model %d %s x%.2f: NME %.4f, worst %.4f at row %d\n", c.model, c.photo,
              c.photoScale, e.nme, e.worst, e.worstRow);
  for (const auto& [row, index] : kShared) {
    const cv::Point2d d = r.points[static_cast<size_t>(row)] - ref.points[static_cast<size_t>(index)];
    std::printf("  row %3d / dlib %2d: (%+6.2f, %+6.2f)\n", row, index, d.x, d.y);
  }
  if (c.gated) {
    EXPECT_LE(e.nme, 0.05);
    EXPECT_LE(e.worst, 0.15) << "row " << e.worstRow;
  }
}

// The filled rows lie where the landmark conversion puts them, so a second conversion of the
// network's points changes nothing.
TEST(AlignmentGraphRealModelLayout, FilledRowsFollowTheirSegments) {
  const std::string cache = CacheDir();
  ASSERT_FALSE(cache.empty());
  cv::Mat frame = cv::imread(std::string(LV_SAMPLE_DIR) + "/grace_hopper_512x512.jpg");
  ASSERT_FALSE(frame.empty());
  LVAI::NetConfig config;
  LVAI::Net net((cache + "/resources/model/34").c_str(), 1, config);
  ASSERT_TRUE(net.hasInterpreter());
  const Result r = RunCrop(net, frame, cv::Point2d(128, 96), 272);
  ASSERT_EQ(r.points.size(), 142u);
  struct Segment {
    std::vector<int> rows;
    int from, to;
  };
  const std::vector<Segment> segments = {{{60, 61}, 59, 62}, {{67, 68}, 66, 69}, {{84}, 83, 85},
                                         {{86}, 85, 87},     {{88}, 87, 89},     {{90}, 89, 91},
                                         {{92}, 91, 93},     {{94}, 73, 93},     {{107, 108}, 89, 125}};
  for (const Segment& seg : segments) {
    for (size_t k = 0; k < seg.rows.size(); ++k) {
      const double t = double(k + 1) / double(seg.rows.size() + 1);
      const cv::Point2d want = r.points[size_t(seg.from)] + t * (r.points[size_t(seg.to)] - r.points[size_t(seg.from)]);
      EXPECT_NEAR(cv::norm(r.points[size_t(seg.rows[k])] - want), 0.0, 1e-3) << seg.rows[k];
    }
  }
}

const Case kCases[] = {
    {34, "grace_hopper_512x512.jpg", 1.0, true}, {34, "astronaut.png", 1.0, true},
    {33, "grace_hopper_512x512.jpg", 1.0, true}, {35, "astronaut.png", 1.0, true},
    {34, "messi5.jpg", 1.0, false},
    {36, "grace_hopper_512x512.jpg", 0.5, true}, {36, "astronaut.png", 0.5, true},
    {37, "grace_hopper_512x512.jpg", 0.5, true}, {37, "astronaut.png", 0.5, true},
};

TEST(AlignmentGraphRealModelCases, TableIsNotEmpty) { EXPECT_GT(std::size(kCases), 0u); }

INSTANTIATE_TEST_SUITE_P(Photos, AlignmentGraphRealModel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = "m" + std::to_string(info.param.model) + "_" +
                                              info.param.photo;
                           name = name.substr(0, name.find('.'));
                           if (info.param.photoScale != 1.0) name += "_half";
                           return name;
                         });

}  // namespace
