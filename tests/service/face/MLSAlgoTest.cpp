// The moving-least-squares warp, both variants: identity, interpolation of the controls,
// translation, exact reproduction of rotations (both) and affine maps (affine only), the
// rigid centroid, the NaN of no controls, the four-wide loop against the one-vertex path,
// in-place use, and argument errors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "service/face/MLSAlgo.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::MLSAlgo;

using DeformFn = void (MLSAlgo::*)(const Vector2*, Vector2*, int, const Vector2*, const Vector2*,
                                   int) const;

struct Variant {
  const char* name;
  DeformFn fn;
};

const Variant kVariants[] = {{"Affine", &MLSAlgo::AffineDeform}, {"Rigid", &MLSAlgo::RigidDeform}};

const Vector2 kSentinel(-777.0f, -777.0f);

std::vector<Vector2> Deform(const Variant& variant, const std::vector<Vector2>& v,
                            const std::vector<Vector2>& p, const std::vector<Vector2>& q) {
  std::vector<Vector2> out(v.size(), kSentinel);
  MLSAlgo mls;
  (mls.*variant.fn)(v.data(), out.data(), static_cast<int>(v.size()), p.data(), q.data(),
                    static_cast<int>(p.size()));
  return out;
}

// A grid over a 1000 x 1000 template, 21 x 21 points 50 px apart.
std::vector<Vector2> TemplateGrid() {
  std::vector<Vector2> grid;
  for (int y = 0; y <= 20; ++y)
    for (int x = 0; x <= 20; ++x) grid.emplace_back(50.0f * x, 50.0f * y);
  return grid;
}

// Anchors around and inside the template, as a template's anchors cover its drawing; some
// grid points sit on them. (The rigid scale's 1e-8 pulls a point towards its centroid by
// about 1e-8 / sum(w |p^|^2), which reaches some 4e-3 px 500 px away from all anchors.)
std::vector<Vector2> Anchors() {
  return {{0.0f, 0.0f},       {500.0f, 0.0f},    {1000.0f, 0.0f}, {1000.0f, 500.0f},
          {1000.0f, 1000.0f}, {500.0f, 1000.0f}, {0.0f, 1000.0f}, {0.0f, 500.0f},
          {300.0f, 350.0f},   {700.0f, 350.0f},  {500.0f, 650.0f}};
}

// The anchors moved unevenly, as landmarks of a real face would move them.
std::vector<Vector2> MovedAnchors() {
  const float dx[] = {20.0f,  -10.0f, 35.0f, -25.0f, 5.0f, 30.0f,
                      -15.0f, 10.0f,  40.0f, -30.0f, 12.0f};
  const float dy[] = {-30.0f, 20.0f, 10.0f,  40.0f, -20.0f, -35.0f,
                      15.0f,  -5.0f, -20.0f, 25.0f, 45.0f};
  std::vector<Vector2> moved = Anchors();
  for (size_t k = 0; k < moved.size(); ++k)
    moved[k] = Vector2(moved[k].x + dx[k], moved[k].y + dy[k]);
  return moved;
}

