#include "face/geometry/Occluders.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

// A 17-point face whose outline (rows 0, 1, 2, 3, 8, 7, 6, 5) is the square [x0, x0 + 40]^2
// traced with its edge midpoints; the other rows sit at its centre.
LVAI::PointMatrix Square17(float x0, float y0) {
  LVAI::PointMatrix p = LVAI::PointMatrix::Constant(17, 2, 0.0f);
  p.col(0).setConstant(x0 + 20);
  p.col(1).setConstant(y0 + 20);
  const float corners[8][2] = {{0, 0}, {0, 20}, {0, 40}, {20, 40}, {40, 40}, {40, 20}, {40, 0}, {20, 0}};
  const int rows[8] = {0, 1, 2, 3, 8, 7, 6, 5};
  for (int k = 0; k < 8; ++k) p.row(rows[k]) << x0 + corners[k][0], y0 + corners[k][1];
  return p;
}

LVAI::FaceInternal Face(const LVAI::PointMatrix& landmarks, LVAI::Box4f box = {0, 0, 0, 0}) {
  LVAI::FaceInternal face;
  face.landmarks = landmarks;
  face.box = box;
  return face;
}

LVAI::SimilarityMatrix Identity() {
  LVAI::SimilarityMatrix m;
  m << 1, 0, 0, 0, 1, 0;
  return m;
}

double Area(const LVAI::PolygonList& polygons) {
  double area = 0;
  for (const LVAI::Polygon& p : polygons) area += cv::contourArea(p, true);
  return area;
}

cv::Mat Fill(const LVAI::PolygonList& polygons, int side) {
  cv::Mat mask = cv::Mat::zeros(side, side, CV_8U);
  if (!polygons.empty()) cv::fillPoly(mask, polygons, cv::Scalar(255));
  return mask;
}

TEST(Occluders, OverlappingSquaresLeaveTheNeighboursOwnPart) {
  LVAI::FaceVector faces;
  faces.push_back(Face(Square17(10, 10)));  // cropped: [10, 50]^2
  faces.push_back(Face(Square17(30, 30)));  // neighbour: [30, 70]^2
  const LVAI::PolygonList occluders = LVAI::BuildOccluderPolygons(faces, 0, Identity(), 100);
  ASSERT_EQ(occluders.size(), 1u);
  // 40^2 - 20^2, the L-shaped rest of the neighbour's square, its edge midpoints kept.
  EXPECT_DOUBLE_EQ(std::fabs(Area(occluders)), 1200.0);
  EXPECT_EQ(occluders[0].size(), 8u);
  // Filled as the crop preparers fill: the neighbour's 41 x 41 pixels less the 20 x 20 that
  // lie inside the own square, off its far edges.
  const cv::Mat mask = Fill(occluders, 100);
  EXPECT_EQ(cv::countNonZero(mask), 41 * 41 - 20 * 20);
  EXPECT_EQ(mask.at<uchar>(40, 40), 0);  // the overlap stays
  EXPECT_EQ(mask.at<uchar>(60, 60), 255);
  EXPECT_EQ(mask.at<uchar>(35, 65), 255);
  EXPECT_EQ(mask.at<uchar>(20, 20), 0);  // the own face is never blanked
}

TEST(Occluders, NeighboursThatContributeNothing) {
  const LVAI::PointMatrix own = Square17(10, 10);
  struct Case {
    const char* what;
    LVAI::PointMatrix neighbour;
  };
  LVAI::PointMatrix p142 = LVAI::PointMatrix::Constant(142, 2, 60.0f);
  const std::vector<Case> cases = {
      {"all negative", Square17(-90, -90)},
      {"on the origin's edges", Square17(-40, -40)},
      {"beyond the far corner", Square17(100, 100)},
      {"142 points", p142},
      {"no landmarks", LVAI::PointMatrix(0, 2)},
      {"inside the own outline", Square17(15, 15) * 0.5f + LVAI::PointMatrix::Constant(17, 2, 12)},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LVAI::FaceVector faces;
    faces.push_back(Face(own));
    faces.push_back(Face(c.neighbour));
    EXPECT_TRUE(LVAI::BuildOccluderPolygons(faces, 0, Identity(), 100).empty());
  }
  // Past the far corner on one axis only still reaches into the crop.
  LVAI::FaceVector faces;
  faces.push_back(Face(own));
  faces.push_back(Face(Square17(120, 30)));
  faces.push_back(Face(Square17(60, 60)));
  const LVAI::PolygonList kept = LVAI::BuildOccluderPolygons(faces, 0, Identity(), 100);
  EXPECT_EQ(kept.size(), 2u);
}

