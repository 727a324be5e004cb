#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "service/face/FacePointExtender.h"
#include "service/face/ModelFace2D.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::FacePointExtender;
using ServiceEngine::ModelFace2D;

constexpr int kLandmarks = ModelFace2D::kLandmarkCount;
constexpr int kMesh = ModelFace2D::kMeshPointCount;
constexpr int kTriangles = ModelFace2D::kMeshTriangleCount;
constexpr int kRingStart = 246;

class ModelFace2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pModel = std::make_unique<ModelFace2D>(false);
    m_pModel->LoadTemplate();
  }

  // Copies of the current mode's tables, so later mode changes cannot alias them.
  std::vector<Vector2> Landmarks(int mode) {
    m_pModel->m_nMode = mode;
    return {m_pModel->GetLandmarksPixels(), m_pModel->GetLandmarksPixels() + kLandmarks};
  }
  std::vector<Vector2> Mesh(int mode) {
    m_pModel->m_nMode = mode;
    return {m_pModel->GetMeshPointsPixels(), m_pModel->GetMeshPointsPixels() + kMesh};
  }

  std::unique_ptr<ModelFace2D> m_pModel;
};

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

float Distance(const Vector2& a, const Vector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

double SignedArea(const Vector2& a, const Vector2& b, const Vector2& c) {
  return 0.5 *
         ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

TEST(ModelFace2DConstruct, TablesStayZeroUntilLoadedAndRectanglesAreFilled) {
  ModelFace2D model(true);
  EXPECT_EQ(model.m_bMaterial, 1);
  EXPECT_EQ(ModelFace2D(false).m_bMaterial, 0);
  for (int mode : {1, 2}) {
    model.m_nMode = mode;
    for (const Vector2* table : {model.GetLandmarksNormalized(), model.GetLandmarksPixels(),
                                 model.GetMaterialLandmarks()}) {
      for (int i = 0; i < kLandmarks; ++i) ASSERT_TRUE(table[i].x == 0.0f && table[i].y == 0.0f);
    }
    for (const Vector2* table : {model.GetMeshPointsNormalized(), model.GetMeshPointsPixels()}) {
      for (int i = 0; i < kMesh; ++i) ASSERT_TRUE(table[i].x == 0.0f && table[i].y == 0.0f);
    }
  }
  EXPECT_EQ(model.m_aRegionRects[0].width, 850);
  EXPECT_EQ(model.m_aRegionRects[12].x, 575);
  for (int pair : {0, 1}) {
    const ModelFace2D::RegionRect& first = model.m_aRegionRects[5 + pair];
    for (int index : {7 + pair, 9 + pair}) {
      const ModelFace2D::RegionRect& r = model.m_aRegionRects[index];
      EXPECT_TRUE(r.x == first.x && r.y == first.y && r.width == first.width &&
                  r.height == first.height)
          << "rectangle " << index;
    }
  }
}

TEST_F(ModelFace2DTest, ModeTwoSelectsTheSecondVariantAndEveryOtherModeTheFirst) {
  using Getter = const Vector2* (ModelFace2D::*)() const;
  const Getter getters[] = {&ModelFace2D::GetMeshPointsNormalized,
                            &ModelFace2D::GetMeshPointsPixels, &ModelFace2D::GetLandmarksNormalized,
                            &ModelFace2D::GetLandmarksPixels, &ModelFace2D::GetMaterialLandmarks};
  for (Getter get : getters) {
    m_pModel->m_nMode = 1;
    const Vector2* first = (m_pModel.get()->*get)();
    m_pModel->m_nMode = 2;
    const Vector2* second = (m_pModel.get()->*get)();
    EXPECT_NE(first, second);
    EXPECT_NE(first[0].x, second[0].x);
    for (int mode : {0, 3, -1, 100}) {
      m_pModel->m_nMode = mode;
      EXPECT_EQ((m_pModel.get()->*get)(), first) << "mode " << mode;
    }
  }
}

TEST_F(ModelFace2DTest, PixelTablesAreTheNormalisedOnesTimesTheCanvasInFloat) {
  for (int mode : {1, 2}) {
    m_pModel->m_nMode = mode;
    const std::pair<const Vector2*, const Vector2*> tables[] = {
        {m_pModel->GetLandmarksNormalized(), m_pModel->GetLandmarksPixels()},
        {m_pModel->GetMeshPointsNormalized(), m_pModel->GetMeshPointsPixels()}};
    const int counts[] = {kLandmarks, kMesh};
    for (int t = 0; t < 2; ++t) {
      for (int i = 0; i < counts[t]; ++i) {
        const float x = tables[t].first[i].x * 1000.0f;
        const float y = tables[t].first[i].y * 1500.0f;
        ASSERT_TRUE(SameBits(tables[t].second[i].x, x) && SameBits(tables[t].second[i].y, y))
            << "mode " << mode << " table " << t << " point " << i;
      }
    }
  }
}

TEST_F(ModelFace2DTest, FixedLandmarkRowsAndMaterialEyePointsReadBackExactly) {
  struct Row {
    int mode;
    int index;
    float x;
    float y;
  };
  const Row rows[] = {
      {1, 0, 0.2399f, 0.3182f},   {1, 18, 0.2912f, 0.3665f},   {1, 54, 0.5073f, 0.3587f},
      {1, 58, 0.5087f, 0.5143f},  {1, 109, 0.1975f, 0.3525f},  {1, 125, 0.5139f, 0.6798f},
      {1, 153, 0.5097f, 0.1193f}, {1, 177, 0.5095f, -0.0256f}, {2, 0, 0.2374f, 0.3242f},
      {2, 18, 0.2974f, 0.3676f},  {2, 54, 0.5065f, 0.3582f},   {2, 58, 0.5063f, 0.5109f},
      {2, 109, 0.1869f, 0.3533f}, {2, 125, 0.5039f, 0.6827f},  {2, 153, 0.5016f, 0.1212f},
      {2, 177, 0.4924f, -0.0144f}};
  for (const Row& row : rows) {
    m_pModel->m_nMode = row.mode;
    const Vector2& p = m_pModel->GetLandmarksNormalized()[row.index];
    EXPECT_TRUE(p.x == row.x && p.y == row.y) << "mode " << row.mode << " landmark " << row.index;
  }

  const Row eyes[] = {{1, 18, 293, 553},     {1, 19, 325, 528},         {1, 20, 361, 521},
                      {1, 21, 397, 536},     {1, 22, 424, 569},         {1, 23, 390, 571},
                      {1, 24, 355, 576.92f}, {1, 25, 321.04f, 570.41f}, {1, 36, 723, 546},
                      {1, 37, 686, 521},     {1, 38, 649, 516},         {1, 39, 616, 534},
                      {1, 40, 590, 567},     {1, 41, 622.1f, 565.5f},   {1, 42, 657.2f, 568.5f},
                      {1, 43, 690, 560},     {2, 18, 292, 551},         {2, 19, 322, 528},
                      {2, 20, 361, 525},     {2, 21, 397, 538},         {2, 22, 418, 565},
                      {2, 23, 388, 574},     {2, 24, 352, 578},         {2, 25, 320, 570},
                      {2, 36, 707, 551},     {2, 37, 678, 531},         {2, 38, 643, 527},
                      {2, 39, 608, 538},     {2, 40, 586, 565},         {2, 41, 618, 574},
                      {2, 42, 652, 578},     {2, 43, 683, 570}};
  for (int mode : {1, 2}) {
    m_pModel->m_nMode = mode;
    std::set<int> replaced;
    for (const Row& row : eyes) {
      if (row.mode != mode) continue;
      replaced.insert(row.index);
      const Vector2& p = m_pModel->GetMaterialLandmarks()[row.index];
      EXPECT_TRUE(p.x == row.x && p.y == row.y) << "mode " << mode << " landmark " << row.index;
    }
    ASSERT_EQ(replaced.size(), 16u);
    for (int i = 0; i < kLandmarks; ++i) {
      if (replaced.count(i)) continue;
      const Vector2& m = m_pModel->GetMaterialLandmarks()[i];
      const Vector2& p = m_pModel->GetLandmarksPixels()[i];
      ASSERT_TRUE(SameBits(m.x, p.x) && SameBits(m.y, p.y)) << "mode " << mode << " landmark " << i;
    }
  }
}

TEST_F(ModelFace2DTest, GlabellaSitsOnLandmark190AndTheRingsFollowTheOutline) {
  for (int mode : {1, 2}) {
    const std::vector<Vector2> lm = Landmarks(mode);
    const std::vector<Vector2> mesh = Mesh(mode);
    EXPECT_TRUE(SameBits(mesh[54].x, lm[190].x) && SameBits(mesh[54].y, lm[190].y));
    const float ks[] = {0.1f, 0.22f, 0.35f};
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < 56; ++j) {
        const Vector2& p = lm[109 + j];
        const Vector2 want(p.x + ks[r] * (p.x - lm[54].x), p.y + ks[r] * (p.y - lm[54].y));
        ASSERT_LT(Distance(mesh[kRingStart + 56 * r + j], want), 0.01f)
            << "mode " << mode << " ring " << r << " point " << j;
      }
    }
  }
}

