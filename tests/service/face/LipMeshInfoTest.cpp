// The lipstick mesh and the lip point info on the shared surfaceless context: the two index
// lists as triangulations of the outline, the texture coordinates through the mouth
// rectangle, the build-once rule, and the per-frame positions with their mirrored halves.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/Vector2.h"
#include "service/core/GlobalStateService.h"
#include "service/face/FacePartTestSupport.h"
#include "service/face/LandmarkMirrorMap.h"
#include "service/face/LipMeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/SyntheticFace.h"
#include "service/gl/GLResourceService.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::kLipClosedMouthIndexCount;
using ServiceEngine::kLipClosedMouthIndices;
using ServiceEngine::kLipOpenMouthIndexCount;
using ServiceEngine::kLipOpenMouthIndices;
using ServiceEngine::kLipOutlinePointCount;
using ServiceEngine::LipPointInfo;
using ServiceEngine::LipStickMeshBufferInfo;
using ServiceEngine::ModelFace2D;

// The outer boundary both lists share: the nose base without the points under the wings,
// then the jaw points.
const std::vector<int> kOuterBoundary = {118, 120, 121, 122, 124, 109, 110,
                                         111, 112, 113, 114, 115, 116, 117};

class LipMeshInfoTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_face.LoadTemplate();
    m_scratch.assign(ServiceEngine::GlobalStateService::kScratchBlockSize, 0);
  }

  std::vector<Vector2> TemplateOutline() {
    m_face.m_nMode = 1;
    return Outline(m_face.GetMaterialLandmarks(), m_face.GetMeshPointsPixels());
  }

  static std::vector<Vector2> Outline(const Vector2* landmarks, const Vector2* dense) {
    std::vector<Vector2> outline(kLipOutlinePointCount);
    int count = 0;
    if (!ServiceEngine::BuildLipOutline(landmarks, 194, dense, 414, outline.data(),
                                        kLipOutlinePointCount, count)) {
      outline.clear();
    }
    return outline;
  }

  ModelFace2D m_face{true};
  std::vector<uint8_t> m_scratch;
};

double Cross(const std::vector<Vector2>& p, int a, int b, int c) {
  return (static_cast<double>(p[b].x) - p[a].x) * (static_cast<double>(p[c].y) - p[a].y) -
         (static_cast<double>(p[b].y) - p[a].y) * (static_cast<double>(p[c].x) - p[a].x);
}

