#pragma once
// Faces and grid checks for the warp grid generator tests: the synthetic face (or a turned or
// edited copy) handed to the 2D face service on a 1000 x 1500 frame, which derives its dense
// points and pose; helpers to set the pose and visibility a test needs; and the grid checks
// every generator shares (finite points, no folded triangle, mirror-symmetric point sets and
// moves).

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effect/reshape/grid/FacialTransGridGenerator.h"
#include "service/core/Face2DService.h"
#include "service/core/FaceDataObj.h"
#include "service/core/RequireDataService.h"
#include "service/core/ServiceContext.h"
#include "service/face/Face2DInfo.h"
#include "service/face/SyntheticFace.h"
#include "support/GLTestEnvironment.h"

namespace lvtest {

constexpr int kGridFrameWidth = 1000;
constexpr int kGridFrameHeight = 1500;
constexpr float kRadiansPerDegree = 1.0f / 57.29578f;

class TransGridTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
    m_context->GetFace2DService()->Initialize();
    m_context->GetRequireDataService()->AddRequire(0);  // landmarks, so the dense set is made
  }
  void TearDown() override {
    m_context.reset();
    GLTest::TearDown();
  }

  // The face of one frame with its dense points made, and the visibility scores when given;
  // null when the service gave none.
  ServiceEngine::Face2DInfo* UpdateFace(const FaceLandmarks& points,
                                        const std::vector<float>& visibility = {}) {
    m_points = points;
    m_visibility = visibility;
    ServiceEngine::FaceDataItem item;
    if (!m_visibility.empty()) {
      item.m_bHasVisibility = 1;
      item.m_nVisibilityCount = static_cast<int32_t>(m_visibility.size());
      item.m_pVisibility = m_visibility.data();
    }
    item.m_bHasLandmarks = 1;
    item.m_bHasForeheadLandmarks = 1;
    item.m_nLandmarkCount = 194;
    item.m_pLandmarks = m_points.data();
    item.m_bHasFaceId = 1;
    item.m_nFaceId = 1;
    ServiceEngine::Face2DService* faces = m_context->GetFace2DService();
    faces->Reset();
    EXPECT_TRUE(faces->Update({item}, 1, kGridFrameWidth, kGridFrameHeight, kGridFrameWidth,
                              kGridFrameHeight));
    ServiceEngine::Face2DInfo* face = faces->m_nFaceCount > 0 ? faces->GetFace2DInfo(0) : nullptr;
    if (face != nullptr) {
      EXPECT_TRUE(face->UpdateDensePoints());
    }
    return face;
  }
  ServiceEngine::Face2DInfo* FrontalFace() { return UpdateFace(SyntheticFrontalFace()); }
  // Turned in the image plane, with scores as a detector gives them: the image-right half a
  // little less sure, everything above the thresholds the generators test.
  ServiceEngine::Face2DInfo* TurnedFace(double degrees = 20.0) {
    const FaceLandmarks points = RotatedFace(SyntheticFrontalFace(), degrees, {500.0f, 650.0f});
    std::vector<float> visibility(ServiceEngine::Face2DInfo::kVisibilityCount, 0.97f);
    for (int i = 0; i < ServiceEngine::Face2DInfo::kVisibilityCount; ++i) {
      if (points[i].x > points[54].x) visibility[i] = 0.9f;
    }
    return UpdateFace(points, visibility);
  }

  // Replaces the solved pose by these angles (degrees): the fourth and fifth values.
  static void SetPose(ServiceEngine::Face2DInfo* face, float pitchDegrees, float yawDegrees) {
    face->GetHeadPose(0);  // solved once a frame; the values set below then stand
    face->m_stHeadPose19.m_fValues[3] = pitchDegrees * kRadiansPerDegree;
    face->m_stHeadPose19.m_fValues[4] = yawDegrees * kRadiansPerDegree;
    face->m_mapValid[ServiceEngine::kFace2DHeadPose19] = true;
  }
  static void RemovePose(ServiceEngine::Face2DInfo* face) {
    face->GetHeadPose(0);
    face->m_mapValid[ServiceEngine::kFace2DHeadPose19] = false;
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
  FaceLandmarks m_points{};
  std::vector<float> m_visibility;
};

inline std::vector<LVCore::Vector2> Points(const LVCore::Vector2* p, int count) {
  return std::vector<LVCore::Vector2>(p, p + count);
}

