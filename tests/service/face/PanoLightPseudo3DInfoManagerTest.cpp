/*
 * Drives the manager that turns the tracked 2D faces of a frame into depth-layered meshes, and
 * checks both its CPU arrays and the GL buffers read back from the driver. The fixture's Frame
 * helper feeds items to the 2D face service, clears the manager's per-frame flags and then runs
 * Update; Update leaves an info alone while its flag is still set, so that order matters. The
 * texture coordinates and indices are shared by all meshes, while positions belong to one face.
 * Tests that inspect the manager's own landmark and builder arrays submit a single face per frame,
 * so the arrays can be matched to that face.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "service/face/Face2DInfo.h"
#include "service/face/PanoLightPseudo3DInfoManager.h"
#include "service/face/PanoLightPseudo3DTestSupport.h"
#include "service/gl/GLElementBuffer.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::Normal3DFaceInfo;
using Manager = ServiceEngine::PanoLightPseudo3DInfoManager;

class PanoLightPseudo3DInfoManagerTest : public lvtest::Pseudo3DFaceTest {
 protected:
  // The base class creates the context, so it must run first, and the manager needs the context
  // pointer before Initialize, which fails without one. A fatal failure here makes gtest skip the
  // test body.
  void SetUp() override {
    lvtest::Pseudo3DFaceTest::SetUp();
    m_manager.SetServiceContext(m_context.get());
    ASSERT_TRUE(m_manager.Initialize());
  }
  void Frame(const std::vector<ServiceEngine::FaceDataItem>& items) {
    Frame2D(items);
    m_manager.ResetFrameData();
    m_manager.Update();
  }
  // `index` is the position in the frame, not the face id: index 0 fetches face 1, 3 or 4 in the
  // tests below. The values come from the 2D service, so comparisons use the landmarks as the
  // service holds them rather than the item's buffer.
  const Vector2* Landmarks2D(int index) {
    return m_context->GetFace2DService()->GetFace2DInfo(index)->m_aLandmarks;
  }

  Manager m_manager;
};

TEST(PanoLightPseudo3DInfoManagerNoContextTest, InitializeNeedsTheContext) {
  Manager manager;
  lvtest::LogCapture cap(LVCore::kLogError);
  EXPECT_FALSE(manager.Initialize());
  EXPECT_FALSE(manager.m_bIsInit);
  // Comparing the whole list also demands that nothing else was logged at the captured level.
  EXPECT_EQ(cap.Texts(), (std::vector<std::string>{
                             "PanoLightPseudo3DInfoManager::Initialize::m_pServiceContextRef is "
                             "nullptr"}));
  manager.Update();  // an uninitialised manager builds nothing
  EXPECT_TRUE(manager.m_mapInfos.empty());
}

TEST_F(PanoLightPseudo3DInfoManagerTest, SharedBuffersHoldTheTables) {
  ServiceEngine::GLVertexBufferObject* tex = m_manager.GetTexCoordVbo();
  ServiceEngine::GLElementBuffer* ebo = m_manager.GetElementBuffer();
  ASSERT_NE(tex, nullptr);
  ASSERT_NE(ebo, nullptr);
  // Sizes are in bytes: 283 vertices * 2 floats * 4 bytes = 2264, and 487 triangles * 3 indices *
  // 2 bytes = 2922. The width field holds the vertex count, and 1461 is 487 * 3.
  EXPECT_EQ(tex->m_nSize, 2264);
  EXPECT_EQ(tex->m_nStride, 8);
  EXPECT_EQ(tex->m_nWidth, 283);
  EXPECT_EQ(ebo->m_nSize, 2922);
  EXPECT_EQ(ebo->m_nCount, 1461);
  EXPECT_EQ(ebo->m_nUsage, GL_STATIC_READ);
  // The usage is asked of GL itself, since the buffer object is not compared through a usage field
  // of its own as the element buffer is.
  GLint usage = 0;
  glBindBuffer(GL_ARRAY_BUFFER, tex->m_nVboId);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(usage, GL_STATIC_READ);

  const std::vector<uint8_t> texBytes = lvtest::ReadBuffer(GL_ARRAY_BUFFER, tex->m_nVboId, 2264);
  EXPECT_EQ(std::memcmp(texBytes.data(), m_manager.m_aTexCoords, 2264), 0);
  const std::vector<uint8_t> indexBytes =
      lvtest::ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo->m_nEboId, 2922);
  EXPECT_EQ(std::memcmp(indexBytes.data(), m_manager.m_aIndices, 2922), 0);
}

TEST_F(PanoLightPseudo3DInfoManagerTest, TablesMeetTheMeshRules) {
  // Builder indices that no triangle may use. Together with the size check after the loop, 259 - 6
  // = 253 distinct indices, this shows that every other index below 259 is used at least once.
  const std::set<int> excluded = {59, 60, 69, 70, 79, 81};
  std::set<int> used;
  for (int t = 0; t < Manager::kTriangleCount; ++t) {
    const uint16_t* tri = &m_manager.m_aIndices[3 * t];
    // Three different corners are required, because a repeated index would give a triangle without
    // area.
    EXPECT_TRUE(tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) << t;
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(tri[k], 259) << t;
      EXPECT_EQ(excluded.count(tri[k]), 0u) << t;
      used.insert(tri[k]);
    }
  }
  EXPECT_EQ(used.size(), 259u - excluded.size());
  for (int i = 0; i < Manager::kVertexCount; ++i) {
    const float u = m_manager.m_aTexCoords[2 * i];
    const float v = m_manager.m_aTexCoords[2 * i + 1];
    // Vertices 259 to 282 appear in no triangle and carry zero texture coordinates; the others
    // must lie in [0, 1), with 1 itself excluded.
    if (i >= 259) {
      EXPECT_EQ(u, 0.0f) << i;
      EXPECT_EQ(v, 0.0f) << i;
    } else {
      EXPECT_TRUE(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f) << i;
    }
  }
}

TEST_F(PanoLightPseudo3DInfoManagerTest, RemapIsAPermutationWithTheStatedBlocks) {
  // A set of 283 distinct integers whose smallest is 0 and largest is 282 must hold each value
  // once, which proves the permutation without listing it.
  std::set<int> targets;
  for (int i = 0; i < 283; ++i) targets.insert(m_manager.RemapVertex(i));
  EXPECT_EQ(targets.size(), 283u);
  EXPECT_EQ(*targets.begin(), 0);
  EXPECT_EQ(*targets.rbegin(), 282);
  // Each two neighbouring pairs are the first and last index of one block. Indices 106 to 121, for
  // example, land on 171 to 186, a shift of 65, while 0 to 105 and 227 to 282 stay in place.
  const int pairs[][2] = {{0, 0},     {105, 105}, {106, 171}, {121, 186}, {122, 106}, {144, 128},
                          {145, 150}, {165, 170}, {166, 129}, {186, 149}, {187, 211}, {202, 226},
                          {203, 187}, {226, 210}, {227, 227}, {282, 282}};
  for (const auto& p : pairs) EXPECT_EQ(m_manager.RemapVertex(p[0]), p[1]) << p[0];
}

TEST_F(PanoLightPseudo3DInfoManagerTest, TwoFacesGetTwoMeshesOverTheSharedTables) {
  Frame({Item(7), Item(9, 40.0f)});
  EXPECT_TRUE(m_manager.m_bAnyFaceUpdated);
  ASSERT_EQ(m_manager.m_mapInfos.size(), 2u);
  // The lookup goes by face id, so 7 and 9 are found whatever their place in the frame, and the
  // unused id 8 gives null at the end.
  Normal3DFaceInfo* a = m_manager.GetInfo(7);
  Normal3DFaceInfo* b = m_manager.GetInfo(9);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (Normal3DFaceInfo* info : {a, b}) {
    EXPECT_TRUE(info->m_bUpdated);
    EXPECT_EQ(info->m_nVertexCount, 283);
    EXPECT_EQ(info->m_nTriangleCount, 487);
    // Pointer equality, not equal contents: a mesh refers to the manager's tables and holds no
    // copy of them.
    EXPECT_EQ(info->m_pTexCoord, m_manager.m_aTexCoords);
    EXPECT_EQ(info->m_pIndices, m_manager.m_aIndices);
    ASSERT_NE(info->GetPositionVbo(), nullptr);
    // 283 vertices * 3 floats * 4 bytes = 3396.
    EXPECT_EQ(info->GetPositionVbo()->m_nSize, 3396);
  }
  EXPECT_NE(a->GetPositionVbo(), b->GetPositionVbo());
  // The second face is the first moved right by 40 pixels.
  EXPECT_NEAR(b->m_pPositions[0] - a->m_pPositions[0], 2.0f * 40.0f / kWidth, 1e-5f);
  EXPECT_EQ(m_manager.GetInfo(8), nullptr);
}

TEST_F(PanoLightPseudo3DInfoManagerTest, PositionsAreNdcOfTheBuilderPointsWithDepthLayers) {
  Frame({Item(1)});
  Normal3DFaceInfo* info = m_manager.GetInfo(1);
  ASSERT_NE(info, nullptr);
  const Vector2* p = Landmarks2D(0);
  // The jaw line comes first, unchanged by the fix.
  for (int i = 0; i < 33; ++i) {
    EXPECT_EQ(m_manager.m_aBuilderPoints[i].x, p[109 + i].x) << i;
    EXPECT_EQ(m_manager.m_aBuilderPoints[i].y, p[109 + i].y) << i;
  }
  float minU = 2.0f, maxU = -1.0f, minV = 2.0f, maxV = -1.0f;
  for (int i = 0; i < 283; ++i) {
    // `i` counts mesh vertices and `b` builder points; mesh vertex 106, for instance, takes its
    // position from builder point 171.
    const int b = m_manager.RemapVertex(i);
    const Vector2& q = m_manager.m_aBuilderPoints[b];
    const float* pos = &info->m_pPositions[3 * i];
    // Pixel 0 maps to -1 and the far edge to 1 on both axes, so x = 500 of 1000 gives 0. The y
    // axis is not flipped.
    EXPECT_NEAR(pos[0], 2.0f * q.x / kWidth - 1.0f, 1e-6f) << i;
    EXPECT_NEAR(pos[1], 2.0f * q.y / kHeight - 1.0f, 1e-6f) << i;
    // The depth depends on the builder index. Points 259 to 282 keep 0.5, so the second ring
    // shares its x with the ring at 235 to 258 but sits in another layer than its 0.9.
    float z = 0.5f;
    if ((b >= 71 && b <= 105) || (b >= 187 && b <= 226)) z = 0.1f;
    if (b >= 235 && b <= 258) z = 0.9f;
    EXPECT_EQ(pos[2], z) << i;
    // The box is later compared exactly, so this has to follow the same float steps as the
    // manager; an algebraically equal formula may round differently.
    minU = std::min(minU, pos[0] * 0.5f + 0.5f);
    maxU = std::max(maxU, pos[0] * 0.5f + 0.5f);
    minV = std::min(minV, pos[1] * 0.5f + 0.5f);
    maxV = std::max(maxV, pos[1] * 0.5f + 0.5f);
  }
  // The second ring repeats the first.
  for (int k = 0; k < 24; ++k) {
    EXPECT_EQ(m_manager.m_aBuilderPoints[259 + k].x, m_manager.m_aBuilderPoints[235 + k].x);
  }
  // The jaw ring: 109, 111, ..., 141 scaled by 1 + 0.41 * 3 from the middle of 55 and 56.
  const Vector2 c((p[55].x + p[56].x) * 0.5f, (p[55].y + p[56].y) * 0.5f);
  // Every second jaw landmark feeds one ring point: k = 8 takes landmark 125 to builder point 250,
  // and k = 16 ends at 258, the last point of the ring.
  for (int k = 0; k < 17; ++k) {
    EXPECT_NEAR(m_manager.m_aBuilderPoints[242 + k].x, c.x + 2.23f * (p[109 + 2 * k].x - c.x),
                1e-3f);
  }
  // The box is stored as min x, max x, min y, max y, so index 3 of the pixel box scales with the
  // height.
  EXPECT_EQ(info->m_aNormalizedBox[0], minU);
  EXPECT_EQ(info->m_aNormalizedBox[1], maxU);
  EXPECT_EQ(info->m_aNormalizedBox[2], minV);
  EXPECT_EQ(info->m_aNormalizedBox[3], maxV);
  EXPECT_EQ(info->m_aPixelBox[0], minU * kWidth);
  EXPECT_EQ(info->m_aPixelBox[3], maxV * kHeight);

  const std::vector<uint8_t> bytes =
      lvtest::ReadBuffer(GL_ARRAY_BUFFER, info->GetPositionVbo()->m_nVboId, 3396);
  EXPECT_EQ(std::memcmp(bytes.data(), info->m_pPositions, 3396), 0);
}

TEST_F(PanoLightPseudo3DInfoManagerTest, EyeLidFixAppliesOnlyOutsideTheCornerRange) {
  struct Case {
    float x19;  // as an offset from P18.x, with P20.x - P18.x = 55 on the synthetic face
    bool fixed;
  };
  // Both ends of the range count as inside: offsets 0 and 55 leave the point alone, while one
  // pixel beyond either end triggers the fix.
  const Case cases[] = {
      {-1.0f, true}, {0.0f, false}, {30.0f, false}, {55.0f, false}, {56.0f, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x19);
    ServiceEngine::FaceDataItem item = Item(3);
    // The item points into storage the fixture owns, with a fresh copy for each Item call, so this
    // edit does not carry over to other cases. It must come before Frame hands the item on.
    auto* points = const_cast<Vector2*>(item.m_pLandmarks);
    points[19] = Vector2(points[18].x + c.x19, 590.0f);
    Frame({item});
    const Vector2* p = Landmarks2D(0);
    // The case at offset 55 tests the boundary only if the corners are exactly this far apart.
    ASSERT_EQ(p[20].x - p[18].x, 55.0f);
    const Vector2& m = m_manager.m_aFixedLandmarks[19];
    if (c.fixed) {
      // The replacement sits halfway in x but leans towards P18 in y, with weights 0.6 and 0.4.
      EXPECT_EQ(m.x, (p[18].x + p[20].x) / 2.0f);
      EXPECT_EQ(m.y, 0.6f * p[18].y + 0.4f * p[20].y);
    } else {
      EXPECT_EQ(m.x, p[19].x);
      EXPECT_EQ(m.y, p[19].y);
    }
    // The builder copies the fixed point.
    EXPECT_EQ(m_manager.m_aBuilderPoints[52].x, m.x);
  }
}

TEST_F(PanoLightPseudo3DInfoManagerTest, LipFixIsCheckedOnlyForShortArcs) {
  ServiceEngine::FaceDataItem probe = Item(4);
  Frame({probe});
  const Vector2* p = Landmarks2D(0);
  // The face box covers landmarks 0 to 141 only, and its third value is the larger extent, which
  // serves as the length scale for the lip check.
  float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (int i = 0; i < 142; ++i) {
    minX = std::min(minX, p[i].x);
    maxX = std::max(maxX, p[i].x);
    minY = std::min(minY, p[i].y);
    maxY = std::max(maxY, p[i].y);
  }
  const float side = std::max(maxX - minX, maxY - minY);
  EXPECT_EQ(m_manager.m_aFaceBox[0], minX);
  EXPECT_EQ(m_manager.m_aFaceBox[1], minY);
  EXPECT_EQ(m_manager.m_aFaceBox[2], side);

  // P95 to P98 at a fraction of the side, with P96 left of both.
  for (double fraction : {0.11, 0.12 - 1e-4, 0.125, 0.2}) {
    SCOPED_TRACE(fraction);
    ServiceEngine::FaceDataItem item = Item(4);
    auto* points = const_cast<Vector2*>(item.m_pLandmarks);
    // P98 is put level with P95, so the gap in x is the whole distance between them.
    points[98] = Vector2(points[95].x + static_cast<float>(fraction * side), points[95].y);
    // Three pixels left of P95 puts P96 outside the span from P95 to P98, so a checked arc has
    // something to fix.
    points[96] = Vector2(points[95].x - 3.0f, points[95].y + 1.0f);
    Frame({item});
    const Vector2* q = Landmarks2D(0);
    // The edited points must not widen the box, or the fraction would refer to a different side
    // than the one measured above.
    ASSERT_EQ(m_manager.m_aFaceBox[2], side);
    const bool checked = fraction <= 0.12;
    // The flag marks an arc too long for the check: 0.1199 of the side is still checked, 0.125 is
    // not.
    EXPECT_EQ(m_manager.m_aOpenFlags[0], !checked);
    const Vector2& m = m_manager.m_aFixedLandmarks[96];
    if (checked) {
      EXPECT_EQ(m.x, (q[95].x + q[98].x) / 2.0f);
      EXPECT_EQ(m.y, 0.6f * q[95].y + 0.4f * q[98].y);
    } else {
      EXPECT_EQ(m.x, q[96].x);
    }
  }
}

TEST_F(PanoLightPseudo3DInfoManagerTest, InvalidFacesGetNoMeshAndLeavingFacesAreErased) {
  // The second item keeps its landmark pointer and only has its landmark flag cleared, so validity
  // has to come from the flag.
  Frame({Item(1), Item(2, 30.0f, false)});
  ASSERT_NE(m_manager.GetInfo(1), nullptr);
  Normal3DFaceInfo* invalid = m_manager.GetInfo(2);
  ASSERT_NE(invalid, nullptr);
  EXPECT_FALSE(invalid->m_bUpdated);
  EXPECT_EQ(invalid->m_nVertexCount, 0);
  EXPECT_EQ(invalid->GetPositionVbo(), nullptr);

  // A face missing from one frame loses its entry at once, so pointers from GetInfo must not be
  // kept across frames.
  Frame({Item(1)});
  EXPECT_NE(m_manager.GetInfo(1), nullptr);
  EXPECT_EQ(m_manager.GetInfo(2), nullptr);
  EXPECT_EQ(m_manager.m_mapInfos.size(), 1u);
  Frame({});
  EXPECT_TRUE(m_manager.m_mapInfos.empty());
  EXPECT_FALSE(m_manager.m_bAnyFaceUpdated);
}

TEST_F(PanoLightPseudo3DInfoManagerTest, FrameResetClearsTheUpdatedFlags) {
  Frame({Item(5)});
  Normal3DFaceInfo* info = m_manager.GetInfo(5);
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->m_bUpdated);
  // The reset clears flags but keeps the entry, so `info` can still be read here and is filled
  // again by the next Update.
  m_manager.ResetFrameData();
  EXPECT_FALSE(info->m_bUpdated);
  EXPECT_FALSE(m_manager.m_bAnyFaceUpdated);
  // An info already built this frame is not rebuilt.
  m_manager.Update();
  ASSERT_TRUE(info->m_bUpdated);
  // 42 is a marker that a rebuild would overwrite with the vertex's real coordinate.
  info->m_pPositions[0] = 42.0f;
  m_manager.Update();
  EXPECT_EQ(info->m_pPositions[0], 42.0f);
}

TEST_F(PanoLightPseudo3DInfoManagerTest, NoProcessingSizeBuildsNothing) {
  // Frame2D is called directly because it sets the processing size and Frame would go on to build
  // the mesh; the width has to be zeroed between those two steps. The face still gets its entry,
  // only without a mesh.
  Frame2D({Item(6)});
  m_context->GetGlobalStateService()->m_nProcWidth = 0;
  lvtest::LogCapture cap(LVCore::kLogError);
  m_manager.Update();
  ASSERT_NE(m_manager.GetInfo(6), nullptr);
  EXPECT_FALSE(m_manager.GetInfo(6)->m_bUpdated);
  EXPECT_TRUE(cap.Contains("PanoLightPseudo3DInfoManager::BuildFace::invalid processing size"));
}

}  // namespace
