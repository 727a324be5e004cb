/*
 * Checks the counting of luma values over a whole plane and over regions spanned by face
 * landmarks. The tests build a byte plane and write landmarks straight into the internal face
 * list; the region functions turn these into a box clamped to the plane and add its pixels to the
 * bins. The caller starts the pixel count at -1, so it ends one below the number of pixels, and
 * the mean is the sum divided by that lower count. Bins, count and mean are often preset to odd
 * values to show what a call clears or leaves alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "core/FaceFeaturesImpl.h"
#include "core/FaceFeaturesInternal.h"
#include "core/ReduceLandmarks.h"
#include "effect/params/LumaHistogram.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::FaceFeatures;
using Lucernova::FaceLumaHistogram;
using Lucernova::FaceSideLumaHistogram;
using Lucernova::FaceSideLumaHistogram2;
using Lucernova::LumaBins;
using Lucernova::LumaHistogram;

using RegionFunction = void (*)(FaceFeatures&, const uint8_t*, int32_t, int32_t, int32_t, LumaBins&,
                                int32_t&, float&);

// The stride may exceed the width; the extra bytes at the end of each row are padding that must
// not be counted.
struct Plane {
  int32_t width;
  int32_t height;
  int32_t stride;
  std::vector<uint8_t> bytes;

  Plane(int32_t w, int32_t h, int32_t s, uint8_t value) : width(w), height(h), stride(s) {
    bytes.assign(static_cast<size_t>(s) * h, value);
  }
  // Rows are found by stride, not width. Coordinates are not checked, so callers must stay inside
  // the plane.
  uint8_t& at(int32_t x, int32_t y) { return bytes[static_cast<size_t>(y) * stride + x]; }
};

// Comparing the sum over all bins catches stray counts in levels that a test does not name.
int64_t Total(const LumaBins& bins) {
  int64_t total = 0;
  for (int32_t b : bins) total += b;
  return total;
}

// Faces of `points` internal landmarks, all at (0, 0) except the ones listed.
struct PointAt {
  int index;
  float x;
  float y;
};

void AddFace(FaceFeatures& features, int points, const std::vector<PointAt>& placed) {
  LVAI::FaceFeaturesInternal* faces = LVCore::FaceFeaturesImpl::Of(features)->m_pInternal.get();
  // The index is taken before the new face is appended, so it is the one the setters below need.
  const size_t i = faces->faces.size();
  faces->faces.emplace_back();
  // Coordinates are interleaved as x, y pairs, two floats per landmark. Each placed index must be
  // below the number of points.
  std::vector<float> xy(2 * points, 0.0f);
  for (const PointAt& p : placed) {
    xy[2 * p.index] = p.x;
    xy[2 * p.index + 1] = p.y;
  }
  LVAI::SetLandmarks(faces, i, xy.data(), points);
  std::vector<float> visibility(points, 1.0f);
  LVAI::SetVisibility(faces, i, visibility.data(), points);
  LVAI::SetConfidence(faces, i, 0.9f);
}

// The dense points that the 118-point reduction turns into reduced points 9, 23, 34, 45.
int Dense(int reduced) { return LVCore::kLandmarkReductionTable[reduced]; }

// A dense face whose reduced points 9, 23, 34, 45 span [x0, x1] x [y0, y1].
void AddDenseFace(FaceFeatures& features, float x0, float y0, float x1, float y1) {
  // All other landmarks stay at (0, 0), so reading a wrong one would stretch a region that lies
  // away from the origin towards it.
  AddFace(features, 142,
          {{Dense(9), x0, y0}, {Dense(23), x1, y0}, {Dense(34), x1, y1}, {Dense(45), x0, y1}});
}

TEST(LumaHistogramTest, CountsEveryStepthPixelOfEveryStepthRow) {
  // Two padding bytes per row hold 0, a value that no real pixel has, so counting them would raise
  // the total.
  Plane plane(4, 4, 6, 0);
  uint8_t value = 1;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) plane.at(x, y) = value++;
  LumaBins bins;
  // The preset value shows that the bins are cleared before counting.
  bins.fill(77);
  LumaHistogram(plane.bytes.data(), 4, 4, 6, 2, bins);
  EXPECT_EQ(Total(bins), 4);
  for (int v : {1, 3, 9, 11}) EXPECT_EQ(bins[v], 1) << v;  // (0,0) (2,0) (0,2) (2,2)

  LumaHistogram(plane.bytes.data(), 4, 4, 6, 1, bins);
  EXPECT_EQ(Total(bins), 16);
  LumaHistogram(plane.bytes.data(), 4, 3, 6, 3, bins);  // rows 0; columns 0 and 3
  EXPECT_EQ(Total(bins), 2);
  EXPECT_EQ(bins[1] + bins[4], 2);
}

TEST(LumaHistogramTest, NothingIsCountedForBadPlanes) {
  Plane plane(4, 4, 4, 9);
  struct Case {
    const uint8_t* data;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t step;
    bool logged;
  };
  // An empty plane is a normal input and is passed over silently, while a null pointer, a stride
  // below the width or a step below 1 is logged. The bins are cleared in either case.
  const std::vector<Case> cases = {
      {plane.bytes.data(), 0, 4, 4, 1, false}, {plane.bytes.data(), -3, 4, 4, 1, false},
      {plane.bytes.data(), 4, 0, 4, 1, false}, {nullptr, 4, 4, 4, 1, true},
      {plane.bytes.data(), 4, 4, 3, 1, true},  {plane.bytes.data(), 4, 4, 4, 0, true},
      {plane.bytes.data(), 4, 4, 4, -2, true},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    // A new capture for each case keeps an earlier message from counting for a later one.
    lvtest::LogCapture log;
    LumaBins bins;
    bins.fill(5);
    LumaHistogram(c.data, c.width, c.height, c.stride, c.step, bins);
    EXPECT_EQ(Total(bins), 0) << c.width << " " << c.stride << " " << c.step;
    EXPECT_EQ(!log.Entries().empty(), c.logged) << c.width << " " << c.stride << " " << c.step;
  }
}

TEST(FaceLumaHistogramTest, WithoutFacesNothingIsTouched) {
  Plane plane(8, 8, 8, 10);
  const RegionFunction functions[] = {FaceLumaHistogram, FaceSideLumaHistogram,
                                      FaceSideLumaHistogram2};
  for (RegionFunction fn : functions) {
    FaceFeatures faces;
    LumaBins bins;
    bins.fill(3);
    int32_t count = -1;
    float mean = 0.0f;
    fn(faces, plane.bytes.data(), 8, 8, 8, bins, count, mean);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(mean, 0.0f);
    // Here the bins keep their old contents, unlike a call with at least one face, which clears
    // them first.
    EXPECT_EQ(Total(bins), 3 * 256);
  }
}

TEST(FaceLumaHistogramTest, RegionOfTheReducedPointsWithCountFromMinusOne) {
  // Pixels outside the 10 by 10 block hold 7, so a box that is one row or column too large changes
  // the total.
  Plane plane(64, 48, 70, 7);
  for (int y = 10; y <= 19; ++y)
    for (int x = 20; x <= 29; ++x) plane.at(x, y) = 100;
  FaceFeatures faces;
  AddDenseFace(faces, 20.9f, 10.2f, 29.7f, 19.99f);  // truncated to 20..29, 10..19
  // Taken before the call, for the later check that reducing the landmarks did not alter the
  // caller's face.
  const LVAI::FaceFeaturesInternal before =
      LVAI::copyFaceList(*LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal);

  LumaBins bins;
  bins.fill(9);
  int32_t count = -1;
  float mean = 0.0f;
  FaceLumaHistogram(faces, plane.bytes.data(), 64, 48, 70, bins, count, mean);
  EXPECT_EQ(bins[100], 100);
  EXPECT_EQ(Total(bins), 100);
  // 100 pixels counted from -1 give 99. The mean divides by that count, so it is 10000 / 99, about
  // 101.01, although each pixel in the region is 100.
  EXPECT_EQ(count, 99);
  EXPECT_NEAR(mean, 10000.0f / 99.0f, 1e-4f);
  // The caller's faces keep their dense landmarks.
  const LVAI::FaceInternal& face = LVCore::FaceFeaturesImpl::Of(faces)->m_pInternal->faces[0];
  ASSERT_EQ(face.landmarks.rows(), 142);
  EXPECT_TRUE(face.landmarks.isApprox(before.faces[0].landmarks));
}

TEST(FaceLumaHistogramTest, RegionsOfSeveralFacesAddUp) {
  Plane plane(64, 48, 64, 50);
  FaceFeatures faces;
  AddDenseFace(faces, 0.0f, 0.0f, 1.0f, 1.0f);      // 4 pixels
  AddDenseFace(faces, 10.0f, 10.0f, 12.0f, 10.0f);  // 3 pixels
  AddFace(faces, 40, {});                           // too few points to hold a region
  LumaBins bins;
  int32_t count = -1;
  float mean = 0.0f;
  FaceLumaHistogram(faces, plane.bytes.data(), 64, 48, 64, bins, count, mean);
  EXPECT_EQ(bins[50], 7);
  // The count starts from -1 once, not once per face: 4 + 3 pixels end at 6. The third face adds
  // nothing.
  EXPECT_EQ(count, 6);
  EXPECT_NEAR(mean, 350.0f / 6.0f, 1e-4f);
}

TEST(FaceLumaHistogramTest, LandmarksOutsideThePlaneAreClamped) {
  struct Case {
    float x0, y0, x1, y1;
    int32_t pixels;
  };
  const std::vector<Case> cases = {
      {-5.0f, -5.0f, 3.0f, 2.0f, 4 * 3},          // clamped to column 0 and row 0
      {60.0f, 40.0f, 90.0f, 70.0f, 4 * 8},        // to column 63 and row 47
      {-20.0f, 5.0f, -10.0f, 6.0f, 1 * 2},        // wholly left: the border column
      {5.0f, 100.0f, 7.0f, 200.0f, 3 * 1},        // wholly below: the border row
      {-9.0f, -9.0f, 1000.0f, 1000.0f, 64 * 48},  // the whole plane
      {-0.9f, -0.5f, -0.1f, -0.2f, 1},            // truncated toward zero: pixel (0, 0)
  };
  ASSERT_FALSE(cases.empty());
  // A plane filled with 1 turns bins[1] into the number of pixels in the region.
  Plane plane(64, 48, 64, 1);
  for (const Case& c : cases) {
    // Each case needs its own face list, since the regions of all faces in a list add up.
    FaceFeatures faces;
    AddDenseFace(faces, c.x0, c.y0, c.x1, c.y1);
    LumaBins bins;
    int32_t count = -1;
    float mean = 0.0f;
    FaceLumaHistogram(faces, plane.bytes.data(), 64, 48, 64, bins, count, mean);
    EXPECT_EQ(bins[1], c.pixels) << c.x0 << ", " << c.y0;
    EXPECT_EQ(count, c.pixels - 1) << c.x0 << ", " << c.y0;
  }
}

TEST(FaceLumaHistogramTest, SideRegionsUseTheirOwnLandmarksUnreduced) {
  struct Case {
    RegionFunction fn;
    std::vector<int> xPoints;
    std::vector<int> yPoints;
  };
  // The first and last index of each list later receive the extremes, so the order within a list
  // matters.
  const std::vector<Case> cases = {
      {FaceSideLumaHistogram, {1, 4, 18, 22}, {1, 4, 24}},
      {FaceSideLumaHistogram2, {10, 13, 36, 40}, {10, 13, 42}},
  };
  ASSERT_FALSE(cases.empty());
  // A gradient plane: value = x + 4 y, so the bins tell which pixels were counted.
  Plane plane(40, 40, 40, 0);
  // The largest value is 39 + 4 * 39 = 195, which fits in a byte. Inside the expected box the
  // values run from 17 to 32, each occurring once.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) plane.at(x, y) = static_cast<uint8_t>(x + 4 * y);
  for (const Case& c : cases) {
    // Each bounding point sets one extreme: x from 5 to 8 and y from 3 to 6, with the other
    // coordinate inside; every other point lies far outside in both coordinates, so it
    // would widen the region if it were read.
    std::vector<PointAt> placed;
    for (int k = 0; k < 142; ++k) placed.push_back({k, 30.0f, 30.0f});
    for (int k : c.xPoints) placed[k] = {k, 6.0f, 4.0f};
    for (int k : c.yPoints) placed[k] = {k, 6.0f, 4.0f};
    // Point 1 heads both lists of the first case and ends at (5, 3), while 22 takes x = 8 and 24
    // takes y = 6. This spans 4 by 4 pixels, hence the count of 15.
    placed[c.xPoints.front()].x = 5.0f;
    placed[c.xPoints.back()].x = 8.0f;
    placed[c.yPoints.front()].y = 3.0f;
    placed[c.yPoints.back()].y = 6.0f;
    FaceFeatures faces;
    AddFace(faces, 142, placed);

    LumaBins bins;
    int32_t count = -1;
    float mean = 0.0f;
    c.fn(faces, plane.bytes.data(), 40, 40, 40, bins, count, mean);
    LumaBins expected{};
    float sum = 0.0f;
    // The expected bins are built by direct counting over the inclusive box, independent of any
    // landmarks.
    for (int y = 3; y <= 6; ++y)
      for (int x = 5; x <= 8; ++x) {
        ++expected[x + 4 * y];
        sum += static_cast<float>(x + 4 * y);
      }
    EXPECT_EQ(bins, expected) << c.xPoints.front();
    EXPECT_EQ(count, 15);
    EXPECT_NEAR(mean, sum / 15.0f, 1e-4f);
  }
}

TEST(FaceLumaHistogramTest, SideRegionsSkipFacesWithTooFewPoints) {
  Plane plane(16, 16, 16, 4);
  FaceFeatures faces;
  // With 30 points the highest index is 29, which covers 24 for the first form but not 42 for the
  // second.
  AddFace(faces, 30, {{1, 2.0f, 2.0f}, {4, 3.0f, 3.0f}});  // enough for the first form only
  LumaBins bins;
  int32_t count = -1;
  float mean = 0.0f;
  FaceSideLumaHistogram2(faces, plane.bytes.data(), 16, 16, 16, bins, count, mean);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(Total(bins), 0);  // cleared: there was a face
  // The count is still -1 from the skipped call. Points 1 and 4 together with those at the origin
  // span columns and rows 0 to 3, so pixels are counted now.
  FaceSideLumaHistogram(faces, plane.bytes.data(), 16, 16, 16, bins, count, mean);
  EXPECT_GT(count, 0);
}

}  // namespace