inline bool AllFinite(const std::vector<LVCore::Vector2>& points) {
  for (const LVCore::Vector2& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

inline double SignedArea(const LVCore::Vector2& a, const LVCore::Vector2& b,
                         const LVCore::Vector2& c) {
  return 0.5 *
         ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

// Triangles of the grid whose destination area has the other sign than (or no area unlike)
// their source area.
inline int CountFoldedTriangles(const ServiceEngine::FacialTransGrid& grid) {
  int folded = 0;
  const LVCore::Vector2* s = grid.m_pSrcPoints.get();
  const LVCore::Vector2* d = grid.m_pDstPoints.get();
  for (int t = 0; t + 2 < grid.m_nIndexCount; t += 3) {
    const uint16_t a = grid.m_pIndices[t], b = grid.m_pIndices[t + 1], c = grid.m_pIndices[t + 2];
    const double before = SignedArea(s[a], s[b], s[c]);
    const double after = SignedArea(d[a], d[b], d[c]);
    if (before == 0.0 || after == 0.0 || (before > 0.0) != (after > 0.0)) ++folded;
  }
  return folded;
}

// The triangle table is not empty, indexes inside the grid and uses every point.
inline void ExpectTableCoversGrid(const ServiceEngine::FacialTransGrid& grid) {
  ASSERT_GT(grid.m_nIndexCount, 0);
  EXPECT_EQ(grid.m_nIndexCount % 3, 0);
  std::vector<bool> used(static_cast<std::size_t>(grid.m_nPointCount), false);
  for (int i = 0; i < grid.m_nIndexCount; ++i) {
    ASSERT_LT(grid.m_pIndices[i], grid.m_nPointCount) << i;
    used[grid.m_pIndices[i]] = true;
  }
  for (int k = 0; k < grid.m_nPointCount; ++k) EXPECT_TRUE(used[k]) << "point " << k;
}

// The largest distance from a point of the set to the nearest mirror image (about x = axis)
// of a point of the same set: 0 for a mirror-symmetric set.
inline float MirrorMismatch(const std::vector<LVCore::Vector2>& points, float axis) {
  float worst = 0.0f;
  for (const LVCore::Vector2& p : points) {
    float best = INFINITY;
    for (const LVCore::Vector2& q : points) {
      best = std::min(best, std::hypot(2.0f * axis - q.x - p.x, q.y - p.y));
    }
    worst = std::max(worst, best);
  }
  return worst;
}

// Each source point s[i] moves (to t[i]) as the mirror of the move of its mirror point, the
// source point nearest its mirror image about x = axis.
inline void ExpectMirrorMoves(const std::vector<LVCore::Vector2>& s,
                              const std::vector<LVCore::Vector2>& t, float axis, float tolerance) {
  ASSERT_EQ(s.size(), t.size());
  for (size_t i = 0; i < s.size(); ++i) {
    size_t j = 0;
    float best = INFINITY;
    for (size_t k = 0; k < s.size(); ++k) {
      const float e = std::hypot(2.0f * axis - s[k].x - s[i].x, s[k].y - s[i].y);
      if (e < best) {
        best = e;
        j = k;
      }
    }
    EXPECT_NEAR(t[i].x - s[i].x, -(t[j].x - s[j].x), tolerance) << i;
    EXPECT_NEAR(t[i].y - s[i].y, t[j].y - s[j].y, tolerance) << i;
  }
}

// One pattern of a strength sweep: the slider values at strength 1 and the point they move.
struct SweepPattern {
  std::vector<float> unit;
  int32_t probe;
};

// Each pattern at strengths 0.25, 0.5 and 1 of both signs, on a new generator from `make` each
// time, on the 1000 x 1500 frame: finite destination points, no folded triangle, and the probe
// moving further at each step.
inline void ExpectSweepGrowsTheMove(
    ServiceEngine::Face2DInfo* face, const std::vector<SweepPattern>& patterns,
    const std::function<std::unique_ptr<ServiceEngine::FacialTransGridGenerator>()>& make) {
  ASSERT_NE(face, nullptr);
  ASSERT_FALSE(patterns.empty());
  for (size_t n = 0; n < patterns.size(); ++n) {
    for (float sign : {1.0f, -1.0f}) {
      float last = 0.0f;
      for (float strength : {0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "pattern " << n << " strength " << sign * strength);
        std::vector<float> params = patterns[n].unit;
        for (float& v : params) v *= sign * strength;
        const std::unique_ptr<ServiceEngine::FacialTransGridGenerator> gen = make();
        ASSERT_TRUE(gen->Generate(face, params, kGridFrameWidth, kGridFrameHeight));
        const ServiceEngine::FacialTransGrid& grid = *gen->GetGrid();
        EXPECT_TRUE(AllFinite(Points(grid.m_pDstPoints.get(), grid.m_nPointCount)));
        EXPECT_EQ(CountFoldedTriangles(grid), 0);
        const LVCore::Vector2& from = grid.m_pSrcPoints[patterns[n].probe];
        const LVCore::Vector2& to = grid.m_pDstPoints[patterns[n].probe];
        const float moved = std::hypot(to.x - from.x, to.y - from.y);
        EXPECT_GT(moved, last);
        last = moved;
      }
    }
  }
}

// The synthetic face with every landmark at one point.
inline FaceLandmarks CollapsedFace() {
  FaceLandmarks f{};
  for (LVCore::Vector2& p : f) p = {500.0f, 700.0f};
  return f;
}

}  // namespace lvtest
