// Known spots and blackheads through the blemish front end: the synthetic face at its own
// scale on a 1000 x 1300 NV21 frame, its region above both work limits and so reduced, with
// planted blemishes whose lift is measured against the skin ring around each.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FaceFeaturesInternal.h"
#include "core/LvaiImage.h"
#include "face/blemish/SpotFrontEnd.h"
#include "service/face/SyntheticFace.h"
#include "support/LogCapture.h"
#include "tests/face/blemish/SpotFaceScene.h"

using namespace ManualSpotless;
using BlemishFixture::FaceScene;

namespace {

// At scale 1 with its centre at (500, 650), the face's own coordinates are also frame coordinates.
// Faces can therefore pass its landmarks on unchanged, and the spot places below can be read as
// pixels.
constexpr int kWidth = 1000;
constexpr int kHeight = 1300;

FaceScene Scene() {
  // The fixed seed makes the noise, and with it the measured contrasts, repeat from run to run.
  return BlemishFixture::MakeFaceScene(kWidth, kHeight, 1.0f, 500.0f, 650.0f, 2.0, 21);
}

// The scene's planes as an NV21 frame (V first in each chroma pair).
LVAI::Image Nv21Frame(const FaceScene& s) {
  LVAI::Image image;
  EXPECT_TRUE(image.create(s.width, s.height, LVAI::NV21, 1));
  // Rows are copied one at a time because the image has its own stride, while the scene's planes
  // are packed at exactly the width.
  for (int row = 0; row < s.height; ++row) {
    std::memcpy(image.plane0 + std::size_t(row) * image.stride0, s.y.data() + std::size_t(row) * s.width,
                std::size_t(s.width));
  }
  for (int row = 0; row < s.height / 2; ++row) {
    uint8_t* pairs = image.plane1 + std::size_t(row) * image.stride1;
    for (int col = 0; col < s.width / 2; ++col) {
      pairs[2 * col] = s.v.at(col, row);
      pairs[2 * col + 1] = s.u.at(col, row);
    }
  }
  return image;
}

// The frame's luma back into the scene, for the measures.
void ReadLuma(const LVAI::Image& image, FaceScene& s) {
  // SpotContrast reads the scene and not the image, so without this copy the measures would still
  // see the planted blemishes.
  for (int row = 0; row < s.height; ++row) {
    std::memcpy(s.y.data() + std::size_t(row) * s.width, image.plane0 + std::size_t(row) * image.stride0,
                std::size_t(s.width));
  }
}

LVAI::Image MaskImage(const FaceScene& s) {
  LVAI::Image mask;
  EXPECT_TRUE(mask.create(s.width, s.height, LVAI::GRAY, 1));
  for (int row = 0; row < s.height; ++row) {
    std::memcpy(mask.plane0 + std::size_t(row) * mask.stride0, s.mask.data() + std::size_t(row) * s.width,
                std::size_t(s.width));
  }
  return mask;
}

// The synthetic face's 194 landmarks on the frame, as the face analysis hands them over.
LVAI::FaceListHandle Faces() {
  LVAI::FaceListHandle list = LVAI::CreateFaceList();
  LVAI::SetFaceCount(list.get(), 1);
  const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
  std::vector<float> points;
  for (const LVCore::Vector2& p : face) {
    points.push_back(p.x);
    points.push_back(p.y);
  }
  // The array holds x and y in turn, but the size passed is the number of points, half the number
  // of floats.
  LVAI::SetLandmarks(list.get(), 0, points.data(), face.size());
  LVAI::SetBox(list.get(), 0, 200.0f, 200.0f, 600.0f, 900.0f);
  return list;
}

// Pixels inside the brows, eyes, lips and nostrils of the scene.
std::vector<std::pair<int, int>> FeaturePixels(const FaceScene& s) {
  cv::Mat features = cv::Mat::zeros(s.height, s.width, CV_8UC1);
  // These ranges must match the ones MakeFaceScene fills. Drawing them into one mask first lists a
  // pixel once even where two polygons overlap, as the nostrils may at their common point 82.
  const int ranges[][2] = {{33, 41}, {42, 50}, {51, 58}, {62, 69}, {87, 98}, {80, 82}, {82, 84}};
  for (const auto& r : ranges) {
    const std::vector<std::vector<cv::Point>> polygons = {s.Polygon(r[0], r[1])};
    cv::fillPoly(features, polygons, cv::Scalar(255));
  }
  std::vector<std::pair<int, int>> pixels;
  for (int row = 0; row < s.height; ++row) {
    for (int col = 0; col < s.width; ++col) {
      if (features.at<uint8_t>(row, col)) pixels.emplace_back(col, row);
    }
  }
  return pixels;
}

struct Outcome {
  int lifted = 0;
  double worst = 0;
};

// Contrast is ring minus spot, so a spot repaired too bright comes out negative and also counts as
// lifted. The worst value starts at 0 and shows only spots that are still dark.
Outcome Measure(const FaceScene& s) {
  Outcome o;
  for (const BlemishFixture::Planted& p : s.spots) {
    const double contrast = BlemishFixture::SpotContrast(s, p);
    o.lifted += contrast <= 8.0;
    o.worst = std::max(o.worst, contrast);
  }
  return o;
}

// The assertions return from the function on failure, which requires it to be void, so the result
// goes back through the scene.
void RunPass(SpotPass pass, const char* function, FaceScene& scene) {
  LVAI::Image frame = Nv21Frame(scene);
  const LVAI::Image mask = MaskImage(scene);
  LVAI::FaceListHandle faces = Faces();
  // This copy has to be taken before ReadLuma overwrites the scene's luma; it is the reference for
  // the feature pixels.
  const FaceScene before = scene;
  const std::vector<std::pair<int, int>> features = FeaturePixels(scene);
  // Guards the loop over the features below, which would pass on an empty list.
  ASSERT_GT(features.size(), 1000u);

  const FaceRoi roi = GetFaceRoi(scene.face.points, kWidth, kHeight);
  // A region is reduced only when both sides are large enough: WorkSizeFollowsBothLimits keeps 700
  // x 700 as it is but works 900 x 1000 at 657 x 730.
  ASSERT_GE(roi.width, 600);
  ASSERT_GE(roi.height, 800);

  lvtest::LogCapture log;
  ASSERT_EQ(CheckFrontEnd(function, frame, 1.0f), FrontEndCheck::kRun);
  EXPECT_TRUE(RunFrontEnd(pass, function, frame, mask, faces.get(), true, {}, 2, 1.0f));
  // This message marks a buffer that did not fit the pool's block and came from the heap, so its
  // absence shows that the block was large enough.
  EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
  ReadLuma(frame, scene);

  for (const auto& px : features) {
    // Equality is exact although the region was worked at reduced size: pixels away from a repair
    // must not pass through the scaling and back.
    ASSERT_EQ(scene.y.at(px.first, px.second), before.y.at(px.first, px.second))
        << "feature pixel " << px.first << ", " << px.second;
    // Four luma pixels share one chroma pair. Pixel (431, 602) belongs to pair (215, 301), with V
    // at byte 430 of that row and U at byte 431.
    const int cx = px.first / 2, cy = px.second / 2;
    ASSERT_EQ(frame.plane1[std::size_t(cy) * frame.stride1 + 2 * cx], before.v.at(cx, cy));
    ASSERT_EQ(frame.plane1[std::size_t(cy) * frame.stride1 + 2 * cx + 1], before.u.at(cx, cy));
  }
}

}  // namespace