TEST_F(ModelFace2DTest, ModeOneRingsSpanTheFaceArea) {
  m_pModel->m_nMode = 1;
  const Vector2* mesh = m_pModel->GetMeshPointsNormalized();
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (int i = kRingStart; i < kMesh; ++i) {
    minX = std::min(minX, mesh[i].x);
    maxX = std::max(maxX, mesh[i].x);
    minY = std::min(minY, mesh[i].y);
    maxY = std::max(maxY, mesh[i].y);
  }
  EXPECT_NEAR(minX, 0.088f, 0.001f);
  EXPECT_NEAR(maxX, 0.915f, 0.001f);
  EXPECT_NEAR(minY, 0.035f, 0.001f);
  EXPECT_NEAR(maxY, 0.792f, 0.001f);
}

// The right brow's texture coordinates in rectangle 4 are the left's in rectangle 3
// mirrored in u.
TEST_F(ModelFace2DTest, ModeOneBrowsMirrorAcrossTheBrowRectangles) {
  const std::vector<Vector2> mesh = Mesh(1);
  const ModelFace2D::RegionRect& left = m_pModel->m_aRegionRects[3];
  const ModelFace2D::RegionRect& right = m_pModel->m_aRegionRects[4];
  for (int k = 0; k < 10; ++k) {
    const float uLeft = (mesh[k].x - left.x) / left.width;
    const float uRight = (mesh[10 + k].x - right.x) / right.width;
    EXPECT_NEAR(uRight, 1.0f - uLeft, 1e-5f) << "brow point " << k;
    EXPECT_EQ(mesh[10 + k].y, mesh[k].y) << "brow point " << k;
  }
}

