#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "service/face/FaceMeasures.h"
#include "service/face/ModelFace2D.h"
#include "service/face/PlanarGeometry.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::ModelFace2D;

constexpr int kLandmarks = ModelFace2D::kLandmarkCount;
constexpr int kDense = ModelFace2D::kMeshPointCount;

struct TemplateFace {
  std::vector<Vector2> landmarks;
  std::vector<Vector2> dense;
};

TemplateFace Template(int mode) {
  ModelFace2D face(false);
  face.LoadTemplate();
  face.m_nMode = mode;
  return {{face.GetLandmarksPixels(), face.GetLandmarksPixels() + kLandmarks},
          {face.GetMeshPointsPixels(), face.GetMeshPointsPixels() + kDense}};
}

// Landmarks with the point between the eyes at the origin and the jaw ends at -left and
// +right on the x axis.
std::vector<Vector2> JawFace(float left, float right) {
  std::vector<Vector2> lm(kLandmarks);
  lm[21] = Vector2(-1.0f, 0.0f);
  lm[39] = Vector2(1.0f, 0.0f);
  lm[109] = Vector2(-left, 0.0f);
  lm[141] = Vector2(right, 0.0f);
  return lm;
}

TEST(FaceMeasuresTest, BoundaryFactorFallsFromOneToZeroBetweenTheBounds) {
  struct Case {
    float left;
    float right;
    float expected;
  };
  const Case cases[] = {
      {100.0f, 300.0f, 0.5f}, {300.0f, 100.0f, 0.5f},   // r = 3 and 1/3
      {100.0f, 200.0f, 1.0f}, {100.0f, 400.0f, 0.0f},   // r = 2, 4
      {100.0f, 100.0f, 1.0f}, {100.0f, 250.0f, 1.0f},   // r = 1, the lower bound
      {100.0f, 350.0f, 0.0f}, {100.0f, 325.0f, 0.25f},  // the upper bound, r = 3.25
      {0.0f, 0.0f, 1.0f},     {0.0f, 100.0f, 0.0f},     // both distances 0; one 0
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    const std::vector<Vector2> lm = JawFace(c.left, c.right);
    EXPECT_NEAR(ServiceEngine::GetBoundaryFactor(lm.data(), kLandmarks, 2.5f, 3.5f), c.expected,
                1e-5)
        << c.left << " " << c.right;
  }
  const std::vector<Vector2> lm = JawFace(100.0f, 300.0f);
  EXPECT_EQ(ServiceEngine::GetBoundaryFactor(lm.data(), 193, 2.5f, 3.5f), -1.0f);
  EXPECT_EQ(ServiceEngine::GetBoundaryFactor(nullptr, kLandmarks, 2.5f, 3.5f), -1.0f);
  // Equal bounds: a step at the bound, not a division by zero.
  EXPECT_EQ(ServiceEngine::GetBoundaryFactor(lm.data(), kLandmarks, 3.0f, 3.0f), 0.0f);
  EXPECT_EQ(
      ServiceEngine::GetBoundaryFactor(JawFace(100.0f, 200.0f).data(), kLandmarks, 3.0f, 3.0f),
      1.0f);
}

TEST(FaceMeasuresTest, SideFaceFalseOnTheFrontalTemplates) {
  for (int mode : {1, 2}) {
    const TemplateFace face = Template(mode);
    for (float degrees : {30.0f, 75.0f}) {
      EXPECT_FALSE(ServiceEngine::IsSideFace(face.landmarks.data(), kLandmarks, degrees))
          << "mode " << mode << " degrees " << degrees;
    }
  }
}