double PolygonArea(const std::vector<Vector2>& p, const std::vector<int>& loop) {
  double twice = 0.0;
  for (size_t k = 0; k < loop.size(); ++k) {
    const Vector2& a = p[loop[k]];
    const Vector2& b = p[loop[(k + 1) % loop.size()]];
    twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return std::fabs(twice) / 2.0;
}

// Every triangle wound alike, every inner edge shared by exactly two triangles, the open edges
// forming the outer boundary and the triangles covering exactly the area it encloses: a
// triangulation without folds, overlaps or gaps.
void ExpectCleanTriangulation(const uint16_t* indices, int count,
                              const std::vector<Vector2>& points, const char* what) {
  std::map<std::pair<int, int>, int> edges;
  double area = 0.0;
  for (int t = 0; t + 2 < count; t += 3) {
    const int a = indices[t];
    const int b = indices[t + 1];
    const int c = indices[t + 2];
    const double cross = Cross(points, a, b, c);
    EXPECT_GT(cross, 0.0) << what << ": triangle " << t / 3 << " (" << a << ", " << b << ", " << c
                          << ") is folded or flat";
    area += std::fabs(cross) / 2.0;
    for (auto [u, v] : {std::pair<int, int>{a, b}, {b, c}, {c, a}}) {
      ++edges[{std::min(u, v), std::max(u, v)}];
    }
  }
  std::set<std::pair<int, int>> open;
  for (const auto& [edge, uses] : edges) {
    EXPECT_LE(uses, 2) << what << ": edge " << edge.first << "-" << edge.second;
    if (uses == 1) open.insert(edge);
  }
  std::set<std::pair<int, int>> boundary;
  for (size_t k = 0; k < kOuterBoundary.size(); ++k) {
    const int u = kOuterBoundary[k];
    const int v = kOuterBoundary[(k + 1) % kOuterBoundary.size()];
    boundary.insert({std::min(u, v), std::max(u, v)});
  }
  EXPECT_EQ(open, boundary) << what;
  const double enclosed = PolygonArea(points, kOuterBoundary);
  EXPECT_NEAR(area, enclosed, 1e-4 * enclosed) << what;
}

std::set<int> UsedVertices(const uint16_t* indices, int count) {
  return std::set<int>(indices, indices + count);
}

TEST_F(LipMeshInfoTest, BothListsTriangulateTheSameAreaOfTheOutline) {
  EXPECT_EQ(kLipOpenMouthIndexCount, 756);
  EXPECT_EQ(kLipClosedMouthIndexCount, 660);
  for (int i = 0; i < kLipOpenMouthIndexCount; ++i) {
    ASSERT_LT(kLipOpenMouthIndices[i], kLipOutlinePointCount) << i;
  }
  for (int i = 0; i < kLipClosedMouthIndexCount; ++i) {
    ASSERT_LT(kLipClosedMouthIndices[i], kLipOutlinePointCount) << i;
  }
  const std::vector<Vector2> outline = TemplateOutline();
  ASSERT_EQ(outline.size(), static_cast<size_t>(kLipOutlinePointCount));
  ExpectCleanTriangulation(kLipOpenMouthIndices, kLipOpenMouthIndexCount, outline, "open");
  ExpectCleanTriangulation(kLipClosedMouthIndices, kLipClosedMouthIndexCount, outline, "closed");

  EXPECT_EQ(UsedVertices(kLipOpenMouthIndices, kLipOpenMouthIndexCount).size(),
            static_cast<size_t>(kLipOutlinePointCount));
  const std::set<int> closed = UsedVertices(kLipClosedMouthIndices, kLipClosedMouthIndexCount);
  for (int i = 0; i < kLipOutlinePointCount; ++i) {
    const bool ring = (i >= 102 && i <= 108) || i >= 125;
    EXPECT_EQ(closed.count(i), ring ? 0u : 1u) << i;
  }
}

// A live face deforms the mesh; the lists must not fold on another face shape nor on an
// open mouth.
TEST_F(LipMeshInfoTest, TheListsDoNotFoldOnOtherFacesOrAnOpenMouth) {
  m_face.m_nMode = 2;
  const std::vector<Vector2> wider =
      Outline(m_face.GetMaterialLandmarks(), m_face.GetMeshPointsPixels());
  ASSERT_EQ(wider.size(), static_cast<size_t>(kLipOutlinePointCount));
  ExpectCleanTriangulation(kLipOpenMouthIndices, kLipOpenMouthIndexCount, wider, "mode 2 open");
  ExpectCleanTriangulation(kLipClosedMouthIndices, kLipClosedMouthIndexCount, wider,
                           "mode 2 closed");

  // The mouth opened by 40 pixels: the lower lip, the chin line and the jaw below the mouth
  // move down.
  m_face.m_nMode = 1;
  std::vector<Vector2> face(m_face.GetLandmarksPixels(), m_face.GetLandmarksPixels() + 194);
  for (int i = 84; i <= 94; ++i) face[i].y += 40.0f;
  for (int i = 102; i <= 108; ++i) face[i].y += 40.0f;
  for (int i = 116; i <= 134; ++i) face[i].y += 40.0f * (1.0f - std::fabs(i - 125.0f) / 10.0f);
  const std::vector<Vector2> dense = lvtest::DensePointsOf(face.data());
  ASSERT_EQ(dense.size(), 414u);
  const std::vector<Vector2> open = Outline(face.data(), dense.data());
  ASSERT_EQ(open.size(), static_cast<size_t>(kLipOutlinePointCount));
  ExpectCleanTriangulation(kLipOpenMouthIndices, kLipOpenMouthIndexCount, open, "open mouth");
}

TEST_F(LipMeshInfoTest, BuildUploadsTheOutlineThroughTheMouthRectangleOnce) {
  ServiceEngine::GLResourceService resources;
  LipStickMeshBufferInfo info(1, &resources);
  lvtest::LogCapture log;
  EXPECT_FALSE(info.Build(nullptr, m_scratch.data()));
  EXPECT_FALSE(info.Build(&m_face, nullptr));
  EXPECT_TRUE(log.Entries().empty()) << "a missing template or scratch fails silently";
  EXPECT_FALSE(info.IsBuilt());
  EXPECT_EQ(info.GetTexCoordBuffer(), nullptr);

  m_face.m_nMode = 2;
  ASSERT_TRUE(info.Build(&m_face, m_scratch.data()));
  EXPECT_TRUE(info.IsBuilt());
  EXPECT_EQ(m_face.m_nMode, 1);
  const std::vector<Vector2> outline = TemplateOutline();
  ASSERT_EQ(outline.size(), static_cast<size_t>(kLipOutlinePointCount));

  ServiceEngine::GLVertexBufferObject* vbo = info.GetTexCoordBuffer();
  ASSERT_NE(vbo, nullptr);
  EXPECT_EQ(vbo->m_nType, 8);
  EXPECT_EQ(vbo->m_nWidth, kLipOutlinePointCount);
  EXPECT_EQ(vbo->m_nHeight, 1);
  EXPECT_EQ(vbo->m_nStride, 8);
  EXPECT_EQ(vbo->m_nSize, 8 * kLipOutlinePointCount);
  const std::vector<Vector2> uv = lvtest::ReadPoints(*vbo);
  ASSERT_EQ(uv.size(), static_cast<size_t>(kLipOutlinePointCount));
  const ModelFace2D::RegionRect& rect = m_face.m_aRegionRects[1];
  for (int i = 0; i < kLipOutlinePointCount; ++i) {
    EXPECT_FLOAT_EQ(uv[i].x, (outline[i].x - rect.x) / static_cast<float>(rect.width)) << i;
    EXPECT_FLOAT_EQ(uv[i].y, (outline[i].y - rect.y) / static_cast<float>(rect.height)) << i;
  }
  // The lips themselves lie inside the mouth rectangle.
  for (int i = 0; i < 102; ++i) {
    EXPECT_TRUE(uv[i].x > 0.0f && uv[i].x < 1.0f && uv[i].y > 0.0f && uv[i].y < 1.0f) << i;
  }

  const struct {
    int slot;
    const uint16_t* list;
    int count;
  } lists[] = {{0, kLipOpenMouthIndices, kLipOpenMouthIndexCount},
               {1, kLipClosedMouthIndices, kLipClosedMouthIndexCount}};
  for (const auto& l : lists) {
    const ServiceEngine::GLElementBuffer* ebo = info.GetIndexBuffer(l.slot);
    ASSERT_NE(ebo, nullptr) << l.slot;
    EXPECT_EQ(ebo->m_nCount, l.count);
    EXPECT_EQ(ebo->m_nSize, 2 * l.count);
    EXPECT_EQ(ebo->m_nUsage, GL_STATIC_DRAW);
    EXPECT_EQ(lvtest::ReadIndices(*ebo), std::vector<uint16_t>(l.list, l.list + l.count));
  }

  // Built once: a second build keeps the buffers and does not upload again.
  const GLuint names[3] = {vbo->GetHandle(), info.GetIndexBuffer(0)->m_nEboId,
                           info.GetIndexBuffer(1)->m_nEboId};
  const std::vector<Vector2> zeros(kLipOutlinePointCount);
  vbo->UpdateData(0, zeros.data(), 8 * kLipOutlinePointCount);
  m_face.m_nMode = 2;
  EXPECT_TRUE(info.Build(&m_face, m_scratch.data()));
  EXPECT_EQ(m_face.m_nMode, 2) << "the template is not touched again";
  EXPECT_EQ(info.GetTexCoordBuffer()->GetHandle(), names[0]);
  EXPECT_EQ(info.GetIndexBuffer(0)->m_nEboId, names[1]);
  EXPECT_EQ(info.GetIndexBuffer(1)->m_nEboId, names[2]);
  EXPECT_EQ(lvtest::ReadPoints(*vbo)[20].x, 0.0f);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LipMeshInfoTest, TheModeGivenAtConstructionSelectsTheTemplate) {
  LipStickMeshBufferInfo info(2);
  ASSERT_TRUE(info.Build(&m_face, m_scratch.data()));
  EXPECT_EQ(m_face.m_nMode, 2);
  m_face.m_nMode = 2;
  const std::vector<Vector2> outline =
      Outline(m_face.GetMaterialLandmarks(), m_face.GetMeshPointsPixels());
  ASSERT_EQ(outline.size(), static_cast<size_t>(kLipOutlinePointCount));
  const std::vector<Vector2> uv = lvtest::ReadPoints(*info.GetTexCoordBuffer());
  ASSERT_EQ(uv.size(), static_cast<size_t>(kLipOutlinePointCount));
  EXPECT_FLOAT_EQ(uv[0].x, (outline[0].x - 350.0f) / 300.0f);
  EXPECT_FLOAT_EQ(uv[0].y, (outline[0].y - 800.0f) / 120.0f);
}

TEST_F(LipMeshInfoTest, AFailedUploadLeavesTheMeshUnbuiltForTheNextTry) {
  LipStickMeshBufferInfo info;
  {
    lvtest::LogCapture log;
    lvtest::ScopedNoCurrentContext none;
    EXPECT_FALSE(info.Build(&m_face, m_scratch.data()));
  }
  EXPECT_FALSE(info.IsBuilt());
  LipStickMeshBufferInfo retry;
  EXPECT_TRUE(retry.Build(&m_face, m_scratch.data()));
  EXPECT_TRUE(retry.IsBuilt());
}

class LipPointInfoTest : public LipMeshInfoTest {
 protected:
  // A turned face whose two halves differ, so that a reflection shows.
  static lvtest::FaceLandmarks SideFace() {
    lvtest::FaceLandmarks face =
        lvtest::RotatedFace(lvtest::SyntheticFrontalFace(), 9.0, {500, 800});
    for (int i = 79; i <= 94; ++i) face[i].x += 6.0f;
    return face;
  }

  static std::vector<Vector2> Positions(const LipPointInfo& info) {
    return lvtest::ReadPoints(*info.GetPositionBuffer());
  }
};

TEST_F(LipPointInfoTest, TypeOneUploadsTheOutlineOncePerFrame) {
  const lvtest::FaceLandmarks face = SideFace();
  const std::vector<Vector2> dense = lvtest::DensePointsOf(face.data());
  ASSERT_EQ(dense.size(), 414u);
  const std::vector<Vector2> outline = Outline(face.data(), dense.data());
  ASSERT_EQ(outline.size(), static_cast<size_t>(kLipOutlinePointCount));

  LipPointInfo info;
  ASSERT_TRUE(info.m_bValid);
  EXPECT_EQ(info.GetPositionBuffer()->m_nType, 6);
  EXPECT_EQ(info.GetNormalizedPositionBuffer()->m_nType, 7);
  info.Update(face.data(), 194, dense.data(), 414, 1000, 1200, 1, m_scratch.data());
  ASSERT_TRUE(info.m_bUpdated);
  std::vector<Vector2> positions = Positions(info);
  ASSERT_EQ(positions.size(), static_cast<size_t>(kLipOutlinePointCount));
  for (int i = 0; i < kLipOutlinePointCount; ++i) {
    EXPECT_EQ(positions[i].x, outline[i].x) << i;
    EXPECT_EQ(positions[i].y, outline[i].y) << i;
  }
  const std::vector<Vector2> normalized = lvtest::ReadPoints(*info.GetNormalizedPositionBuffer());
  ASSERT_EQ(normalized.size(), static_cast<size_t>(kLipOutlinePointCount));
  EXPECT_EQ(normalized[40].x, outline[40].x / 1000.0f);
  EXPECT_EQ(normalized[40].y, outline[40].y / 1200.0f);
  float roi[4] = {};
  ServiceEngine::MakeRoiRect(outline.data(), kLipOutlinePointCount, 1000, 1200, roi);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info.m_aRoi[k], roi[k]) << k;

  // The same frame again, with another face: nothing is uploaded.
  lvtest::FaceLandmarks moved = face;
  for (Vector2& p : moved) p.x += 40.0f;
  const std::vector<Vector2> movedDense = lvtest::DensePointsOf(moved.data());
  info.Update(moved.data(), 194, movedDense.data(), 414, 1000, 1200, 1, m_scratch.data());
  EXPECT_EQ(Positions(info)[0].x, outline[0].x);
  // The next frame takes it.
  info.m_bUpdated = false;
  info.Update(moved.data(), 194, movedDense.data(), 414, 1000, 1200, 1, m_scratch.data());
  EXPECT_TRUE(info.m_bUpdated);
  EXPECT_NEAR(Positions(info)[0].x, outline[0].x + 40.0f, 1e-3);
}