TEST_F(ModelFace2DTest, ExtenderOnTheTemplateLandmarksGivesTheTemplateMeshSet) {
  for (int mode : {1, 2}) {
    const std::vector<Vector2> lm = Landmarks(mode);
    const std::vector<Vector2> table = Mesh(mode);
    FacePointExtender extender;
    extender.Reset();
    extender.m_pOwner = this;
    std::vector<Vector2> out(kMesh);
    int count = 0;
    ASSERT_TRUE(extender.GenerateMeshPoints(lm.data(), kLandmarks, out.data(), count, 0.0f));
    ASSERT_EQ(count, kMesh);
    std::vector<Vector2> wide(ServiceEngine::kWideMeshPointCount);
    int wideCount = 0;
    ASSERT_TRUE(
        extender.GenerateWideMeshPoints(lm.data(), kLandmarks, wide.data(), wideCount, false));
    EXPECT_EQ(wideCount, 526);
    extender.ClearOwner();

    int compared = 0;
    for (int i = 0; i < kMesh; ++i) {
      if (i == 54 || i == 189 || i == 190 || i == 209 || i == 210 || (i >= 211 && i <= 245)) {
        continue;
      }
      ++compared;
      EXPECT_LT(Distance(out[i], table[i]), 0.6f) << "mode " << mode << " point " << i;
    }
    EXPECT_EQ(compared, kMesh - 40);
    // The stored cheeks close on P117 and P133 where the extender takes P118 and P132.
    const std::pair<int, int> closing[] = {{189, 117}, {209, 133}};
    for (const auto& [first, anchor] : closing) {
      const Vector2& a = lm[anchor];
      const Vector2& b = lm[first == 189 ? 73 : 83];
      for (int k = 1; k <= 2; ++k) {
        const Vector2 want(a.x + (b.x - a.x) * k / 3.0f, a.y + (b.y - a.y) * k / 3.0f);
        EXPECT_LT(Distance(table[first + k - 1], want), 0.01f)
            << "mode " << mode << " point " << first + k - 1;
      }
      EXPECT_GT(Distance(table[first], out[first]), 1.0f);
    }
  }
}