TEST(SpotRemovalKnownSpots, ProcessLiftsTheSpots) {
  FaceScene scene = Scene();
  struct Spot {
    double x, y, radius;
    int depth;
  };
  const std::vector<Spot> spots = {
      {380, 720, 3, 25}, {620, 720, 4, 30}, {350, 790, 5, 35}, {650, 790, 3, 40},
      {450, 420, 4, 45}, {550, 420, 5, 25}, {400, 470, 3, 30}, {600, 470, 4, 35},
      {500, 360, 5, 40}, {420, 820, 4, 45},
  };
  ASSERT_EQ(spots.size(), 10u);
  for (const Spot& s : spots) BlemishFixture::PlantSpot(scene, s.x, s.y, s.radius, s.depth);
  const Outcome start = Measure(scene);
  // No spot may pass the limit of 8 levels before the run, or the count afterwards would include
  // spots that were never repaired.
  EXPECT_EQ(start.lifted, 0);

  RunPass(SpotPass::kSpots, "Process", scene);
  const Outcome end = Measure(scene);
  std::printf("spots lifted: %d of %zu, worst remaining contrast %.2f levels (from %.2f)\n",
              end.lifted, scene.spots.size(), end.worst, start.worst);
  EXPECT_GE(end.lifted, 9);
}

TEST(SpotRemovalKnownSpots, ProcessBlackHeadLiftsTheBlackheads) {
  FaceScene scene = Scene();
  int side = 3;
  for (const double y : {660.0, 680.0, 700.0, 720.0, 740.0}) {
    // Columns 12 pixels apart keep the measures separate: the ring of a square of side 5 ends 7.5
    // pixels from its centre, and the next square starts no nearer than 10.
    for (const double x : {482.0, 494.0, 506.0, 518.0}) {
      BlemishFixture::PlantBlackHead(scene, x, y, side, 35);
      // The sides run 3, 4, 5 and start over, so the 20 squares split into 7, 7 and 6.
      side = side == 5 ? 3 : side + 1;
    }
  }
  ASSERT_EQ(scene.spots.size(), 20u);
  const Outcome start = Measure(scene);
  // A square of side 4 starts weakest, because SpotContrast averages 5 x 5 pixels of which 16 are
  // dark: about 35 * 16 / 25 = 22 levels, still well above 8.
  EXPECT_EQ(start.lifted, 0);

  RunPass(SpotPass::kBlackHeads, "ProcessBlackHead", scene);
  const Outcome end = Measure(scene);
  std::printf("blackheads lifted: %d of %zu, worst remaining contrast %.2f levels (from %.2f)\n",
              end.lifted, scene.spots.size(), end.worst, start.worst);
  EXPECT_GE(end.lifted, 16);
}