TEST_F(LipPointInfoTest, MirrorTypesReflectOneHalfAcrossTheLipCentreLine) {
  const lvtest::FaceLandmarks face = SideFace();
  const std::vector<Vector2> dense = lvtest::DensePointsOf(face.data());
  ASSERT_EQ(dense.size(), 414u);
  const std::vector<Vector2> outline = Outline(face.data(), dense.data());
  ASSERT_EQ(outline.size(), static_cast<size_t>(kLipOutlinePointCount));
  const Vector2 b = face[78];
  const Vector2 c = face[89];
  // The reference reflection, computed apart from the library: 2h - s with h on the line.
  auto reflect = [&](const Vector2& s) {
    const double dx = c.x - b.x;
    const double dy = c.y - b.y;
    const double t = ((s.x - b.x) * dx + (s.y - b.y) * dy) / (dx * dx + dy * dy);
    return Vector2(static_cast<float>(2.0 * (b.x + t * dx) - s.x),
                   static_cast<float>(2.0 * (b.y + t * dy) - s.y));
  };
  for (int type : {3, 2}) {
    LipPointInfo info;
    info.Update(face.data(), 194, dense.data(), 414, 1000, 1200, type, m_scratch.data());
    ASSERT_TRUE(info.m_bUpdated) << type;
    const std::vector<Vector2> positions = Positions(info);
    ASSERT_EQ(positions.size(), static_cast<size_t>(kLipOutlinePointCount));
    const std::map<int, int> map = ServiceEngine::BuildMirrorMap(type);
    ASSERT_EQ(map.size(), 63u);
    std::set<int> targets;
    for (const auto& [source, target] : map) {
      targets.insert(target);
      const Vector2 expected = reflect(outline[source]);
      EXPECT_NEAR(positions[target].x, expected.x, 1e-3) << type << ": " << target;
      EXPECT_NEAR(positions[target].y, expected.y, 1e-3) << type << ": " << target;
      EXPECT_GT(std::hypot(positions[target].x - outline[target].x,
                           positions[target].y - outline[target].y),
                0.05f)
          << type << ": the fixture shows no reflection at " << target;
    }
    for (int i = 0; i < kLipOutlinePointCount; ++i) {
      if (targets.count(i) != 0) continue;
      EXPECT_EQ(positions[i].x, outline[i].x) << type << ": " << i;
      EXPECT_EQ(positions[i].y, outline[i].y) << type << ": " << i;
    }
  }
}