float MaxDistance(const std::vector<Vector2>& a, const std::vector<Vector2>& b) {
  float worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::fmax(worst, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
  return worst;
}

std::vector<Vector2> Map(const std::vector<Vector2>& pts, float m00, float m01, float m10,
                         float m11, float tx, float ty) {
  std::vector<Vector2> out;
  for (const Vector2& pt : pts)
    out.emplace_back(m00 * pt.x + m01 * pt.y + tx, m10 * pt.x + m11 * pt.y + ty);
  return out;
}

TEST(MLSAlgoTest, EqualControlsMapEveryPointOntoItself) {
  const std::vector<Vector2> grid = TemplateGrid();
  for (const Variant& variant : kVariants) {
    const std::vector<Vector2> out = Deform(variant, grid, Anchors(), Anchors());
    EXPECT_LT(MaxDistance(out, grid), 1e-3f) << variant.name;
  }
}

TEST(MLSAlgoTest, VertexOnASourceControlLandsOnItsTarget) {
  const std::vector<Vector2> p = Anchors(), q = MovedAnchors();
  for (const Variant& variant : kVariants) {
    const std::vector<Vector2> out = Deform(variant, p, p, q);
    for (size_t k = 0; k < p.size(); ++k) {
      EXPECT_NEAR(out[k].x, q[k].x, 1e-3f) << variant.name << " control " << k;
      EXPECT_NEAR(out[k].y, q[k].y, 1e-3f) << variant.name << " control " << k;
    }
  }
}

TEST(MLSAlgoTest, TranslatingTheTargetsTranslatesEveryPoint) {
  const std::vector<Vector2> grid = TemplateGrid();
  const std::vector<Vector2> q = MovedAnchors();
  const float tx = 37.5f, ty = -120.25f;
  const std::vector<Vector2> shiftedQ = Map(q, 1.0f, 0.0f, 0.0f, 1.0f, tx, ty);
  for (const Variant& variant : kVariants) {
    const std::vector<Vector2> base = Deform(variant, grid, Anchors(), q);
    const std::vector<Vector2> moved = Deform(variant, grid, Anchors(), shiftedQ);
    EXPECT_LT(MaxDistance(moved, Map(base, 1.0f, 0.0f, 0.0f, 1.0f, tx, ty)), 1e-3f) << variant.name;
  }
}

// Targets that are a rotation of the sources (plus a shift) move every point by that rotation
// in both variants; a general affine map is reproduced by the affine variant only, since the
// rigid one keeps each point's distance from its centroid.
TEST(MLSAlgoTest, RotationsAreReproducedByBothAndAffineMapsByTheAffineVariant) {
  const std::vector<Vector2> grid = TemplateGrid();
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  const std::vector<Vector2> rotated = Map(Anchors(), c, -s, s, c, 40.0f, -25.0f);
  for (const Variant& variant : kVariants) {
    const std::vector<Vector2> out = Deform(variant, grid, Anchors(), rotated);
    EXPECT_LT(MaxDistance(out, Map(grid, c, -s, s, c, 40.0f, -25.0f)), 2e-3f) << variant.name;
  }

  const std::vector<Vector2> sheared = Map(Anchors(), 1.2f, 0.3f, -0.1f, 0.9f, 15.0f, 5.0f);
  const std::vector<Vector2> expected = Map(grid, 1.2f, 0.3f, -0.1f, 0.9f, 15.0f, 5.0f);
  EXPECT_LT(MaxDistance(Deform(kVariants[0], grid, Anchors(), sheared), expected), 2e-3f);
  EXPECT_GT(MaxDistance(Deform(kVariants[1], grid, Anchors(), sheared), expected), 1.0f);
}

TEST(MLSAlgoTest, RigidVertexOnItsSourceCentroidLandsOnTheTargetCentroid) {
  // Equal distances to the four corners give equal weights, so p* is the square's centre
  // and q* the plain mean of the targets.
  const std::vector<Vector2> p = {
      {100.0f, 100.0f}, {300.0f, 100.0f}, {300.0f, 300.0f}, {100.0f, 300.0f}};
  const std::vector<Vector2> q = {
      {110.0f, 90.0f}, {320.0f, 120.0f}, {290.0f, 330.0f}, {80.0f, 280.0f}};
  const std::vector<Vector2> out = Deform(kVariants[1], {{200.0f, 200.0f}}, p, q);
  EXPECT_NEAR(out[0].x, 200.0f, 1e-4f);
  EXPECT_NEAR(out[0].y, 205.0f, 1e-4f);
}

TEST(MLSAlgoTest, NoControlPointsGiveNaN) {
  const std::vector<Vector2> v = {
      {1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}, {7.0f, 8.0f}, {9.0f, 10.0f}};
  for (const Variant& variant : kVariants) {
    std::vector<Vector2> out(v.size(), kSentinel);
    MLSAlgo mls;
    (mls.*variant.fn)(v.data(), out.data(), static_cast<int>(v.size()), nullptr, nullptr, 0);
    for (const Vector2& o : out) {
      EXPECT_TRUE(std::isnan(o.x)) << variant.name;
      EXPECT_TRUE(std::isnan(o.y)) << variant.name;
    }
  }
}

TEST(MLSAlgoTest, AffineWithControlsOnOneLineIsNotFinite) {
  const std::vector<Vector2> p = {{0.0f, 0.0f}, {100.0f, 0.0f}, {250.0f, 0.0f}};
  const std::vector<Vector2> q = {{0.0f, 10.0f}, {100.0f, 20.0f}, {250.0f, 5.0f}};
  const std::vector<Vector2> out = Deform(kVariants[0], {{50.0f, 40.0f}}, p, q);
  EXPECT_FALSE(std::isfinite(out[0].x) && std::isfinite(out[0].y));
}

// Blocks of four vertices take the vector loop and the rest the one-vertex loop; a point
// warped alone always takes the latter. Both must give the same bits, and so must a warp
// written over its own input.
TEST(MLSAlgoTest, FourWideLoopMatchesOneVertexLoopBitForBit) {
  std::vector<Vector2> v;
  unsigned seed = 12345u;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f * 1000.0f;
  };
  for (int i = 0; i < 43; ++i) v.emplace_back(next(), next());
  v[5] = Anchors()[8];   // a vertex on a control point, inside a four-wide block
  v[42] = Anchors()[3];  // and one in the one-vertex tail
  const std::vector<Vector2> p = Anchors(), q = MovedAnchors();
  for (const Variant& variant : kVariants) {
    const std::vector<Vector2> batch = Deform(variant, v, p, q);
    for (size_t i = 0; i < v.size(); ++i) {
      const std::vector<Vector2> alone = Deform(variant, {v[i]}, p, q);
      EXPECT_EQ(0, std::memcmp(&alone[0], &batch[i], sizeof(Vector2)))
          << variant.name << " vertex " << i << ": " << alone[0].x << "," << alone[0].y << " vs "
          << batch[i].x << "," << batch[i].y;
    }
    std::vector<Vector2> inPlace = v;
    MLSAlgo mls;
    (mls.*variant.fn)(inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()), p.data(),
                      q.data(), static_cast<int>(p.size()));
    EXPECT_EQ(0, std::memcmp(inPlace.data(), batch.data(), batch.size() * sizeof(Vector2)))
        << variant.name;
  }
}

