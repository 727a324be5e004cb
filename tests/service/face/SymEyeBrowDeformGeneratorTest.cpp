// The brow symmetry warp mesh of one face: the mirrored shape and its pair counts, the model
// check, the targets the template shape maps to, how far each brow moves with its strength and
// the face's profile, the ring around each brow, the shared triangulation of the chosen brow,
// the redraw bounds, and faces whose brows cannot be triangulated point for point.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "core/Vector2.h"
#include "service/face/Face2DInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/SymEyeBrowDeformGenerator.h"
#include "service/face/SyntheticFace.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::Face2DInfo;
using ServiceEngine::SymEyeBrowDeformGenerator;

// Dividing a pixel by 256 changes only the float's exponent, so Source gives a landmark back bit
// for bit and the tests may compare with EXPECT_EQ.
constexpr int kFrame = 256;  // a power of two: the texture coordinates divide exactly
// Mesh points of one brow: indices 0 to 8 are the brow itself, and the 13 ring points follow from
// 9. The image-left brow comes first and the image-right one starts at kBrow.
constexpr int kBrow = SymEyeBrowDeformGenerator::kBrowPointCount;

// An arched image-left brow on the template.
const std::vector<std::pair<float, float>> kArchedBrow = {
    {264.2125f, 475.34976f}, {300.0f, 452.0f}, {345.0f, 440.0f},
    {395.0f, 445.0f},        {435.41074f, 467.32492f}, {429.51123f, 493.24194f},
    {390.0f, 478.0f},        {345.0f, 472.0f},  {300.0f, 474.0f}};

// The affine map that takes a0, a1, a2 to b0, b1, b2, solved in double.
struct Affine {
  // Two rows of three: x' = m[0] x + m[1] y + m[2], and y' likewise from m[3] to m[5].
  double m[6];
  Affine(const Vector2 a[3], const Vector2 b[3]) {
    const double ux = a[1].x - a[0].x, uy = a[1].y - a[0].y;
    const double vx = a[2].x - a[0].x, vy = a[2].y - a[0].y;
    // Twice the signed area of the triangle a0, a1, a2. It is the divisor below, so the three
    // source points must not lie on one line.
    const double det = ux * vy - uy * vx;
    for (int r = 0; r < 2; ++r) {
      const double b0 = r == 0 ? b[0].x : b[0].y;
      const double du = (r == 0 ? b[1].x : b[1].y) - b0;
      const double dv = (r == 0 ? b[2].x : b[2].y) - b0;
      // Cramer's rule for p * ux + q * uy = du and p * vx + q * vy = dv, once for each output
      // coordinate.
      const double p = (du * vy - dv * uy) / det;
      const double q = (dv * ux - du * vx) / det;
      m[3 * r] = p;
      m[3 * r + 1] = q;
      // The offset is chosen so that a0 lands on b0; the edge equations then carry a1 and a2.
      m[3 * r + 2] = b0 - p * a[0].x - q * a[0].y;
    }
  }
  Vector2 operator()(const Vector2& v) const {
    return {static_cast<float>(m[0] * v.x + m[1] * v.y + m[2]),
            static_cast<float>(m[3] * v.x + m[4] * v.y + m[5])};
  }
};