TEST_F(LipPointInfoTest, CoincidentLipCentresReflectThroughTheUpperOne) {
  lvtest::FaceLandmarks face = SideFace();
  const std::vector<Vector2> dense = lvtest::DensePointsOf(face.data());
  face[89] = face[78];
  const std::vector<Vector2> outline = Outline(face.data(), dense.data());
  ASSERT_EQ(outline.size(), static_cast<size_t>(kLipOutlinePointCount));
  LipPointInfo info;
  info.Update(face.data(), 194, dense.data(), 414, 1000, 1200, 3, m_scratch.data());
  ASSERT_TRUE(info.m_bUpdated);
  const std::vector<Vector2> positions = Positions(info);
  ASSERT_EQ(positions.size(), static_cast<size_t>(kLipOutlinePointCount));
  for (const auto& [source, target] : ServiceEngine::BuildMirrorMap(3)) {
    EXPECT_NEAR(positions[target].x, 2.0f * face[78].x - outline[source].x, 1e-3) << target;
    EXPECT_NEAR(positions[target].y, 2.0f * face[78].y - outline[source].y, 1e-3) << target;
  }
}

TEST_F(LipPointInfoTest, WrongInputUploadsNothing) {
  const lvtest::FaceLandmarks face = SideFace();
  const std::vector<Vector2> dense = lvtest::DensePointsOf(face.data());
  struct Case {
    const char* what;
    int landmarkCount;
    int denseCount;
    int width;
    bool scratch;
  };
  const Case cases[] = {{"193 landmarks", 193, 414, 100, true},
                        {"413 dense points", 194, 413, 100, true},
                        {"no scratch block", 194, 414, 100, false},
                        {"an empty image", 194, 414, 0, true}};
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    LipPointInfo info;
    info.Update(face.data(), c.landmarkCount, dense.data(), c.denseCount, c.width, 100, 1,
                c.scratch ? m_scratch.data() : nullptr);
    EXPECT_FALSE(info.m_bUpdated) << c.what;
    EXPECT_FALSE(info.GetPositionBuffer()->m_bIsFilled) << c.what;
  }
  LipPointInfo info;
  info.Update(nullptr, 194, dense.data(), 414, 100, 100, 1, m_scratch.data());
  EXPECT_FALSE(info.m_bUpdated);
}

}  // namespace