TEST_F(ModelFace2DTest, MouthAndFaceFanListsAreTheGivenOnes) {
  const uint16_t mouth[10][3] = {{96, 97, 107},   {97, 98, 107},  {98, 107, 106},  {98, 99, 106},
                                 {99, 106, 105},  {99, 100, 105}, {100, 105, 104}, {100, 101, 104},
                                 {101, 104, 103}, {101, 102, 103}};
  EXPECT_EQ(std::memcmp(m_pModel->m_aMouthTriangles, mouth, sizeof(mouth)), 0);
  EXPECT_EQ(sizeof(m_pModel->m_aFaceFanTriangles), 336u);
  for (int i = 0; i < ModelFace2D::kFaceFanTriangleCount; ++i) {
    const uint16_t* t = m_pModel->m_aFaceFanTriangles[i];
    const int next = i == 55 ? 115 : 116 + i;
    EXPECT_TRUE(t[0] == 115 + i && t[1] == next && t[2] == 58) << "fan triangle " << i;
  }
  const uint16_t* last = m_pModel->m_aFaceFanTriangles[55];
  EXPECT_TRUE(last[0] == 170 && last[1] == 115 && last[2] == 58);
}

TEST_F(ModelFace2DTest, MeshTrianglesBeginAndEndWithTheGivenOnes) {
  const uint16_t first[4][3] = {{375, 374, 318}, {318, 319, 375}, {319, 318, 262}, {262, 263, 319}};
  EXPECT_EQ(std::memcmp(m_pModel->m_aMeshTriangles, first, sizeof(first)), 0);
  EXPECT_EQ(std::memcmp(m_pModel->m_aMeshTriangles[kTriangles - 10], m_pModel->m_aMouthTriangles,
                        sizeof(m_pModel->m_aMouthTriangles)),
            0);
}

TEST_F(ModelFace2DTest, MeshTrianglesUseEveryPointButTheNostrilsAndLeaveTheRingsTo224) {
  std::set<int> used;
  int ringOnly = 0;
  for (const auto& t : m_pModel->m_aMeshTriangles) {
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(t[k], kMesh);
      used.insert(t[k]);
    }
    if (std::min({t[0], t[1], t[2]}) >= kRingStart) ++ringOnly;
  }
  for (int nostril : {65, 66, 72, 73}) EXPECT_EQ(used.count(nostril), 0u) << nostril;
  EXPECT_EQ(used.size(), static_cast<size_t>(kMesh - 4));
  EXPECT_EQ(ringOnly, 224);
}

// A closed disc: every outermost-ring edge lies in one triangle, every other edge in two,
// and on both templates the triangles neither degenerate nor overlap (their areas add up to
// the area inside the outermost ring).
TEST_F(ModelFace2DTest, MeshTrianglesTileTheDiscInsideTheOutermostRing) {
  std::map<std::pair<int, int>, int> edges;
  for (const auto& t : m_pModel->m_aMeshTriangles) {
    for (int k = 0; k < 3; ++k) {
      const int a = t[k], b = t[(k + 1) % 3];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  }
  const int outer = kRingStart + 2 * 56;
  std::set<std::pair<int, int>> boundary;
  for (int j = 0; j < 56; ++j) {
    const int a = outer + j, b = outer + (j + 1) % 56;
    boundary.insert({std::min(a, b), std::max(a, b)});
  }
  ASSERT_FALSE(edges.empty());
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, boundary.count(edge) ? 1 : 2) << edge.first << "-" << edge.second;
  }
  for (const auto& edge : boundary) EXPECT_EQ(edges.count(edge), 1u) << edge.first;

  for (int mode : {1, 2}) {
    const std::vector<Vector2> mesh = Mesh(mode);
    double ringArea = 0.0;
    for (int j = 0; j < 56; ++j) {
      ringArea += SignedArea(mesh[outer], mesh[outer + j], mesh[outer + (j + 1) % 56]);
    }
    double total = 0.0;
    double smallest = 1e30;
    for (const auto& t : m_pModel->m_aMeshTriangles) {
      const double area = std::fabs(SignedArea(mesh[t[0]], mesh[t[1]], mesh[t[2]]));
      smallest = std::min(smallest, area);
      total += area;
    }
    EXPECT_GT(smallest, 1.0) << "mode " << mode;
    EXPECT_NEAR(total, std::fabs(ringArea), 1e-6 * std::fabs(ringArea)) << "mode " << mode;
  }
}

}  // namespace