// Twice the signed area of triangle a, b, c; zero when the points are in line. The casts come
// before the subtraction, so nothing is rounded to float on the way.
double Cross(const Vector2& a, const Vector2& b, const Vector2& c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// Area of the convex hull (monotone chain) and its vertex count.
std::pair<double, int> Hull(std::vector<Vector2> p) {
  // The chain needs points in order of x, then y. p is taken by value, so the caller's order,
  // which the mesh indices refer to, is kept.
  std::sort(p.begin(), p.end(),
            [](const Vector2& a, const Vector2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<Vector2> h(2 * p.size());
  std::size_t k = 0;
  // First chain, left to right. Popping on a zero cross product as well drops doubled points and
  // points along an edge, so the count returned is that of true corners.
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // Second chain, back from right to left. t = k + 1 stops the popping at the end of the first
  // chain, so its corners are not removed.
  for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The second chain ends on the starting point again, so the last entry is dropped.
  h.resize(k - 1);
  double area = 0.0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const Vector2& a = h[i];
    const Vector2& b = h[(i + 1) % h.size()];
    // Shoelace sum; its sign depends on the direction of the walk, hence the fabs below.
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return {std::fabs(area) / 2.0, static_cast<int>(h.size())};
}

// Holds a model, a generator that points to it and a valid frontal face. The generator is not
// initialised here, so a test calls Initialize before it expects Generate to succeed, and may
// first alter landmarks or the profile.
class SymEyeBrowDeformGeneratorTest : public ::testing::Test {
 protected:
  SymEyeBrowDeformGeneratorTest() : m_model(false) {
    m_model.LoadTemplate();
    m_generator.m_pRefModel2D = &m_model;
    // The synthetic face at a fifth of its size, centred on the frame.
    const lvtest::FaceLandmarks face = lvtest::SyntheticFrontalFace();
    for (std::size_t i = 0; i < face.size(); ++i) {
      // Point (500, 650) of the synthetic face goes to the frame centre (128, 128); a point 100
      // units to its right lands at x = 148.
      m_face.m_aLandmarks[i] = {128.0f + 0.2f * (face[i].x - 500.0f),
                                128.0f + 0.2f * (face[i].y - 650.0f)};
    }
    m_face.m_nLandmarkCount = Face2DInfo::kLandmarkCount;
    // Generate refuses a face whose landmark flag is not set, even when the coordinates are filled
    // in.
    m_face.m_mapValid[ServiceEngine::kFace2DLandmarks] = true;
    SetProfile(1);
  }

  // The value alone is not enough for a well-formed face, so its valid flag is set with it. In
  // these tests 1 and -1 move both brows, 2 only the image-right one and 3 only the image-left
  // one.
  void SetProfile(int32_t profile) {
    m_face.m_mapValid[ServiceEngine::kFace2DFaceSide] = true;
    m_face.m_nFaceSide = profile;
  }

  bool Generate(float left, float right) {
    return m_generator.Generate(&m_face, kFrame, kFrame, left, right);
  }

  // Mesh point i's texture coordinate back in pixels.
  Vector2 Source(int i) const {
    const Vector2& t = m_generator.m_pTexcoords[i];
    return {t.x * kFrame, t.y * kFrame};
  }
  // Positions are already in pixels, unlike the texture coordinates, so they compare directly with
  // Source.
  const Vector2& Moved(int i) const { return m_generator.m_pPositions[i]; }

  // The triangles of the first half of the index list, each as a sorted triplet.
  std::set<std::array<int, 3>> Triangles() const {
    std::set<std::array<int, 3>> triangles;
    // Every six indices are a triangle of the image-left brow followed by its twin on the other
    // brow, so the first three of each six describe the shared triangulation.
    for (int t = 0; t < m_generator.m_nIndexCount / 6; ++t) {
      std::array<int, 3> tri;
      for (int k = 0; k < 3; ++k) tri[k] = m_generator.m_pIndices[6 * t + k];
      // Sorting makes the comparison blind to winding and starting corner. A repeated triangle
      // would collapse in the set, which the caller can detect from its size.
      std::sort(tri.begin(), tri.end());
      triangles.insert(tri);
    }
    return triangles;
  }

  // Declared before the generator, which keeps a raw pointer to it, so the model is destroyed
  // after the generator.
  ServiceEngine::ModelFace2D m_model;
  SymEyeBrowDeformGenerator m_generator;
  Face2DInfo m_face;
};

TEST_F(SymEyeBrowDeformGeneratorTest, InitialisesOnlyWithNinePairsAndMirrorsThem) {
  struct Case {
    int numbers;
    bool initialises;
  };
  // The counts are single floats, two to a pair: 16 gives 8 pairs and 20 gives 10, one to either
  // side of the accepted 9.
  const Case cases[] = {{16, false}, {18, true}, {20, false}, {0, false}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    std::vector<std::pair<float, float>> pairs;
    for (int i = 0; i < c.numbers / 2; ++i) pairs.emplace_back(300.0f + i, 480.0f - i);
    SymEyeBrowDeformGenerator generator;
    generator.m_pRefModel2D = &m_model;
    EXPECT_EQ(generator.Initialize(pairs), c.initialises) << c.numbers << " numbers";
    EXPECT_EQ(generator.m_bIsInit, c.initialises);
    if (!c.initialises) continue;
    // Two brows of 9 points and 13 ring points each: 2 * 22.
    EXPECT_EQ(generator.m_nPointCount, 44);
    // The mirror line is x = 500: 300 becomes 1000 - 300 = 700, while y is kept.
    EXPECT_EQ(generator.m_aMirrorDeformPoints[0].x, 700.0f);
    EXPECT_EQ(generator.m_aMirrorDeformPoints[0].y, 480.0f);
    EXPECT_EQ(generator.m_aMirrorDeformPoints[8].x, 1000.0f - 308.0f);
    EXPECT_EQ(generator.m_aMirrorDeformPoints[8].y, 472.0f);
  }
  // A failed second call clears the flag of an initialised generator.
  SymEyeBrowDeformGenerator generator;
  generator.m_pRefModel2D = &m_model;
  ASSERT_TRUE(generator.Initialize(kArchedBrow));
  EXPECT_FALSE(generator.Initialize({{1.0f, 2.0f}}));
  EXPECT_FALSE(generator.m_bIsInit);
  // The cleared flag must stop Generate, although the earlier successful call had already set the
  // shape up.
  EXPECT_FALSE(generator.Generate(&m_face, kFrame, kFrame, 1.0f, 1.0f));
}

TEST_F(SymEyeBrowDeformGeneratorTest, InitializeWithoutModelIsLogged) {
  lvtest::LogCapture log;
  SymEyeBrowDeformGenerator generator;
  EXPECT_FALSE(generator.Initialize(kArchedBrow));
  EXPECT_FALSE(generator.m_bIsInit);
  bool found = false;
  // The message is searched for within each entry, so other log lines or a prefix do not disturb
  // the check.
  for (const lvtest::LogEntry& entry : log.Entries()) {
    if (entry.text.find("SymEyeBrowDeformGenerator::Initialize::m_pRefModel2D is nullptr.") !=
        std::string::npos) {
      found = true;
      EXPECT_EQ(entry.tag, "ServiceEngine");
      EXPECT_EQ(entry.priority, 6);  // error
    }
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(generator.Generate(&m_face, kFrame, kFrame, 1.0f, 1.0f));
}

TEST_F(SymEyeBrowDeformGeneratorTest, TargetsAreTheShapeCarriedByTheThreeBrowAnchors) {
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  // Set to another value first, so that the 2 expected afterwards must come from Generate.
  m_model.m_nMode = 1;
  ASSERT_TRUE(Generate(1.0f, 1.0f));
  EXPECT_EQ(m_model.m_nMode, 2);
  // These are points 0, 4 and 5 of kArchedBrow itself, so on this side those three targets fall on
  // the face's own landmarks.
  const Vector2 leftFrom[3] = {{264.2125f, 475.34976f}, {435.41074f, 467.32492f},
                               {429.51123f, 493.24194f}};
  // Not the exact mirror of the left anchors: 1000 - 264.2125 is 735.7875, not 738.40216. The
  // mirrored shape's end points therefore need not land on landmarks 9, 13 and 14.
  const Vector2 rightFrom[3] = {{738.40216f, 475.97324f}, {566.7642f, 463.9374f},
                                {572.47235f, 489.50824f}};
  // The image-right brow repeats the image-left numbering nine places on, so 0, 4, 5 pair with 9,
  // 13, 14.
  const Vector2 leftTo[3] = {m_face.m_aLandmarks[0], m_face.m_aLandmarks[4], m_face.m_aLandmarks[5]};
  const Vector2 rightTo[3] = {m_face.m_aLandmarks[9], m_face.m_aLandmarks[13],
                              m_face.m_aLandmarks[14]};
  const Affine left(leftFrom, leftTo);
  const Affine right(rightFrom, rightTo);
  for (int i = 0; i < 9; ++i) {
    const Vector2 shape(kArchedBrow[i].first, kArchedBrow[i].second);
    const Vector2 l = left(shape);
    const Vector2 r = right({1000.0f - shape.x, shape.y});
    EXPECT_NEAR(m_generator.m_aLeftTargets[i].x, l.x, 2e-3f) << i;
    EXPECT_NEAR(m_generator.m_aLeftTargets[i].y, l.y, 2e-3f) << i;
    EXPECT_NEAR(m_generator.m_aRightTargets[i].x, r.x, 2e-3f) << i;
    EXPECT_NEAR(m_generator.m_aRightTargets[i].y, r.y, 2e-3f) << i;
  }
  // The shape is not this face's: the middle of each brow has somewhere to go.
  EXPECT_GT(std::hypot(m_generator.m_aLeftTargets[2].x - m_face.m_aLandmarks[2].x,
                       m_generator.m_aLeftTargets[2].y - m_face.m_aLandmarks[2].y), 2.0f);
  EXPECT_GT(std::hypot(m_generator.m_aRightTargets[2].x - m_face.m_aLandmarks[11].x,
                       m_generator.m_aRightTargets[2].y - m_face.m_aLandmarks[11].y), 2.0f);
}

TEST_F(SymEyeBrowDeformGeneratorTest, EachBrowMovesByItsStrengthAndTheProfileChoosesWhich) {
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  struct Case {
    int32_t profile;
    float left, right;
    bool leftMoves, rightMoves;
  };
  // A weak brow still moves while the other is strong enough: 0.005 beside 0.02 is drawn, whereas
  // 0.005 beside 0.0099 at the end of the test is refused. In the last row the right brow counts
  // as moving, but strength 0 gives it no distance to go.
  const Case cases[] = {{1, 1.0f, 1.0f, true, true},   {-1, 1.0f, 1.0f, true, true},
                        {1, 0.005f, 0.02f, true, true}, {2, 1.0f, 1.0f, false, true},
                        {3, 1.0f, 1.0f, true, false},   {1, 0.4f, 0.0f, true, true}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    SetProfile(c.profile);
    ASSERT_TRUE(Generate(c.left, c.right)) << c.profile;
    for (int side = 0; side < 2; ++side) {
      const bool moves = side == 0 ? c.leftMoves : c.rightMoves;
      const float s = side == 0 ? c.left : c.right;
      const Vector2* targets = side == 0 ? m_generator.m_aLeftTargets : m_generator.m_aRightTargets;
      for (int i = 0; i < kBrow; ++i) {
        const int n = side * kBrow + i;
        const Vector2 from = Source(n);
        EXPECT_EQ(from.x, i < 9 ? m_face.m_aLandmarks[side * 9 + i].x : from.x);
        // Ring points stay at their source at any strength, and so does a whole brow that the
        // profile leaves out. Equality is exact, as nothing may be added to them.
        if (!moves || i >= 9) {
          EXPECT_EQ(Moved(n).x, from.x) << c.profile << " point " << n;
          EXPECT_EQ(Moved(n).y, from.y) << c.profile << " point " << n;
          continue;
        }
        // Point 0 takes half the strength, and x covers half the share that y does. At strength 1,
        // point 2 goes halfway to its target in x and all the way in y; point 0 goes a quarter and
        // a half.
        const float k = i == 0 ? s / 2.0f : s;
        EXPECT_NEAR(Moved(n).x, from.x + (targets[i].x - from.x) * k / 2.0f, 1e-4f) << n;
        EXPECT_NEAR(Moved(n).y, from.y + (targets[i].y - from.y) * k, 1e-4f) << n;
        // At full strength y must be the target itself, not merely close to it as the tolerance
        // above allows.
        if (s == 1.0f && i > 0) {
          EXPECT_EQ(Moved(n).y, targets[i].y) << n;
        }
      }
    }
  }
  // Both brows too weak: nothing to draw.
  EXPECT_FALSE(Generate(0.005f, 0.0099f));
  EXPECT_FALSE(Generate(0.0f, 0.0f));
}

TEST_F(SymEyeBrowDeformGeneratorTest, RingKeepsItsDistanceOutsideTheBrow) {
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  ASSERT_TRUE(Generate(1.0f, 1.0f));
  for (int side = 0; side < 2; ++side) {
    auto p = [&](int i) { return Source(side * kBrow + i); };
    auto mid = [](const Vector2& a, const Vector2& b) {
      return Vector2((a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f);
    };
    // The brow's centre is taken midway between points 2 and 7.
    const Vector2 c = mid(p(2), p(7));
    // One distance serves the whole ring of a brow, about 0.351 of the way from point 0 to the
    // centre: 40 pixels there give a ring some 14 pixels out.
    const double distance =
        std::hypot(0.2700001 * (p(0).x - c.x), 0.2700001 * (p(0).y - c.y)) * 1.300001;
    // Ring point 7 starts from where brow point 5 is heading, not from where it is, so the targets
    // must be known before the ring is built.
    const Vector2 target5 = side == 0 ? m_generator.m_aLeftTargets[5] : m_generator.m_aRightTargets[5];
    // Each ring point: the point it leaves and the one it is pushed away from.
    const std::pair<Vector2, Vector2> pushes[13] = {
        {p(0), c},           {p(0), p(9 + 11)},        {p(1), mid(p(1), p(8))},
        {p(2), c},           {p(3), mid(p(3), p(6))},  {p(4), mid(p(4), p(5))},
        {p(4), c},           {target5, c},             {p(5), mid(p(4), p(5))},
        {p(6), mid(p(3), p(6))}, {p(7), c},            {p(8), mid(p(1), p(8))},
        {p(0), p(9 + 2)}};
    // Ring points 1 and 12 are pushed away from ring points 11 and 2, so those two have to be
    // placed before them.
    for (int k = 0; k < 13; ++k) {
      const Vector2 ring = p(9 + k);
      const Vector2& a = pushes[k].first;
      const Vector2& b = pushes[k].second;
      const double away = std::hypot(a.x - b.x, a.y - b.y);
      // The ring point lies on the line from b through a, the given distance beyond a: a = (10,
      // 0), b = (6, 0) and distance 14 give (24, 0).
      const double dx = a.x + (a.x - b.x) * distance / away;
      const double dy = a.y + (a.y - b.y) * distance / away;
      EXPECT_NEAR(ring.x, dx, 2e-3) << "side " << side << " ring " << k;
      EXPECT_NEAR(ring.y, dy, 2e-3) << "side " << side << " ring " << k;
    }
  }
}

TEST_F(SymEyeBrowDeformGeneratorTest, BothBrowsShareTheDelaunayTrianglesOfTheChosenBrow) {
  // The image-right brow made unlike the mirrored left so the two triangulations differ.
  m_face.m_aLandmarks[11].x += 2.5f;
  m_face.m_aLandmarks[16].y += 1.5f;
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  std::set<std::array<int, 3>> byProfile[2];
  for (int chosen = 0; chosen < 2; ++chosen) {
    // Profile 1 triangulates the image-left brow and profile 2 the image-right one.
    SetProfile(chosen == 0 ? 1 : 2);
    ASSERT_TRUE(Generate(1.0f, 1.0f));
    ASSERT_GT(m_generator.m_nIndexCount, 0);
    ASSERT_EQ(m_generator.m_nIndexCount % 6, 0);
    for (int t = 0; t < m_generator.m_nIndexCount / 6; ++t) {
      for (int k = 0; k < 3; ++k) {
        const int a = m_generator.m_pIndices[6 * t + k];
        EXPECT_LT(a, kBrow);
        // The twin uses the same corners in the same order, so one brow's triangulation serves
        // both.
        EXPECT_EQ(m_generator.m_pIndices[6 * t + 3 + k], a + kBrow);
      }
    }
    std::vector<Vector2> points;
    // Taken from the chosen brow only; the other one borrows the triangles, which need not be
    // Delaunay for its own points.
    for (int i = 0; i < kBrow; ++i) points.push_back(Source(chosen * kBrow + i));
    const std::pair<double, int> hull = Hull(points);
    byProfile[chosen] = Triangles();
    EXPECT_EQ(static_cast<int>(byProfile[chosen].size()), m_generator.m_nIndexCount / 6);
    // A full triangulation of n points with h hull corners has 2n - 2 - h triangles; 22 points
    // with 10 corners would give 32.
    EXPECT_EQ(m_generator.m_nIndexCount / 6, 2 * kBrow - 2 - hull.second);
    double area = 0.0;
    for (const std::array<int, 3>& tri : byProfile[chosen]) {
      const Vector2 &a = points[tri[0]], &b = points[tri[1]], &c = points[tri[2]];
      area += std::fabs(Cross(a, b, c)) / 2.0;
      // No point of the chosen brow inside the triangle's circumcircle.
      const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
      // Circumcentre (ux, uy) from the usual determinant formula. d is twice the doubled signed
      // area, so it vanishes only for a triangle without area.
      const double d = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
      const double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                         (cx * cx + cy * cy) * (ay - by)) / d;
      const double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                         (cx * cx + cy * cy) * (bx - ax)) / d;
      const double r = std::hypot(ax - ux, ay - uy);
      for (int i = 0; i < kBrow; ++i) {
        // The triangle's own corners lie on the circle and would fail the strict comparison.
        if (i == tri[0] || i == tri[1] || i == tri[2]) continue;
        // The small slack lets through a fourth point on the same circle, where either diagonal is
        // a valid Delaunay choice.
        EXPECT_GT(std::hypot(points[i].x - ux, points[i].y - uy), r * (1.0 - 1e-6))
            << "profile " << (chosen == 0 ? 1 : 2) << " point " << i;
      }
    }
    // With the triangle count right, equal area shows that the triangles fill the hull without
    // gaps or overlaps.
    EXPECT_NEAR(area, hull.first, 1e-6 * hull.first);
  }
  // Differing sets prove that the profile decides which brow is triangulated.
  EXPECT_NE(byProfile[0], byProfile[1]);
}

TEST_F(SymEyeBrowDeformGeneratorTest, BoundsAreTheSourceBoxGrownByTen) {
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  ASSERT_TRUE(Generate(1.0f, 1.0f));
  // The box is built from source positions, not moved ones, and covers the ring points as well as
  // the brows.
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  for (int i = 0; i < 2 * kBrow; ++i) {
    const Vector2 s = Source(i);
    minX = std::min(minX, s.x);
    maxX = std::max(maxX, s.x);
    minY = std::min(minY, s.y);
    maxY = std::max(maxY, s.y);
  }
  // Stored as left, top, width and height. Ten pixels on each side add 20 to a size: a span from
  // 50 to 200 becomes 40 with width 170.
  EXPECT_FLOAT_EQ(m_generator.m_aBounds[0], minX - 10.0f);
  EXPECT_FLOAT_EQ(m_generator.m_aBounds[1], minY - 10.0f);
  EXPECT_FLOAT_EQ(m_generator.m_aBounds[2], maxX - minX + 20.0f);
  EXPECT_FLOAT_EQ(m_generator.m_aBounds[3], maxY - minY + 20.0f);
  // Both brows and their rings lie inside.
  EXPECT_LT(m_generator.m_aBounds[0], m_face.m_aLandmarks[0].x - 10.0f);
  // The limit is strict: a box around the brow end alone, grown by ten, would stop exactly there,
  // so the ring must have widened it.
  EXPECT_GT(m_generator.m_aBounds[0] + m_generator.m_aBounds[2], m_face.m_aLandmarks[9].x + 10.0f);
}

TEST_F(SymEyeBrowDeformGeneratorTest, IndexListIsKeptWhileItsCountHolds) {
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  ASSERT_TRUE(Generate(1.0f, 1.0f));
  const uint16_t* first = m_generator.m_pIndices.get();
  const int32_t count = m_generator.m_nIndexCount;
  // Other strengths leave the source points as they were, so the triangle count stays the same and
  // the buffer is expected to be kept.
  ASSERT_TRUE(Generate(0.5f, 0.5f));
  EXPECT_EQ(m_generator.m_nIndexCount, count);
  EXPECT_EQ(m_generator.m_pIndices.get(), first);
}

TEST_F(SymEyeBrowDeformGeneratorTest, BrowWithADoubledLandmarkIsNotDrawn) {
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  ASSERT_TRUE(Generate(1.0f, 1.0f));
  // A copy, because the generator's own buffer could be overwritten by the calls below.
  const std::vector<uint16_t> before(m_generator.m_pIndices.get(),
                                     m_generator.m_pIndices.get() + m_generator.m_nIndexCount);
  struct Case {
    int landmark, copyOf;
  };
  // Inner end on its lower neighbour (a ring point then starts on its own centre); two upper
  // points at one place; the outer end on its lower neighbour.
  const Case cases[] = {{5, 4}, {2, 1}, {8, 0}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    const Vector2 kept = m_face.m_aLandmarks[c.landmark];
    m_face.m_aLandmarks[c.landmark] = m_face.m_aLandmarks[c.copyOf];
    EXPECT_FALSE(Generate(1.0f, 1.0f)) << c.landmark;
    for (int i = 0; i < 2 * kBrow; ++i) {
      // Even on refusal the texture coordinates must be finite: a push between coincident points
      // has zero length to divide by.
      EXPECT_TRUE(std::isfinite(m_generator.m_pTexcoords[i].x) &&
                  std::isfinite(m_generator.m_pTexcoords[i].y))
          << c.landmark << " point " << i;
    }
    // A refused face leaves the previous index list and its count untouched.
    EXPECT_EQ(std::vector<uint16_t>(m_generator.m_pIndices.get(),
                                    m_generator.m_pIndices.get() + m_generator.m_nIndexCount),
              before);
    // Put back so that each row tests a single doubled point.
    m_face.m_aLandmarks[c.landmark] = kept;
  }
  // The image-right brow is not triangulated on a frontal face: its doubled point stays
  // finite and the face is drawn.
  m_face.m_aLandmarks[14] = m_face.m_aLandmarks[13];
  // Landmarks 13 and 14 are points 4 and 5 of the image-right brow, which here only borrows the
  // triangles of the other.
  EXPECT_TRUE(Generate(1.0f, 1.0f));
  for (int i = 0; i < 2 * kBrow; ++i) {
    EXPECT_TRUE(std::isfinite(Moved(i).x) && std::isfinite(Moved(i).y)) << i;
  }
}

TEST_F(SymEyeBrowDeformGeneratorTest, RingPushFromACoincidentPointStays) {
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  ASSERT_TRUE(Generate(1.0f, 1.0f));
  // p4 = p5: their midpoint is p4 itself, so ring points 5 and 8 have no direction.
  for (int i = 0; i < 9; ++i) m_generator.m_pTexcoords[i] = m_face.m_aLandmarks[i];
  // For this direct call the array holds pixels, whereas after Generate it holds fractions of the
  // frame. The Generate call above is still needed for the target that ring point 7 starts from.
  m_generator.m_pTexcoords[5] = m_generator.m_pTexcoords[4];
  Vector2 ring[13];
  m_generator.BuildBrowRing(ring, true);
  for (const Vector2& r : ring) EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y));
  // A push without a direction returns its starting point unchanged, so equality is exact.
  EXPECT_EQ(ring[5].x, m_generator.m_pTexcoords[4].x);
  EXPECT_EQ(ring[5].y, m_generator.m_pTexcoords[4].y);
  EXPECT_EQ(ring[8].x, m_generator.m_pTexcoords[4].x);
  EXPECT_EQ(ring[8].y, m_generator.m_pTexcoords[4].y);
}

TEST_F(SymEyeBrowDeformGeneratorTest, FaceWithoutLandmarksOrFrameIsNotDrawn) {
  ASSERT_TRUE(m_generator.Initialize(kArchedBrow));
  EXPECT_FALSE(m_generator.Generate(nullptr, kFrame, kFrame, 1.0f, 1.0f));
  // A zero width is refused, as it could not scale pixels to texture coordinates.
  EXPECT_FALSE(m_generator.Generate(&m_face, 0, kFrame, 1.0f, 1.0f));
  m_face.m_mapValid[ServiceEngine::kFace2DLandmarks] = false;
  // The landmarks themselves are still in place; the cleared flag alone must stop the drawing.
  EXPECT_FALSE(Generate(1.0f, 1.0f));
}

}  // namespace