// Each one of these moves alone makes the template a side face.
TEST(FaceMeasuresTest, SideFaceTrueWhenAPartCrossesTheOutline) {
  struct Case {
    const char* name;
    std::function<void(std::vector<Vector2>&)> move;
  };
  const Case cases[] = {
      {"18 left of 109", [](std::vector<Vector2>& lm) { lm[18].x = lm[109].x - 1.0f; }},
      {"36 right of 141", [](std::vector<Vector2>& lm) { lm[36].x = lm[141].x + 1.0f; }},
      {"89 left of 120", [](std::vector<Vector2>& lm) { lm[89].x = lm[120].x - 1.0f; }},
      {"89 right of 130", [](std::vector<Vector2>& lm) { lm[89].x = lm[130].x + 1.0f; }},
      {"63 left of 115", [](std::vector<Vector2>& lm) { lm[63].x = lm[115].x - 1.0f; }},
      {"64 left of 117", [](std::vector<Vector2>& lm) { lm[64].x = lm[117].x - 1.0f; }},
      {"70 right of 135", [](std::vector<Vector2>& lm) { lm[70].x = lm[135].x + 1.0f; }},
      {"71 right of 133", [](std::vector<Vector2>& lm) { lm[71].x = lm[133].x + 1.0f; }},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    std::vector<Vector2> lm = Template(1).landmarks;
    c.move(lm);
    EXPECT_TRUE(ServiceEngine::IsSideFace(lm.data(), kLandmarks, 30.0f)) << c.name;
    EXPECT_FALSE(ServiceEngine::IsSideFace(lm.data(), 193, 30.0f)) << c.name;
  }
}

TEST(FaceMeasuresTest, SideFaceRatioThresholdFollowsTheDegrees) {
  std::vector<Vector2> lm = Template(1).landmarks;
  // The point between the eyes three times nearer the right jaw end than the left.
  const float x = (lm[109].x + 3.0f * lm[141].x) / 4.0f;
  const float y = (lm[109].y + lm[141].y) / 2.0f;
  lm[21] = Vector2(x, y);
  lm[39] = Vector2(x, y);
  EXPECT_TRUE(ServiceEngine::IsSideFace(lm.data(), kLandmarks, 30.0f));
  EXPECT_TRUE(ServiceEngine::IsSideFace(lm.data(), kLandmarks, 70.0f));
  EXPECT_FALSE(ServiceEngine::IsSideFace(lm.data(), kLandmarks, 71.0f));
}

// A nose line near the image-right horizontal or the vertical skips the test.
TEST(FaceMeasuresTest, SideFaceFalseForAnUnusualNoseLine) {
  struct Case {
    float dx;
    float dy;
    bool sideFace;
  };
  const Case cases[] = {{50.0f, 0.0f, false},  {50.0f, 9.0f, false}, {0.0f, 50.0f, false},
                        {0.0f, -50.0f, false}, {-50.0f, 0.0f, true}, {50.0f, 12.0f, true},
                        {-50.0f, 50.0f, true}};
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    std::vector<Vector2> lm = Template(1).landmarks;
    lm[18].x = lm[109].x - 1.0f;
    lm[59] = Vector2(lm[66].x + c.dx, lm[66].y + c.dy);
    EXPECT_EQ(ServiceEngine::IsSideFace(lm.data(), kLandmarks, 30.0f), c.sideFace)
        << c.dx << " " << c.dy;
  }
}

// Upper lip 78 (outer) over 98 (inner), lower lip 104 (inner) over 89 (outer), corners 73 and
// 83 apart by `width`; the lips are 10 thick.
std::vector<Vector2> Mouth(float gap, float width) {
  std::vector<Vector2> lm(kLandmarks);
  lm[73] = Vector2(0.0f, 0.0f);
  lm[83] = Vector2(width, 0.0f);
  lm[78] = Vector2(45.0f, -10.0f);
  lm[98] = Vector2(45.0f, 0.0f);
  lm[104] = Vector2(45.0f, gap);
  lm[89] = Vector2(45.0f, gap + 10.0f);
  return lm;
}

