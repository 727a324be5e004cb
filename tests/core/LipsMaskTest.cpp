#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "Lucernova/LipsMask.h"
#include "core/FaceFeaturesImpl.h"
#include "core/LipsMask.h"
#include "core/SharedImage.h"
#include "core/StackBlur.h"
#include "support/MouthLandmarks.h"

namespace {

using Lucernova::Image;

using Point = lvtest::LipPoint;
using lvtest::kInternalOfLip;
using lvtest::LipPoints;
using lvtest::Mouth;
using lvtest::SetMouthFace;

LVCore::FaceFeaturesImpl& Record(Lucernova::FaceFeatures& features) {
  return *LVCore::FaceFeaturesImpl::Of(features);
}

Lucernova::FaceFeatures MakeFeatures(const Mouth& mouth, int width, int height,
                                     int orientation) {
  Lucernova::FaceFeatures features;
  features.setFaceCount(1);
  SetMouthFace(features, 0, mouth);
  features.setDetectionShape(width, height, orientation);
  return features;
}

// Raw lip box of size w x h centred at (cx, cy), inner gap wide enough to read as open.
Mouth BoxMouth(float cx, float cy, float w, float h) { return {cx, cy, w, h, h / 4}; }

std::vector<uint8_t> Bytes(const Image& image) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < image.height; ++y)
    bytes.insert(bytes.end(), image.plane0 + y * image.stride0,
                 image.plane0 + y * image.stride0 + image.width);
  return bytes;
}

uint8_t At(const Image& image, int u, int v) { return image.plane0[v * image.stride0 + u]; }

void Blur(std::vector<uint8_t>& bytes, int width, int height, uint64_t radius) {
  LVCore::SharedImageView view(bytes.data(), width, height, LVCore::PIX_GRAY8);
  LVCore::StackBlurOptions options;
  ASSERT_EQ(LVCore::StackBlur(options, view, radius, 0xF), 0);
}

constexpr float kSentinel = -7.0f;

void ExpectUntouched(const float* m) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], kSentinel) << i;
}

TEST(LipsMaskTest, MarginGrowsWithTheLargerSideFrom130On) {
  const int cases[][2] = {{0, 15}, {129, 15}, {130, 18}, {200, 20}, {306, 23}, {1000, 41}};
  for (const auto& c : cases) EXPECT_EQ(LVCore::LipBoxMargin(c[0]), c[1]) << c[0];
}