TEST(Occluders, AnOwnFaceWithoutOutlineUsesItsMappedBox) {
  LVAI::SimilarityMatrix shift;
  shift << 2, 0, -20, 0, 2, -20;  // frame to crop: x -> 2 x - 20
  for (int rows : {0, 142}) {
    SCOPED_TRACE(rows);
    LVAI::FaceVector faces;
    faces.push_back(Face(LVAI::PointMatrix::Constant(rows, 2, 25.0f), {10, 10, 20, 20}));
    faces.push_back(Face(Square17(20, 20)));  // crop [20, 100]^2
    const LVAI::PolygonList occluders = LVAI::BuildOccluderPolygons(faces, 0, shift, 200);
    // Own box in the crop: [0, 40]^2, of which [20, 40]^2 overlaps: 80^2 - 20^2.
    EXPECT_DOUBLE_EQ(std::fabs(Area(occluders)), 6000.0);
  }
  // An index past the list subtracts nothing.
  LVAI::FaceVector faces;
  faces.push_back(Face(Square17(10, 10)));
  EXPECT_DOUBLE_EQ(std::fabs(Area(LVAI::BuildOccluderPolygons(faces, 5, Identity(), 100))), 1600.0);
}

TEST(Occluders, OutlinesOfTheTwoLayouts) {
  LVAI::PointMatrix p130(130, 2);
  for (int r = 0; r < 130; ++r) p130.row(r) << r + 0.9f, -r - 0.9f;
  const LVAI::Polygon outline = LVAI::FaceOutlinePolygon(p130);
  ASSERT_EQ(outline.size(), 43u);
  EXPECT_EQ(outline[0], cv::Point(0, 0));  // truncated toward zero
  EXPECT_EQ(outline[32], cv::Point(32, -32));
  EXPECT_EQ(outline[33], cv::Point(46, -46));
  EXPECT_EQ(outline[37], cv::Point(42, -42));
  EXPECT_EQ(outline[38], cv::Point(37, -37));
  EXPECT_EQ(outline[42], cv::Point(33, -33));
  EXPECT_EQ(LVAI::FaceOutlinePolygon(Square17(0, 0)).size(), 8u);
  for (int rows : {0, 5, 118, 142}) {
    EXPECT_TRUE(LVAI::FaceOutlinePolygon(LVAI::PointMatrix::Ones(rows, 2)).empty()) << rows;
  }
  LVAI::PointMatrix wild = Square17(0, 0);
  wild(0, 0) = std::nanf("");
  wild(1, 0) = 1e20f;
  wild(2, 1) = -1e20f;
  const LVAI::Polygon held = LVAI::FaceOutlinePolygon(wild);
  EXPECT_EQ(held[0].x, 0);
  EXPECT_EQ(held[1].x, INT32_MAX);
  EXPECT_EQ(held[2].y, INT32_MIN);
}

TEST(Occluders, SubtractionKeepsHolesAsTheirOwnPaths) {
  LVAI::PolygonList subject = {{{0, 0}, {0, 30}, {30, 30}, {30, 0}}};
  LVAI::SubtractPolygons(subject, {{{10, 10}, {10, 20}, {20, 20}, {20, 10}}});
  ASSERT_EQ(subject.size(), 2u);
  EXPECT_DOUBLE_EQ(std::fabs(Area(subject)), 800.0);
  LVAI::PolygonList nothing;
  LVAI::SubtractPolygons(nothing, {{{0, 0}, {0, 1}, {1, 1}}});
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
