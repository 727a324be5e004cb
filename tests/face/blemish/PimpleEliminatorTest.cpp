#include "face/blemish/PimpleEliminator.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/LogCapture.h"

namespace {

using ManualSpotless::CPimpleEliminator;
using ManualSpotless::FaceRoi;
using ManualSpotless::SpotFace;

// A face whose 124 region points span [left, right] x [top, bottom]; the points past 123
// lie far outside and must not count.
SpotFace BoxFace(float left, float top, float right, float bottom) {
  SpotFace face;
  for (int i = 0; i < ManualSpotless::kSpotFaceRoiPoints; ++i) {
    const float t = float(i) / (ManualSpotless::kSpotFaceRoiPoints - 1);
    face.points[2 * i] = i % 2 == 0 ? left + (right - left) * t : right - (right - left) * t;
    face.points[2 * i + 1] = i % 3 == 0 ? top + (bottom - top) * t : bottom - (bottom - top) * t;
  }
  face.points[0] = left;
  face.points[1] = top;
  face.points[2] = right;
  face.points[3] = bottom;
  for (int i = ManualSpotless::kSpotFaceRoiPoints; i < ManualSpotless::kSpotFacePoints; ++i) {
    face.points[2 * i] = -5000;
    face.points[2 * i + 1] = 9000;
  }
  face.pointCount = ManualSpotless::kSpotFaceRoiPoints;
  return face;
}

// A face whose region comes out exactly width x height (even, at least 6) at the top-left
// corner of a larger image, where the margin is clamped away on two sides.
SpotFace RegionFace(int width, int height) {
  return BoxFace(0, 0, float(width) - 5, float(height) - 5);
}

int CountText(const lvtest::LogCapture& log, const std::string& text) {
  int count = 0;
  for (const lvtest::LogEntry& e : log.Entries()) {
    if (e.text != text) continue;
    EXPECT_EQ(e.priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(e.tag, "ManualSpotless");
    ++count;
  }
  return count;
}

TEST(PimpleEliminatorTest, NewEliminatorHasItsDefaults) {
  CPimpleEliminator eliminator;
  EXPECT_EQ(eliminator.m_bSpot, 0);
  EXPECT_EQ(eliminator.m_bBlackHead, 0);
  EXPECT_EQ(eliminator.m_nType, 2);
  EXPECT_EQ(eliminator.m_nLimitWidth, 600);
  EXPECT_EQ(eliminator.m_nLimitHeight, 800);
  EXPECT_FALSE(eliminator.Pool().IsAttached());
  EXPECT_TRUE(eliminator.Pool().HandedOut().empty());
}

struct RoiCase {
  const char* what;
  float left, top, right, bottom;  // point box
  int imageWidth, imageHeight;
  FaceRoi want;
};

TEST(PimpleEliminatorTest, FaceRoiGrowsClampsAndKeepsChromaAlignment) {
  const std::vector<RoiCase> cases = {
      // Box 20..70 x 30..90 grows to 15..75 x 25..95: the odd left edge moves to 16, the
      // sizes 60 and 70 are already even.
      {"odd left edge", 20, 30, 70, 90, 200, 200, {16, 25, 60, 70}},
      {"even left edge", 21, 30, 70.9f, 91.5f, 200, 200, {16, 25, 58, 70}},
      // Coordinates truncate toward zero before the margin: 19.9 is 19, -0.5 is 0.
      {"truncated", 19.9f, -0.5f, 60.99f, 40.2f, 200, 200, {14, 0, 50, 44}},
      // Clamped to the image: right and bottom stop at 99 and 79.
      {"clamped", -30, -40, 500, 600, 100, 80, {0, 0, 98, 78}},
      {"odd size rounds down", 10, 10, 31, 42, 200, 200, {6, 5, 30, 42}},
      {"all outside", 300, 300, 400, 400, 100, 100, {100, 99, 0, 0}},
      {"empty image", 10, 10, 40, 40, 0, 100, {0, 0, 0, 0}},
  };
  ASSERT_FALSE(cases.empty());
  for (const RoiCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SpotFace face = BoxFace(c.left, c.top, c.right, c.bottom);
    const FaceRoi roi = ManualSpotless::GetFaceRoi(face.points, c.imageWidth, c.imageHeight);
    EXPECT_EQ(roi.x0, c.want.x0);
    EXPECT_EQ(roi.y0, c.want.y0);
    EXPECT_EQ(roi.width, c.want.width);
    EXPECT_EQ(roi.height, c.want.height);
    EXPECT_EQ(roi.x0 % 2, 0);
    EXPECT_EQ(roi.width % 2, 0);
    EXPECT_EQ(roi.height % 2, 0);
    if (c.imageWidth > 0 && roi.width > 0) {
      EXPECT_LE(roi.x0 + roi.width, c.imageWidth);
      EXPECT_LE(roi.y0 + roi.height, c.imageHeight);
    }
  }
}

TEST(PimpleEliminatorTest, FaceRoiTakesNonFinitePointsWithoutFault) {
  SpotFace face = BoxFace(20, 20, 60, 60);
  face.points[10] = std::numeric_limits<float>::quiet_NaN();
  face.points[11] = 1e30f;
  face.points[12] = -1e30f;
  const FaceRoi roi = ManualSpotless::GetFaceRoi(face.points, 100, 100);
  EXPECT_EQ(roi.x0, 0);
  EXPECT_EQ(roi.y0, 15);
  EXPECT_EQ(roi.width, 64);
  EXPECT_EQ(roi.height, 84);
}

struct WorkSizeCase {
  int regionWidth, regionHeight;
  int workWidth, workHeight;
};

TEST(PimpleEliminatorTest, WorkSizeIsReducedOnlyAtBothLimits) {
  const std::vector<WorkSizeCase> cases = {
      {700, 700, 700, 700},     // only the width limit reached
      {500, 1000, 500, 1000},   // only the height limit reached
      {600, 800, 600, 800},     // at both: s = sqrt(600 * 800 / 0.75) = 800
      {900, 1000, 657, 730},    // s = 730.3, w = (int)(0.9 * 730 + 0.5)
      {1200, 1600, 600, 800},
      {1000, 900, 730, 657},    // s = 657.3, w = (int)(1.111 * 657 + 0.5)
  };
  ASSERT_FALSE(cases.empty());
  for (const WorkSizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.regionWidth << " x " << c.regionHeight);
    int w = -1;
    int h = -1;
    ManualSpotless::GetWorkSize(c.regionWidth, c.regionHeight, 600, 800, w, h);
    EXPECT_EQ(w, c.workWidth);
    EXPECT_EQ(h, c.workHeight);
  }
  int w = -1;
  int h = -1;
  ManualSpotless::GetWorkSize(700, 700, 480, 640, w, h);  // the smaller limits reduce it
  EXPECT_EQ(h, 554);
  EXPECT_EQ(w, 554);
}

TEST(PimpleEliminatorTest, WorkBufferSizeTakesTheLargestAreas) {
  lvtest::LogCapture log;
  const SpotFace faces[] = {RegionFace(100, 100), RegionFace(900, 1000)};
  {
    const FaceRoi roi = ManualSpotless::GetFaceRoi(faces[1].points, 2000, 2000);
    ASSERT_EQ(roi.width, 900);
    ASSERT_EQ(roi.height, 1000);
  }
  EXPECT_EQ(CPimpleEliminator::GetWorkBufferSize(2000, 2000, faces, 2, 600, 800),
            26u * (657u * 730u) + 4u * (900u * 1000u));
  // 1600 x 600 reaches only the width limit and keeps its size, so it gives both maxima.
  const SpotFace mixed[] = {RegionFace(900, 1000), RegionFace(1600, 600)};
  EXPECT_EQ(CPimpleEliminator::GetWorkBufferSize(2000, 2000, mixed, 2, 600, 800),
            26u * (1600u * 600u) + 4u * (1600u * 600u));
  // The largest region (1200 x 1600, worked at 600 x 800) and the largest work area
  // (1000 x 700, worked at full size) come from different faces.
  const SpotFace split[] = {RegionFace(1200, 1600), RegionFace(1000, 700)};
  EXPECT_EQ(CPimpleEliminator::GetWorkBufferSize(2000, 2000, split, 2, 600, 800),
            26u * (1000u * 700u) + 4u * (1200u * 1600u));
  // A face too small to process does not count.
  const SpotFace withSmall[] = {RegionFace(8, 200), RegionFace(40, 30)};
  EXPECT_EQ(CPimpleEliminator::GetWorkBufferSize(2000, 2000, withSmall, 2, 600, 800),
            30u * (40u * 30u));
  EXPECT_EQ(CountText(log, "CPimpleEliminator:: max face is too small"), 0);
}

TEST(PimpleEliminatorTest, WorkBufferSizeWithoutAFaceLargeEnoughIsZero) {
  const SpotFace tooNarrow[] = {RegionFace(8, 200), RegionFace(200, 8)};
  struct Case {
    const char* what;
    const SpotFace* faces;
    int count;
  };
  const std::vector<Case> cases = {
      {"regions below 10", tooNarrow, 2}, {"no faces", tooNarrow, 0}, {"no list", nullptr, 3}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lvtest::LogCapture log;
    EXPECT_EQ(CPimpleEliminator::GetWorkBufferSize(400, 400, c.faces, c.count, 600, 800), 0u);
    EXPECT_EQ(CountText(log, "CPimpleEliminator:: max face is too small"), 1);
  }
  // The region of 10 x 10 is the smallest that counts.
  const SpotFace tenByTen[] = {RegionFace(10, 10)};
  EXPECT_EQ(CPimpleEliminator::GetWorkBufferSize(400, 400, tenByTen, 1, 600, 800), 3000u);
}

// A block of the computed size serves the work planes of the largest face from the block.
TEST(PimpleEliminatorTest, BlockOfTheWorkSizeHoldsTheFacesPlanes) {
  lvtest::LogCapture log;
  const SpotFace faces[] = {RegionFace(900, 1000)};
  const uint64_t size = CPimpleEliminator::GetWorkBufferSize(2000, 2000, faces, 1, 600, 800);
  std::vector<uint8_t> block(size);
  CPimpleEliminator eliminator;
  ManualSpotless::LocalBufferPool& pool = eliminator.Pool();
  pool.Reset();
  pool.Attach(block.data(), block.size());
  const std::size_t plane = 657u * 730u;
  std::vector<ManualSpotless::LocalBufferHandle> buffers;
  for (const char* name : {"Process_ScaleY", "Process_ScaleSkinMask", "Process_ScaleGlassMask",
                           "Process_ScaleProtectMask", "Process_ScaleU", "Process_ScaleV"}) {
    buffers.push_back(pool.GetBuffer(plane, name));
  }
  buffers.push_back(pool.GetBuffer(4 * plane, "Process_ScaleLabels"));
  buffers.push_back(pool.GetBuffer(4u * 900u * 1000u, "Process_RoiLabels"));
  for (const auto& b : buffers) EXPECT_TRUE(b->fromBlock) << b->name;
  for (const auto& b : buffers) pool.Release(b);
  EXPECT_TRUE(pool.HandedOut().empty());
  EXPECT_EQ(pool.FreeRanges().size(), 1u);
  EXPECT_FALSE(log.Contains("MallocLocalBuffer"));
  pool.Reset();
}

}  // namespace