TEST(LipsMaskTest, MaskSizeAndPlacementFollowTheLipBox) {
  struct Case {
    Mouth mouth;
    int orientation;
    int maskWidth;
    int maskHeight;
    float scale;
    int minX;
    int minY;
  };
  const float s240 = 170.0f / 240.0f;
  const Case cases[] = {
      // 200 x 80: margin 20, box 240 x 120, T = 170.
      {BoxMouth(240, 240, 200, 80), 1, 170, 85, s240, 120, 180},
      // 100 x 40: margin 15, box 130 x 70, T = 160.
      {BoxMouth(240, 240, 100, 40), 1, 130, 70, 1.0f, 175, 205},
      // Orientations 5 to 8 hold the height to T instead of the width.
      {BoxMouth(240, 240, 200, 80), 6, 240, 120, 1.0f, 120, 180},
      {BoxMouth(240, 240, 80, 200), 6, 85, 170, s240, 180, 120},
      {BoxMouth(240, 240, 80, 200), 1, 120, 240, 1.0f, 180, 120},
      {BoxMouth(240, 240, 80, 200), 4, 120, 240, 1.0f, 180, 120},
      {BoxMouth(240, 240, 200, 80), 5, 240, 120, 1.0f, 120, 180},
      // Box 352 x 127 with scale exactly 0.5: 63.5 rounds away from zero to 64.
      {BoxMouth(240, 160, 306, 81), 1, 176, 64, 0.5f, 64, 96},
  };
  for (const Case& c : cases) {
    Lucernova::FaceFeatures features = MakeFeatures(c.mouth, 480, 480, c.orientation);
    Lucernova::LipsMask lips;
    float m[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    const Image mask = lips.generateLipsMaskByLandmark(features, Image(), 0, m);
    SCOPED_TRACE(testing::Message() << c.mouth.width << "x" << c.mouth.height << " o"
                                    << c.orientation);
    ASSERT_FALSE(mask.empty());
    EXPECT_EQ(mask.format, Image::kImageFormat_GRAY);
    EXPECT_EQ(mask.orientation, 1);
    EXPECT_EQ(mask.width, c.maskWidth);
    EXPECT_EQ(mask.height, c.maskHeight);
    EXPECT_EQ(mask.stride0, c.maskWidth);
    EXPECT_FLOAT_EQ(m[0], 1.0f / c.scale);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_EQ(m[2], static_cast<float>(c.minX));
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_FLOAT_EQ(m[4], 1.0f / c.scale);
    EXPECT_EQ(m[5], static_cast<float>(c.minY));
  }
}

TEST(LipsMaskTest, LipBoxComesFromTheInternalMouthPointsOfADenseFace) {
  // A face whose lips sit at one place while every other internal point lies far away
  // (but inside the frame) still gets its box from the lips alone.
  Lucernova::FaceFeatures features;
  features.setFaceCount(1);
  const Mouth mouth = BoxMouth(200, 300, 100, 40);
  SetMouthFace(features, 0, mouth);
  std::size_t count = 0;
  float* points = LVAI::GetLandmarks(Record(features).m_pInternal.get(), 0, count);
  ASSERT_EQ(count, 142u);
  for (int k = 0; k < 142; ++k) {
    bool lip = false;
    for (int internal : kInternalOfLip) lip = lip || internal == k;
    if (!lip) {
      points[2 * k] = 5.0f;
      points[2 * k + 1] = 5.0f;
    }
  }
  features.setDetectionShape(480, 480, 1);
  Lucernova::LipsMask lips;
  float m[6];
  const Image mask = lips.generateLipsMaskByLandmark(features, Image(), 0, m);
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(mask.width, 130);
  EXPECT_EQ(mask.height, 70);
  EXPECT_EQ(m[2], 135.0f);
  EXPECT_EQ(m[5], 265.0f);
}

TEST(LipsMaskTest, A118PointFaceIsReadInItsOwnOrder) {
  Lucernova::FaceFeatures features;
  features.setFaceCount(1);
  const std::array<Point, 28> lips = LipPoints(BoxMouth(240, 240, 100, 40));
  std::vector<float> points(2 * 118, 240.0f);
  for (int i = 0; i < 28; ++i) {
    points[2 * (86 + i)] = lips[i].x;
    points[2 * (86 + i) + 1] = lips[i].y;
  }
  LVAI::SetLandmarks(Record(features).m_pInternal.get(), 0, points.data(), 118);
  features.setDetectionShape(480, 480, 1);
  Lucernova::LipsMask generator;
  float m[6];
  const Image mask = generator.generateLipsMaskByLandmark(features, Image(), 0, m);
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(mask.width, 130);
  EXPECT_EQ(mask.height, 70);
  EXPECT_EQ(m[2], 175.0f);
}

TEST(LipsMaskTest, FailuresGiveAnEmptyMaskAndLeaveTheMatrix) {
  Lucernova::LipsMask lips;
  float m[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};

  Lucernova::FaceFeatures features = MakeFeatures(BoxMouth(240, 240, 100, 40), 480, 480, 1);
  EXPECT_TRUE(lips.generateLipsMaskByLandmark(features, Image(), -1, m).empty());
  EXPECT_TRUE(lips.generateLipsMaskByLandmark(features, Image(), 1, m).empty());
  ExpectUntouched(m);

  // Fewer points than the lip points reach (113) are refused, not read past their end.
  for (std::size_t count : {0u, 106u, 113u}) {
    Lucernova::FaceFeatures few;
    few.setFaceCount(1);
    std::vector<float> points(2 * count + 2, 240.0f);
    LVAI::SetLandmarks(Record(few).m_pInternal.get(), 0, count ? points.data() : nullptr,
                       count);
    few.setDetectionShape(480, 480, 1);
    EXPECT_TRUE(lips.generateLipsMaskByLandmark(few, Image(), 0, m).empty()) << count;
    EXPECT_TRUE(lips.generateLipsMaskRefinedV2(few, Image(), 0, m).empty()) << count;
  }
  ExpectUntouched(m);

  // A lip box wholly right of the frame collapses onto the last column.
  Lucernova::FaceFeatures outside = MakeFeatures(BoxMouth(1000, 240, 100, 40), 480, 480, 1);
  EXPECT_TRUE(lips.generateLipsMaskByLandmark(outside, Image(), 0, m).empty());
  // No detection shape: nothing to place the box in.
  Lucernova::FaceFeatures noShape = MakeFeatures(BoxMouth(240, 240, 100, 40), 0, 0, 1);
  EXPECT_TRUE(lips.generateLipsMaskByLandmark(noShape, Image(), 0, m).empty());
  ExpectUntouched(m);
}

TEST(LipsMaskTest, BoxIsCutAtTheFrameEdges) {
  Lucernova::LipsMask lips;
  float m[6];
  // Raw x 0..100 and y 10..50: the margin of 15 would reach below 0.
  Image mask = lips.generateLipsMaskByLandmark(
      MakeFeatures(BoxMouth(50, 30, 100, 40), 480, 480, 1), Image(), 0, m);
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(m[2], 0.0f);
  EXPECT_EQ(m[5], 0.0f);
  EXPECT_EQ(mask.width, 115);
  EXPECT_EQ(mask.height, 65);
  // Raw x 410..510 in a 480 wide frame: the box ends on the last column, 479.
  mask = lips.generateLipsMaskByLandmark(
      MakeFeatures(BoxMouth(460, 240, 100, 40), 480, 480, 1), Image(), 0, m);
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(m[2], 395.0f);
  EXPECT_EQ(mask.width, 479 - 395);
}

TEST(LipsMaskTest, ConfidenceFilterDropsWeakFaces) {
  Lucernova::FaceFeatures features = MakeFeatures(BoxMouth(240, 240, 100, 40), 480, 480, 1);
  LVCore::FaceFeaturesImpl& record = Record(features);
  record.m_bConfidenceGate = true;
  record.m_fConfidenceThreshold = 0.6f;
  Lucernova::LipsMask lips;
  float m[6];
  features.setFaceConfidence(0, 0.5f);
  EXPECT_TRUE(lips.generateLipsMaskByLandmark(features, Image(), 0, m).empty());
  features.setFaceConfidence(0, 0.6f);
  EXPECT_FALSE(lips.generateLipsMaskByLandmark(features, Image(), 0, m).empty());
  record.m_bConfidenceGate = false;
  features.setFaceConfidence(0, 0.1f);
  EXPECT_FALSE(lips.generateLipsMaskByLandmark(features, Image(), 0, m).empty());
}

// Reduced-order points of a mouth (118 points, the rest at the mouth centre).
std::vector<float> ReducedPoints(const Mouth& mouth) {
  std::vector<float> points(2 * 118);
  for (int k = 0; k < 118; ++k) {
    points[2 * k] = mouth.cx;
    points[2 * k + 1] = mouth.cy;
  }
  const std::array<Point, 28> lips = LipPoints(mouth);
  for (int i = 0; i < 28; ++i) {
    points[2 * (86 + i)] = lips[i].x;
    points[2 * (86 + i) + 1] = lips[i].y;
  }
  return points;
}

// How much is cut out of the mouth region (rows 25..45, columns 25..105 of the mask).
int CutOut(const Image& mask) {
  int sum = 0;
  for (int v = 25; v <= 45; ++v)
    for (int u = 25; u <= 105; ++u) sum += 255 - At(mask, u, v);
  return sum;
}

TEST(LipsMaskTest, OpenMouthIsCutOutAndAClosedOneIsFilled) {
  // Mask scale 1 with the box at (175, 205): mask pixel = frame pixel - (175, 205).
  for (float gap : {16.0f, 2.0f}) {
    SCOPED_TRACE(gap);
    const Mouth mouth = {240, 240, 100, 40, gap};
    const std::vector<float> points = ReducedPoints(mouth);
    LVCore::LipsMaskImpl open;
    LVCore::LipsMaskImpl closed;
    ASSERT_TRUE(open.ComputeGeometry(points.data(), 118, 480, 480, 1, [] { return false; }));
    ASSERT_TRUE(closed.ComputeGeometry(points.data(), 118, 480, 480, 1, [] { return true; }));
    const Image openMask = open.DrawLandmarkMask();
    const Image closedMask = closed.DrawLandmarkMask();
    ASSERT_EQ(openMask.width, 130);
    ASSERT_EQ(openMask.height, 70);
    // The open mouth has a hole between the inner edges, right through the centre.
    EXPECT_EQ(At(openMask, 65, 35), 0);
    EXPECT_EQ(At(openMask, 50, 35), 0);
    EXPECT_EQ(At(openMask, 80, 35), 0);
    // Closed, the inner edges lie on the lower one: at most a sliver is cut out.
    EXPECT_LT(CutOut(closedMask), CutOut(openMask));
    if (gap > 10) {
      EXPECT_LT(CutOut(closedMask) * 2, CutOut(openMask));
    }
    for (const Image* mask : {&openMask, &closedMask}) {
      // Middle of the upper and the lower lip, and the surroundings.
      EXPECT_EQ(At(*mask, 65, 35 - 15), 255);
      EXPECT_EQ(At(*mask, 65, 35 + 15), 255);
      EXPECT_EQ(At(*mask, 2, 2), 0);
      EXPECT_EQ(At(*mask, 127, 67), 0);
      EXPECT_EQ(At(*mask, 65, 2), 0);
      // Anti-aliased edges leave values between 0 and 255.
      int partial = 0;
      for (uint8_t v : Bytes(*mask)) partial += (v > 0 && v < 255) ? 1 : 0;
      EXPECT_GT(partial, 20);
    }

    // The record's mouth test decides: an inner gap of 16 over lips 12 thick is open, one
    // of 2 over lips 19 thick is closed.
    Lucernova::FaceFeatures features = MakeFeatures(mouth, 480, 480, 1);
    Lucernova::LipsMask lips;
    float m[6];
    const Image mask = lips.generateLipsMaskByLandmark(features, Image(), 0, m);
    EXPECT_EQ(Bytes(mask), Bytes(gap > 10 ? openMask : closedMask));
  }
}

TEST(LipsMaskTest, MaskIsTheListedPolygonsFilledAntiAliasedWithFourFractionalBits) {
  // Fractional landmark positions, so that sixteenths of a pixel show in the edges.
  const Mouth mouth = {240.37f, 240.61f, 101.3f, 41.7f, 12.9f};
  const std::vector<float> points = ReducedPoints(mouth);
  LVCore::LipsMaskImpl impl;
  ASSERT_TRUE(impl.ComputeGeometry(points.data(), 118, 480, 480, 1, [] { return false; }));
  ASSERT_EQ(impl.m_vLowerLipCurve.size(), 37u);
  // The lower-lip curve runs through points 86, 95 and 92.
  for (const auto& [curve, landmark] : {std::pair<int, int>{0, 86}, {18, 95}, {36, 92}}) {
    EXPECT_FLOAT_EQ(impl.m_vLowerLipCurve[curve].x, impl.LipPointAt(landmark).x) << curve;
    EXPECT_FLOAT_EQ(impl.m_vLowerLipCurve[curve].y, impl.LipPointAt(landmark).y) << curve;
  }
  const Image mask = impl.DrawLandmarkMask();
  ASSERT_FALSE(mask.empty());

  // The reference: the six outer polygons at 255, then the two opening polygons at 0.
  auto reference = [&](int shift) {
    const float unit = static_cast<float>(1 << shift);
    auto fixed = [unit](const LVCore::LipsMaskImpl::Point& p) {
      return cv::Point(static_cast<int>(p.x * unit), static_cast<int>(p.y * unit));
    };
    auto p = [&](int landmark) { return fixed(impl.LipPointAt(landmark)); };
    auto c = [&](int i) { return fixed(impl.m_vLowerLipCurve[static_cast<std::size_t>(i)]); };
    std::vector<cv::Point> left;
    std::vector<cv::Point> right;
    for (int i = 0; i <= 18; ++i) left.push_back(c(i));
    left.push_back(c(18));
    for (int i = 18; i <= 36; ++i) right.push_back(c(i));
    right.push_back(c(18));
    const std::vector<std::vector<cv::Point>> outer = {
        {p(86), p(110), p(87), p(111), p(88), p(89), p(86)},
        {p(86), p(89), c(18), p(86)},
        left,
        {p(92), p(113), p(91), p(112), p(90), p(89), p(92)},
        {p(92), p(89), c(18), p(92)},
        right,
    };
    const std::vector<std::vector<cv::Point>> opening = {
        {p(98), p(99), p(106), p(100), p(104), p(108), p(105), p(98)},
        {p(102), p(101), p(107), p(100), p(104), p(109), p(103), p(102)},
    };
    cv::Mat out = cv::Mat::zeros(impl.m_nMaskHeight, impl.m_nMaskWidth, CV_8UC1);
    cv::fillPoly(out, outer, cv::Scalar(255), cv::LINE_AA, shift);
    cv::fillPoly(out, opening, cv::Scalar(0), cv::LINE_AA, shift);
    return std::vector<uint8_t>(out.datastart, out.dataend);
  };
  EXPECT_EQ(Bytes(mask), reference(4));
  EXPECT_NE(Bytes(mask), reference(0));
}

TEST(LipsMaskTest, RotateMatrixFollowsTheTransitionTable) {
  Lucernova::LipsMask lips;
  const float start[6] = {1, 2, 3, 4, 5, 6};
  const float W = 100, H = 50;
  struct Case {
    int from;
    int to;
    int code;
    float expected[6];
  };
  const Case cases[] = {
      {1, 1, 1, {1, 2, 3, 4, 5, 6}},
      {0, 1, 1, {1, 2, 3, 4, 5, 6}},
      {1, 2, 2, {-1, -2, W - 3, 4, 5, 6}},
      {1, 3, 3, {-1, -2, W - 3, -4, -5, H - 6}},
      {1, 4, 4, {1, 2, 3, -4, -5, H - 6}},
      {1, 5, 5, {4, 5, 6, 1, 2, 3}},
      {1, 6, 6, {4, 5, 6, -1, -2, W - 3}},
      {0, 6, 6, {4, 5, 6, -1, -2, W - 3}},
      {1, 7, 7, {-4, -5, H - 6, -1, -2, W - 3}},
      {1, 8, 8, {-4, -5, H - 6, 1, 2, 3}},
      {6, 1, 8, {-4, -5, H - 6, 1, 2, 3}},
      {6, 6, 1, {1, 2, 3, 4, 5, 6}},
      {9, 6, 6, {4, 5, 6, -1, -2, W - 3}},
      {5, 2, 8, {-4, -5, H - 6, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    float m[6];
    std::memcpy(m, start, sizeof(m));
    EXPECT_EQ(lips.rotateMatrix(m, 100, 50, c.from, c.to), c.code) << c.from << "->" << c.to;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], c.expected[i]) << c.from << "->" << c.to << " " << i;
  }
}

// ---- Refinement ----

// A 100 x 60 mouth at (240, 240) in a 480 x 480 frame: lip box (175, 195) 130 x 90, scale 1.
// Its lips are 25 pixels thick, so the smoothed masks keep full bytes inside them.
constexpr int kMaskWidth = 130;
constexpr int kMaskHeight = 90;
const Mouth kMouth = {240, 240, 100, 60, 10};

// Every visibility 1 except one of the lip points: the lips are not all clearly seen, so
// the mouth mask is used.
void MarkLipsPartlyHidden(Lucernova::FaceFeatures& features) {
  std::size_t count = 0;
  float* vis = LVAI::GetVisibility(Record(features).m_pInternal.get(), 0, count);
  ASSERT_GE(count, 142u);
  vis[78] = 0.5f;
  Record(features).InvalidateAll();
}

// A mouth mask that covers exactly the lip box: 255 left of column `edge`, 0 from it on.
void SetHalfMouthMask(Lucernova::FaceFeatures& features, int edge) {
  std::vector<uint8_t> pixels(kMaskWidth * kMaskHeight, 0);
  for (int v = 0; v < kMaskHeight; ++v)
    for (int u = 0; u < edge; ++u) pixels[v * kMaskWidth + u] = 255;
  const float transform[6] = {1, 0, 175, 0, 1, 195};
  LVAI::SetMouthMask(Record(features).m_pInternal.get(), 0, pixels.data(), kMaskWidth,
                     kMaskHeight, transform);
}

TEST(LipsMaskTest, RefinedMasksWithoutAUsableMouthMaskAreTheSmoothedLandmarkMask) {
  Lucernova::FaceFeatures features = MakeFeatures(kMouth, 480, 480, 1);
  // A mouth mask is present, but the lips are all clearly visible, so it is not used.
  SetHalfMouthMask(features, 65);
  Lucernova::LipsMask lips;
  float m[6];
  std::vector<uint8_t> landmark = Bytes(lips.generateLipsMaskByLandmark(features, Image(), 0, m));
  ASSERT_EQ(landmark.size(), static_cast<std::size_t>(kMaskWidth * kMaskHeight));
  for (int radius : {7, 9}) {
    std::vector<uint8_t> expected = landmark;
    Blur(expected, kMaskWidth, kMaskHeight, radius);
    float mr[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    const Image refined = radius == 7 ? lips.generateLipsMaskRefinedV1(features, Image(), 0, mr)
                                      : lips.generateLipsMaskRefinedV2(features, Image(), 0, mr);
    ASSERT_FALSE(refined.empty());
    EXPECT_EQ(Bytes(refined), expected) << radius;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mr[i], m[i]);
  }

  // No mouth mask at all, lips partly hidden: the same for V1.
  Lucernova::FaceFeatures bare = MakeFeatures(kMouth, 480, 480, 1);
  MarkLipsPartlyHidden(bare);
  std::vector<uint8_t> expected = landmark;
  Blur(expected, kMaskWidth, kMaskHeight, 7);
  EXPECT_EQ(Bytes(lips.generateLipsMaskRefinedV1(bare, Image(), 0, m)), expected);
}

TEST(LipsMaskTest, RefinedV1CutsTheLandmarkMaskByTheMouthMask) {
  Lucernova::FaceFeatures features = MakeFeatures(kMouth, 480, 480, 1);
  MarkLipsPartlyHidden(features);
  SetHalfMouthMask(features, 65);
  Lucernova::LipsMask lips;
  float m[6];
  std::vector<uint8_t> expected = Bytes(lips.generateLipsMaskByLandmark(features, Image(), 0, m));
  for (int v = 0; v < kMaskHeight; ++v)
    for (int u = 65; u < kMaskWidth; ++u) expected[v * kMaskWidth + u] = 0;
  Blur(expected, kMaskWidth, kMaskHeight, 7);
  EXPECT_EQ(Bytes(lips.generateLipsMaskRefinedV1(features, Image(), 0, m)), expected);
}

TEST(LipsMaskTest, SecondVersionPullsTheMouthMaskEdgeInsideTheLips) {
  Lucernova::FaceFeatures features = MakeFeatures(kMouth, 480, 480, 1);
  LVCore::LipsMaskImpl impl;
  ASSERT_TRUE(impl.ComputeGeometry(features, 0));
  const Image landmark = impl.DrawLandmarkMask();
  std::vector<uint8_t> mouth(kMaskWidth * kMaskHeight, 0);
  for (int v = 0; v < kMaskHeight; ++v)
    for (int u = 0; u < 65; ++u) mouth[v * kMaskWidth + u] = 255;
  const float transform[6] = {1, 0, 175, 0, 1, 195};
  std::vector<uint8_t> first = Bytes(landmark);
  std::vector<uint8_t> second = first;
  impl.CutByMouthMask(first.data(), mouth.data(), kMaskWidth, kMaskHeight, transform, false);
  impl.CutByMouthMask(second.data(), mouth.data(), kMaskWidth, kMaskHeight, transform, true);
  // Row 27 runs through the upper lip (outer edge near row 16, inner edge at row 40).
  const int row = 27;
  auto at = [&](const std::vector<uint8_t>& b, int u) { return b[row * kMaskWidth + u]; };
  EXPECT_EQ(at(first, 60), 255);
  EXPECT_EQ(at(first, 63), 255);
  EXPECT_EQ(at(first, 64), 255);
  EXPECT_EQ(at(first, 65), 0);
  // The 5 x 5 erosion moves the cut two pixels to the left inside the lips.
  EXPECT_EQ(at(second, 60), 255);
  EXPECT_EQ(at(second, 62), 255);
  EXPECT_EQ(at(second, 63), 0);
  EXPECT_EQ(at(second, 64), 0);
  EXPECT_EQ(at(second, 65), 0);
  // The cut never adds lip.
  for (std::size_t i = 0; i < second.size(); ++i) {
    ASSERT_LE(second[i], first[i]) << i;
  }
}

TEST(LipsMaskTest, OccludedLipsGiveNoRefinedMask) {
  Lucernova::FaceFeatures features;
  features.setFaceCount(1);
  SetMouthFace(features, 0, kMouth, 0.05f);
  features.setDetectionShape(480, 480, 1);
  Lucernova::LipsMask lips;
  float m[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
  Image gray(480, 480, Image::kImageFormat_GRAY, 1);
  std::memset(gray.plane0, 100, static_cast<std::size_t>(gray.stride0) * 480);
  EXPECT_TRUE(lips.generateLipsMaskRefinedV1(features, gray, 0, m).empty());
  EXPECT_TRUE(lips.generateLipsMaskRefinedV2(features, gray, 0, m).empty());
  EXPECT_TRUE(lips.generateLipsMaskRefinedV1Adjust(features, gray, 0, m).empty());
  EXPECT_TRUE(lips.generateLipsMaskRefinedV2Adjust(features, gray, 0, m).empty());
  ExpectUntouched(m);
  // The landmark mask does not look at the lip state.
  EXPECT_FALSE(lips.generateLipsMaskByLandmark(features, gray, 0, m).empty());
}

TEST(LipsMaskTest, LumaWeightsFollowTheirCurve) {
  const auto& t = LVCore::kLipLumaWeights;
  EXPECT_EQ(t[0], 83);
  EXPECT_EQ(t[96], 138);
  EXPECT_EQ(t[255], 82);
  int top = 0;
  for (int i = 0; i < 256; ++i) top = t[i] > t[top] ? i : top;
  EXPECT_EQ(t[top], 139);
  EXPECT_GE(top, 92);
  EXPECT_LE(top, 102);
  // The weighting formula: 255 over luma 0 gives 82, over luma 96 gives 137, 0 stays 0.
  EXPECT_EQ(LVCore::WeightLipMask(255, t[0]), 82);
  EXPECT_EQ(LVCore::WeightLipMask(255, t[96]), 137);
  EXPECT_EQ(LVCore::WeightLipMask(0, t[96]), 0);
}

// Expected adjusted bytes: every V1 byte weighted by the luma weight of `luma`.
std::vector<uint8_t> Weighted(const std::vector<uint8_t>& v1, uint8_t luma) {
  std::vector<uint8_t> out(v1.size());
  for (std::size_t i = 0; i < v1.size(); ++i)
    out[i] = LVCore::WeightLipMask(v1[i], LVCore::kLipLumaWeights[luma]);
  return out;
}

TEST(LipsMaskTest, AdjustedMasksWeightTheV1MaskByTheLumaUnderTheBox) {
  Lucernova::FaceFeatures features = MakeFeatures(kMouth, 480, 480, 1);
  Lucernova::LipsMask lips;
  float m1[6];
  const std::vector<uint8_t> v1 = Bytes(lips.generateLipsMaskRefinedV1(features, Image(), 0, m1));
  ASSERT_FALSE(v1.empty());
  int full = 0;
  for (uint8_t v : v1) full += v == 255;
  ASSERT_GT(full, 100);

  struct Case {
    const char* name;
    Image::ImageFormat format;
    int bytesPerPixel;
    std::array<uint8_t, 4> pixel;  // plane-0 bytes of one pixel (YUY2: one pixel pair)
    uint8_t luma;
  };
  const Case cases[] = {
      {"gray 0", Image::kImageFormat_GRAY, 1, {0, 0, 0, 0}, 0},
      {"gray 96", Image::kImageFormat_GRAY, 1, {96, 0, 0, 0}, 96},
      {"gray 255", Image::kImageFormat_GRAY, 1, {255, 0, 0, 0}, 255},
      // (77 * 200 + 150 * 100 + 29 * 50 + 128) / 256 = 124.
      {"rgba", Image::kImageFormat_RGBA, 4, {200, 100, 50, 255}, 124},
      {"bgra", Image::kImageFormat_BGRA, 4, {50, 100, 200, 255}, 124},
      // The box starts on an odd column, in the middle of a pixel pair.
      {"yuy2", Image::kImageFormat_YUY2, 2, {96, 128, 96, 128}, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int stride = 480 * c.bytesPerPixel;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(stride) * 480);
    const int period = c.format == Image::kImageFormat_YUY2 ? 4 : c.bytesPerPixel;
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = c.pixel[i % period];
    const Image image =
        Image::create_any(480, 480, c.format, 1, buffer.data(), stride);
    ASSERT_FALSE(image.empty());
    const std::vector<uint8_t> want = Weighted(v1, c.luma);
    for (int variant = 0; variant < 2; ++variant) {
      float m[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
      const Image adjusted = variant == 0
                                 ? lips.generateLipsMaskRefinedV1Adjust(features, image, 0, m)
                                 : lips.generateLipsMaskRefinedV2Adjust(features, image, 0, m);
      ASSERT_FALSE(adjusted.empty()) << variant;
      EXPECT_EQ(adjusted.width, kMaskWidth);
      EXPECT_EQ(adjusted.height, kMaskHeight);
      EXPECT_EQ(Bytes(adjusted), want) << variant;
      for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], m1[i]);
    }
  }
}

TEST(LipsMaskTest, AdjustedMaskOfAFullByteOverBlackIs82) {
  Lucernova::FaceFeatures features = MakeFeatures(kMouth, 480, 480, 1);
  Image black(480, 480, Image::kImageFormat_GRAY, 1);
  std::memset(black.plane0, 0, static_cast<std::size_t>(black.stride0) * 480);
  Lucernova::LipsMask lips;
  float m[6];
  const Image v1 = lips.generateLipsMaskRefinedV1(features, Image(), 0, m);
  const Image adjusted = lips.generateLipsMaskRefinedV1Adjust(features, black, 0, m);
  ASSERT_FALSE(adjusted.empty());
  bool sawFull = false;
  for (int v = 0; v < kMaskHeight; ++v) {
    for (int u = 0; u < kMaskWidth; ++u) {
      if (At(v1, u, v) == 255) {
        sawFull = true;
        EXPECT_EQ(At(adjusted, u, v), 82);
      }
      if (At(v1, u, v) == 0) {
        EXPECT_EQ(At(adjusted, u, v), 0);
      }
    }
  }
  EXPECT_TRUE(sawFull);
}

TEST(LipsMaskTest, AdjustedCropScalesWithThePicture) {
  // A picture twice the frame size: only the doubled box (350, 390) 260 x 180 is grey 96.
  Lucernova::FaceFeatures features = MakeFeatures(kMouth, 480, 480, 1);
  Image picture(960, 960, Image::kImageFormat_GRAY, 1);
  for (int y = 0; y < 960; ++y) {
    for (int x = 0; x < 960; ++x) {
      const bool inBox = x >= 350 && x < 610 && y >= 390 && y < 570;
      picture.plane0[y * picture.stride0 + x] = inBox ? 96 : 0;
    }
  }
  Lucernova::LipsMask lips;
  float m[6];
  const std::vector<uint8_t> v1 = Bytes(lips.generateLipsMaskRefinedV1(features, Image(), 0, m));
  EXPECT_EQ(Bytes(lips.generateLipsMaskRefinedV1Adjust(features, picture, 0, m)),
            Weighted(v1, 96));
}

TEST(LipsMaskTest, AdjustedMasksRefuseWhatTheyCannotRead) {
  Lucernova::FaceFeatures features = MakeFeatures(kMouth, 480, 480, 1);
  Lucernova::LipsMask lips;
  float m[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
  EXPECT_TRUE(lips.generateLipsMaskRefinedV1Adjust(features, Image(), 0, m).empty());
  EXPECT_TRUE(lips.generateLipsMaskRefinedV2Adjust(features, Image(), 0, m).empty());
  Image bgr(480, 480, Image::kImageFormat_BGR, 1);
  std::memset(bgr.plane0, 90, static_cast<std::size_t>(bgr.stride0) * 480);
  EXPECT_TRUE(lips.generateLipsMaskRefinedV1Adjust(features, bgr, 0, m).empty());
  // A picture whose box region lies wholly outside it.
  std::vector<uint8_t> tiny(480 * 100, 50);
  const Image shortPicture = Image::create_gray(480, 100, tiny.data());
  EXPECT_TRUE(lips.generateLipsMaskRefinedV1Adjust(features, shortPicture, 0, m).empty());
  ExpectUntouched(m);
}

TEST(LipsMaskTest, AdjustedCropIsClampedToThePicture) {
  // The picture has the frame's width but ends at row 240, inside the lip box (195..285):
  // only its own rows are read (the buffer is exactly the picture's size).
  Lucernova::FaceFeatures features = MakeFeatures(kMouth, 480, 480, 1);
  std::vector<uint8_t> pixels(480 * 240, 96);
  const Image picture = Image::create_gray(480, 240, pixels.data());
  Lucernova::LipsMask lips;
  float m[6];
  const Image adjusted = lips.generateLipsMaskRefinedV1Adjust(features, picture, 0, m);
  ASSERT_FALSE(adjusted.empty());
  const std::vector<uint8_t> v1 = Bytes(lips.generateLipsMaskRefinedV1(features, Image(), 0, m));
  EXPECT_EQ(Bytes(adjusted), Weighted(v1, 96));
}

}  // namespace