TEST(FaceMeasuresTest, MouthOpenComparesTheGapWithTheLipsAndTheWidth) {
  struct Case {
    float gap;
    float width;
    float threshold;
    bool open;
  };
  const Case cases[] = {
      {3.0f, 90.0f, 0.325f, false}, {3.3f, 90.0f, 0.325f, true},  // lips (10) are the scale
      {3.0f, 90.0f, 0.29f, true},   {2.5f, 36.0f, 0.29f, true},   // width 36 x 0.22222222 = 8
      {2.5f, 36.0f, 0.325f, false}, {0.0f, 90.0f, 0.29f, false},
      {5.0f, 0.0f, 0.29f, false},  // a mouth without width
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    const std::vector<Vector2> lm = Mouth(c.gap, c.width);
    EXPECT_EQ(ServiceEngine::IsMouthOpen(lm.data(), kLandmarks, c.threshold), c.open)
        << c.gap << " " << c.width << " " << c.threshold;
  }
  EXPECT_FALSE(ServiceEngine::IsMouthOpen(Mouth(9.0f, 90.0f).data(), 193, 0.29f));
  EXPECT_TRUE(ServiceEngine::IsMouthOpen(Mouth(9.0f, 90.0f).data(), kLandmarks, 0.29f));
}

TEST(FaceMeasuresTest, HalfFaceMeasureIsTheCheekTriangleAtLeastOne) {
  const TemplateFace face = Template(1);
  const std::vector<Vector2>& d = face.dense;
  const float left = ServiceEngine::GetHalfFaceMeasure(d.data(), kDense, true);
  const float right = ServiceEngine::GetHalfFaceMeasure(d.data(), kDense, false);
  EXPECT_FLOAT_EQ(left, ServiceEngine::TriangleArea(d[54], d[131], d[118]));
  EXPECT_FLOAT_EQ(right, ServiceEngine::TriangleArea(d[54], d[131], d[144]));
  EXPECT_GT(left, 1000.0f);
  EXPECT_GT(right, 1000.0f);

  const std::vector<Vector2> degenerate(kDense, Vector2(10.0f, 20.0f));
  EXPECT_EQ(ServiceEngine::GetHalfFaceMeasure(degenerate.data(), kDense, true), 1.0f);
  EXPECT_EQ(ServiceEngine::GetHalfFaceMeasure(degenerate.data(), kDense, false), 1.0f);
  EXPECT_EQ(ServiceEngine::GetHalfFaceMeasure(d.data(), 413, true), -1.0f);
  EXPECT_EQ(ServiceEngine::GetHalfFaceMeasure(nullptr, kDense, true), -1.0f);
}

// The template's eyes are regular in any upright, turned or mirrored copy of the face: the
// expected bend comes from the brow's side.
TEST(FaceMeasuresTest, EyeContourRegularOnTheTemplateEyes) {
  struct Transform {
    const char* name;
    std::function<Vector2(const Vector2&)> apply;
  };
  const Transform transforms[] = {
      {"as is", [](const Vector2& p) { return p; }},
      {"upside down", [](const Vector2& p) { return Vector2(1000.0f - p.x, 1500.0f - p.y); }},
      {"quarter turn", [](const Vector2& p) { return Vector2(p.y, -p.x); }},
      {"mirrored", [](const Vector2& p) { return Vector2(1000.0f - p.x, p.y); }},
  };
  ASSERT_FALSE(std::empty(transforms));
  for (int mode : {1, 2}) {
    for (const Transform& t : transforms) {
      TemplateFace face = Template(mode);
      for (Vector2& p : face.landmarks) p = t.apply(p);
      for (Vector2& p : face.dense) p = t.apply(p);
      for (bool isLeft : {true, false}) {
        EXPECT_FALSE(ServiceEngine::IsEyeContourIrregular(face.landmarks.data(), kLandmarks,
                                                          face.dense.data(), kDense, isLeft))
            << "mode " << mode << " " << t.name << " left " << isLeft;
      }
    }
  }
}