TEST(MLSAlgoTest, EmptyOrBadArgumentsLeaveTheOutputUntouched) {
  const std::vector<Vector2> v = {{1.0f, 2.0f}, {3.0f, 4.0f}};
  const std::vector<Vector2> p = Anchors(), q = MovedAnchors();
  struct Case {
    const char* what;
    int nv;
    bool nullP;
    bool nullQ;
    int nc;
    bool logged;
  };
  const Case cases[] = {
      {"no points", 0, false, false, 11, false},
      {"negative point count", -1, false, false, 11, true},
      {"negative control count", 2, false, false, -3, true},
      {"null sources", 2, true, false, 11, true},
      {"null targets", 2, false, true, 11, true},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Variant& variant : kVariants) {
    for (const Case& c : cases) {
      lvtest::LogCapture log;
      std::vector<Vector2> out(v.size(), kSentinel);
      MLSAlgo mls;
      (mls.*variant.fn)(v.data(), out.data(), c.nv, c.nullP ? nullptr : p.data(),
                        c.nullQ ? nullptr : q.data(), c.nc);
      for (const Vector2& o : out) {
        EXPECT_EQ(o.x, kSentinel.x) << variant.name << ": " << c.what;
        EXPECT_EQ(o.y, kSentinel.y) << variant.name << ": " << c.what;
      }
      EXPECT_EQ(c.logged, log.Contains(std::string("MLSAlgo::") + variant.name + "Deform::"))
          << variant.name << ": " << c.what;
    }
    lvtest::LogCapture log;
    MLSAlgo mls;
    (mls.*variant.fn)(v.data(), nullptr, 2, p.data(), q.data(), 11);
    EXPECT_TRUE(log.Contains("null point buffer")) << variant.name;
  }
}

}  // namespace