TEST(FaceMeasuresTest, EyeContourIrregularForFlatFoldedOrCollapsedLids) {
  auto onSegment = [](const Vector2& a, const Vector2& b, float t) {
    return Vector2(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
  };
  struct Case {
    const char* name;
    bool isLeft;
    std::function<void(std::vector<Vector2>&)> change;
  };
  const Case cases[] = {
      {"flat upper lid", true,
       [&](std::vector<Vector2>& lm) {
         for (int k = 1; k <= 3; ++k) lm[18 + k] = onSegment(lm[18], lm[22], 0.25f * k);
       }},
      {"flat lower lid", false,
       [&](std::vector<Vector2>& lm) {
         for (int k = 1; k <= 3; ++k) lm[40 + k] = onSegment(lm[40], lm[36], 0.25f * k);
       }},
      {"upper lid bent down", true, [](std::vector<Vector2>& lm) { lm[20].y = lm[22].y + 20.0f; }},
      {"lower lid bent up", false, [](std::vector<Vector2>& lm) { lm[42].y = lm[38].y - 10.0f; }},
      {"eye collapsed to a point", true,
       [](std::vector<Vector2>& lm) {
         for (int k = 18; k <= 25; ++k) lm[k] = lm[18];
       }},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    TemplateFace face = Template(1);
    c.change(face.landmarks);
    EXPECT_TRUE(ServiceEngine::IsEyeContourIrregular(face.landmarks.data(), kLandmarks,
                                                     face.dense.data(), kDense, c.isLeft))
        << c.name;
  }
  const TemplateFace face = Template(1);
  EXPECT_FALSE(ServiceEngine::IsEyeContourIrregular(face.landmarks.data(), 193, face.dense.data(),
                                                    kDense, true));
  EXPECT_FALSE(ServiceEngine::IsEyeContourIrregular(face.landmarks.data(), kLandmarks,
                                                    face.dense.data(), 413, true));
}

TEST(FaceMeasuresTest, PupilMeasuresOnTheIrisRing) {
  const std::vector<Vector2> lm = Template(1).landmarks;
  struct Side {
    bool isLeft;
    int ring0;
    int ring4;
    int centre;
  };
  const Side sides[] = {{true, 27, 31, 35}, {false, 49, 45, 53}};
  for (const Side& s : sides) {
    ServiceEngine::PupilMeasures m;
    ASSERT_TRUE(ServiceEngine::GetPupilMeasures(lm.data(), kLandmarks, s.isLeft, m));
    const Vector2 c((lm[s.ring0].x + lm[s.ring4].x + lm[s.centre].x) / 3.0f,
                    (lm[s.ring0].y + lm[s.ring4].y + lm[s.centre].y) / 3.0f);
    EXPECT_NEAR(m.centre.x, c.x, 1e-3);
    EXPECT_NEAR(m.centre.y, c.y, 1e-3);
    const float r = (std::hypot(lm[s.ring0].x - c.x, lm[s.ring0].y - c.y) +
                     std::hypot(lm[s.ring4].x - c.x, lm[s.ring4].y - c.y)) /
                    2.0f;
    EXPECT_NEAR(m.radius, r, 1e-3);
    // The template's irises have radius 20.
    EXPECT_NEAR(m.radius, 20.0f, 0.5f);
  }
  ServiceEngine::PupilMeasures untouched;
  untouched.radius = 7.0f;
  EXPECT_FALSE(ServiceEngine::GetPupilMeasures(lm.data(), 193, true, untouched));
  EXPECT_EQ(untouched.radius, 7.0f);
}

// Degrees by the factor 57.297466 (slightly above 180 / pi).
TEST(FaceMeasuresTest, PupilAngleHasTheSignOfTheCornerLineSlope) {
  struct Case {
    float dx;
    float dy;
    float radians;
  };
  const Case cases[] = {{100.0f, 0.0f, 0.0f},
                        {100.0f, 100.0f, 0.78539816f},
                        {100.0f, -100.0f, -0.78539816f},
                        {-100.0f, 100.0f, -0.78539816f},
                        {0.0f, 50.0f, 1.5707963f},
                        {0.0f, 0.0f, 0.0f},
                        {100.0f, 57.735027f, 0.52359878f}};
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    std::vector<Vector2> lm(kLandmarks);
    lm[22] = Vector2(400.0f, 500.0f);
    lm[40] = Vector2(400.0f + c.dx, 500.0f + c.dy);
    ServiceEngine::PupilMeasures m;
    ASSERT_TRUE(ServiceEngine::GetPupilMeasures(lm.data(), kLandmarks, true, m));
    EXPECT_NEAR(m.angle, c.radians * 57.297466f, 1e-4) << c.dx << " " << c.dy;
  }
}

}  // namespace
