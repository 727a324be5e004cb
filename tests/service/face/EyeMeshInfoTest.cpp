/*
 * Exercises the eye and eyelash meshes from the face template down to the GL buffers. A loaded
 * template feeds an eye base, which must be built before a mesh over it can build. The mesh turns
 * base points into texture coordinates and uploads the base's index list. A point info then fits
 * that base to a face's landmarks and uploads pixel and normalized positions. The template's
 * m_nMode is shared state: building a base and reading material landmarks both change it, so tests
 * set it again before they read mode-dependent points. Tests that upload buffers run on a GL
 * fixture, the others as plain tests.
 */
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/face/CurveSampling.h"
#include "service/face/EyeMeshInfo.h"
#include "service/face/FacePartTestSupport.h"
#include "service/face/ModelFace2D.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::EyeBaseMeshInfo;
using ServiceEngine::EyeLashMeshBufferInfo;
using ServiceEngine::EyeLashPointInfo;
using ServiceEngine::EyeMeshBufferInfo;
using ServiceEngine::EyePointInfo;
using ServiceEngine::GlobalStateService;
using ServiceEngine::ModelFace2D;

constexpr int kPoints = EyeBaseMeshInfo::kPointCount;
constexpr int kIndices = EyeBaseMeshInfo::kIndexCount;
constexpr int kLandmarks = ModelFace2D::kLandmarkCount;
// Five rings of 24 points come first, the lid contour being ring 0, so the frame starts at 5 * 24
// = 120. Its corners sit five points apart.
constexpr int kFrameStart = 120;

struct Variant {
  int version;
  bool isLeft;
};
// Both template versions for both eyes. Side decides the landmark range, the winding and the
// region rectangle; version decides the template mode.
constexpr Variant kVariants[] = {{1, true}, {1, false}, {2, true}, {2, false}};

std::unique_ptr<ModelFace2D> MakeTemplate() {
  auto face = std::make_unique<ModelFace2D>(false);
  face->LoadTemplate();
  return face;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed build is
// therefore reported, yet the base still comes back and the test goes on. A first build also
// leaves the template's m_nMode at the given version.
std::shared_ptr<EyeBaseMeshInfo> MakeBase(ModelFace2D& face, int version, bool isLeft) {
  auto base = std::make_shared<EyeBaseMeshInfo>(version, isLeft);
  EXPECT_TRUE(base->GenerateLandmark(&face)) << "version " << version << " left " << isLeft;
  return base;
}

// Copies the points out, so the result stays valid after the base is rebuilt or destroyed.
std::vector<Vector2> BasePoints(const EyeBaseMeshInfo& base) {
  return {base.m_pMeshLandmark.get(), base.m_pMeshLandmark.get() + base.m_nMeshLandmarkCount};
}

// The mode has to be set before the landmarks are fetched, because it selects the version they
// belong to. The change stays on the template after the call.
std::vector<Vector2> MaterialLandmarks(ModelFace2D& face, int mode) {
  face.m_nMode = mode;
  return {face.GetMaterialLandmarks(), face.GetMaterialLandmarks() + kLandmarks};
}

// Twice the signed area of triangle abc. Pixel y grows downwards, so a positive result means
// clockwise on screen: (0,0), (1,0), (0,1) gives 1 * 1 - 0 * 0 = 1.
float Cross(const Vector2& a, const Vector2& b, const Vector2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// A base whose lids resample to 12 points, so its rings have 22.
class ShortLidEyeBase : public EyeBaseMeshInfo {
 public:
  using EyeBaseMeshInfo::EyeBaseMeshInfo;

 protected:
  // Appends to what is already in out, since both lids go into the same vector one after the
  // other. The lids share their two corners, so two lids of 12 make a ring of 12 + 12 - 2 = 22
  // points instead of 24.
  void ResampleLid(const Vector2 (&lid)[5], std::vector<Vector2>& out) const override {
    const size_t first = out.size();
    out.resize(first + 12);
    ServiceEngine::SplineResample(lid, 5, out.data() + first, 12);
  }
};

TEST(EyeBaseMeshInfoTest, LeftVersionOneRingCornersAndFrame) {
  auto face = MakeTemplate();
  auto base = MakeBase(*face, 1, true);
  ASSERT_EQ(base->m_nMeshLandmarkCount, kPoints);
  ASSERT_EQ(base->m_nIndexCount, kIndices);
  const std::vector<Vector2> p = BasePoints(*base);
  // Indices 24, 48, 72 and 96 are the first points of rings 1 to 4, each the outer corner of its
  // ring. They share one y because rings shift their corners along x only.
  EXPECT_FLOAT_EQ(p[24].x, 299.0f);
  EXPECT_FLOAT_EQ(p[24].y, 553.0f);
  EXPECT_FLOAT_EQ(p[48].x, 270.5f);
  EXPECT_FLOAT_EQ(p[72].x, 257.0f);
  EXPECT_FLOAT_EQ(p[96].x, 233.0f);
  for (int k : {48, 72, 96}) EXPECT_FLOAT_EQ(p[k].y, 553.0f) << k;

  face->m_nMode = 1;
  const Vector2* mesh = face->GetMeshPointsPixels();
  float x0 = mesh[58].x;
  float y0 = mesh[58].y;
  // The frame is the bounding box of four template mesh points, 58 and these three, so its
  // top-left corner takes the smallest x and the smallest y, possibly from different points.
  for (int id : {241, 412, 362}) {
    x0 = std::min(x0, mesh[id].x);
    y0 = std::min(y0, mesh[id].y);
  }
  EXPECT_FLOAT_EQ(p[kFrameStart].x, x0);
  EXPECT_FLOAT_EQ(p[kFrameStart].y, y0);
  // The left frame runs along the top edge to the right first.
  EXPECT_FLOAT_EQ(p[kFrameStart + 1].y, y0);
  EXPECT_GT(p[kFrameStart + 1].x, x0);
}

// Corner x of the contour and rings 1-4, for each side of version 1: rings move the corners
// into the eye by 6 and 5, then out by 22.5 / 36 / 60 and 15 / 30 / 50.
TEST(EyeBaseMeshInfoTest, RingCornersMoveAlongXBySide) {
  // Both arrays are indexed by ring. Left ring 2, for example, has its outer corner at 293 - 22.5
  // = 270.5 and its inner corner at 424 + 15 = 439. On the right eye the signs flip: 723 + 22.5 =
  // 745.5 and 590 - 15 = 575.
  struct Case {
    bool isLeft;
    float outer[5];
    float inner[5];
  };
  const Case cases[] = {
      {true, {293.0f, 299.0f, 270.5f, 257.0f, 233.0f}, {424.0f, 419.0f, 439.0f, 454.0f, 474.0f}},
      {false, {723.0f, 717.0f, 745.5f, 759.0f, 783.0f}, {590.0f, 595.0f, 575.0f, 560.0f, 540.0f}},
  };
  ASSERT_FALSE(std::empty(cases));
  auto face = MakeTemplate();
  for (const Case& c : cases) {
    auto base = MakeBase(*face, 1, c.isLeft);
    const std::vector<Vector2> p = BasePoints(*base);
    for (int ring = 0; ring < 5; ++ring) {
      // A ring starts at the outer corner and its upper lid takes 13 points, which puts the inner
      // corner 12 further on. Ring 2 thus has its corners at 48 and 60.
      const int first = 24 * ring;
      EXPECT_NEAR(p[first].x, c.outer[ring], 1e-3) << "left " << c.isLeft << " ring " << ring;
      EXPECT_NEAR(p[first + 12].x, c.inner[ring], 1e-3) << "left " << c.isLeft << " ring " << ring;
      EXPECT_NEAR(p[first].y, base->m_aContour[0].y, 1e-3);
      EXPECT_NEAR(p[first + 12].y, base->m_aContour[4].y, 1e-3);
    }
  }
}

TEST(EyeBaseMeshInfoTest, RightFrameStartsTopRightAndRunsLeft) {
  auto face = MakeTemplate();
  for (int version : {1, 2}) {
    auto base = MakeBase(*face, version, false);
    // The mesh points must be read in the same mode the base was built in, or the box below would
    // belong to the other version.
    face->m_nMode = version;
    const Vector2* mesh = face->GetMeshPointsPixels();
    float x0 = mesh[58].x, x1 = x0, y0 = mesh[58].y, y1 = y0;
    // The right eye's box shares point 58 with the left one, but two of its other three points
    // differ.
    for (int id : {241, 392, 386}) {
      x0 = std::min(x0, mesh[id].x);
      x1 = std::max(x1, mesh[id].x);
      y0 = std::min(y0, mesh[id].y);
      y1 = std::max(y1, mesh[id].y);
    }
    const std::vector<Vector2> p = BasePoints(*base);
    // Corners at frame points 0, 5, 10, 15: top-right, top-left, bottom-left, bottom-right.
    const Vector2 corners[4] = {{x1, y0}, {x0, y0}, {x0, y1}, {x1, y1}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(p[kFrameStart + 5 * k].x, corners[k].x) << "version " << version << " " << k;
      EXPECT_FLOAT_EQ(p[kFrameStart + 5 * k].y, corners[k].y) << "version " << version << " " << k;
    }
    // Each side of the frame is cut into five steps, so the point after the top-right corner lies
    // one fifth of the way to the top-left. This pins the direction of travel, which the corner
    // checks alone would show only at every fifth point.
    EXPECT_NEAR(p[kFrameStart + 1].x, x1 + 0.2f * (x0 - x1), 1e-3);
  }
}

TEST(EyeBaseMeshInfoTest, ContourIsTheMaterialLidsResampled) {
  auto face = MakeTemplate();
  for (const Variant& v : kVariants) {
    auto base = MakeBase(*face, v.version, v.isLeft);
    const std::vector<Vector2> material = MaterialLandmarks(*face, v.version);
    const int first = v.isLeft ? 18 : 36;
    // Ten contour slots come from eight landmarks because both lids include both corners. For the
    // left eye the upper lid is 18 to 22 and the lower lid is 22, 23, 24, 25, 18, so together they
    // run once around the eye.
    const int ids[10] = {first,     first + 1, first + 2, first + 3, first + 4,
                         first + 4, first + 5, first + 6, first + 7, first};
    for (int k = 0; k < 10; ++k) {
      EXPECT_FLOAT_EQ(base->m_aContour[k].x, material[ids[k]].x);
      EXPECT_FLOAT_EQ(base->m_aContour[k].y, material[ids[k]].y);
    }
    Vector2 upper[13];
    Vector2 lower[13];
    ServiceEngine::SplineResample(base->m_aContour, 5, upper, 13);
    ServiceEngine::SplineResample(base->m_aContour + 5, 5, lower, 13);
    const std::vector<Vector2> p = BasePoints(*base);
    for (int k = 0; k < 13; ++k) EXPECT_NEAR(p[k].x, upper[k].x, 1e-4) << k;
    // The lower lid's first and last samples are the corners already stored with the upper lid, so
    // only 11 of its 13 are kept: 13 + 11 = 24. Going on to k = 12 would read p[24], the first
    // point of ring 1.
    for (int k = 1; k < 12; ++k) EXPECT_NEAR(p[12 + k].y, lower[k].y, 1e-4) << k;
  }
}

// One index list serves all four bases: on each it is a full triangulation bounded by the
// frame, every triangle wound the eye's way (opposite for the two eyes), every inner edge
// shared by two triangles in opposite directions, the 20 frame edges the only boundary.
TEST(EyeBaseMeshInfoTest, IndicesTriangulateEveryBaseInsideItsFrame) {
  auto face = MakeTemplate();
  for (const Variant& v : kVariants) {
    auto base = MakeBase(*face, v.version, v.isLeft);
    const std::vector<Vector2> p = BasePoints(*base);
    const std::vector<uint16_t>& idx = base->m_vIndices;
    ASSERT_EQ(idx.size(), static_cast<size_t>(kIndices));
    // The first triangle closes the outer corner of ring 1, which spans 24 to 47: the corner, its
    // upper neighbour and the ring's last point on the lower lid.
    EXPECT_EQ(idx[0], 24);
    EXPECT_EQ(idx[1], 25);
    EXPECT_EQ(idx[2], 47);
    std::map<std::pair<int, int>, int> edges;
    std::set<int> used;
    // Upper lids run from outer to inner corner, which is rightwards on the left eye and leftwards
    // on the right one. The same indices therefore wind clockwise on one and counter-clockwise on
    // the other, and the sign makes a correct triangle positive for both.
    const float sign = v.isLeft ? 1.0f : -1.0f;
    double area = 0.0;
    for (size_t t = 0; t < idx.size(); t += 3) {
      const int a = idx[t], b = idx[t + 1], c = idx[t + 2];
      ASSERT_LT(std::max({a, b, c}), kPoints);
      const float twice = Cross(p[a], p[b], p[c]) * sign;
      // The value is twice the area, so each triangle must cover more than one square pixel. That
      // rules out flipped triangles as well as slivers.
      EXPECT_GT(twice, 2.0f) << "version " << v.version << " left " << v.isLeft << " triangle "
                             << t / 3;
      area += twice / 2.0;
      // Edges are stored with their direction. Neighbours of equal winding walk a shared edge in
      // opposite directions, so a count of 2 means a flipped or doubled triangle, and an edge
      // without its reverse lies on the boundary.
      ++edges[{a, b}];
      ++edges[{b, c}];
      ++edges[{c, a}];
      used.insert({a, b, c});
    }
    EXPECT_EQ(used.size(), static_cast<size_t>(kPoints));
    int boundary = 0;
    for (const auto& [edge, uses] : edges) {
      EXPECT_EQ(uses, 1) << edge.first << "-" << edge.second;
      if (edges.count({edge.second, edge.first}) == 0) {
        ++boundary;
        EXPECT_GE(edge.first, kFrameStart);
        EXPECT_GE(edge.second, kFrameStart);
      }
    }
    EXPECT_EQ(boundary, 20);
    const Vector2& tl = p[kFrameStart];
    const Vector2& br = p[kFrameStart + 10];
    // With each triangle wound the right way, a sum equal to the frame's area leaves no room for
    // overlaps or gaps. Points 0 and 10 of the frame are opposite corners, but on the right eye
    // they are top-right and bottom-left, which makes the product negative, hence fabs.
    EXPECT_NEAR(area, std::fabs((br.x - tl.x) * (br.y - tl.y)), 1.0);
  }
}

TEST(EyeBaseMeshInfoTest, SecondBuildKeepsThePoints) {
  auto face = MakeTemplate();
  EyeBaseMeshInfo base(2, true);
  ASSERT_TRUE(base.GenerateLandmark(face.get()));
  EXPECT_EQ(face->m_nMode, 2);
  const std::vector<Vector2> first = BasePoints(base);
  // The mode serves as a marker: a real rebuild of this version 2 base would set it back to 2.
  face->m_nMode = 1;
  EXPECT_TRUE(base.GenerateLandmark(face.get()));
  EXPECT_EQ(face->m_nMode, 1);  // built already: the template is not touched
  const std::vector<Vector2> second = BasePoints(base);
  for (int k = 0; k < kPoints; ++k) EXPECT_EQ(first[k].x, second[k].x);
}

TEST(EyeBaseMeshInfoTest, MissingTemplateFailsSilentlyAndMissingArrayIsLogged) {
  lvtest::LogCapture log;
  EyeBaseMeshInfo base(1, true);
  EXPECT_FALSE(base.GenerateLandmark(nullptr));
  EXPECT_FALSE(base.IsBuilt());
  EXPECT_TRUE(log.Entries().empty());

  auto face = MakeTemplate();
  // The null call above left the base unbuilt. That matters here, since a built base returns true
  // early and would never get as far as looking at the array.
  base.m_pMeshLandmark.reset();
  EXPECT_FALSE(base.GenerateLandmark(face.get()));
  EXPECT_TRUE(log.Contains("EyeBaseMeshInfo::GenerateLandmark:: m_pMeshLandmark is nullptr"));
}

// Gives each test its own template and one zeroed scratch block. The block is reused by successive
// Build and Update calls within a test, so nothing may be expected to survive in it between calls.
class EyeMeshGLTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_pFace = MakeTemplate();
    m_vScratch.assign(GlobalStateService::kScratchBlockSize, 0);
  }
  uint8_t* Scratch() { return m_vScratch.data(); }

  std::unique_ptr<ModelFace2D> m_pFace;
  std::vector<uint8_t> m_vScratch;
};

TEST_F(EyeMeshGLTest, AShortBaseFailsAndSoDoTheMeshesOverIt) {
  auto base = std::make_shared<ShortLidEyeBase>(1, true);
  EXPECT_FALSE(base->GenerateLandmark(m_pFace.get()));
  EXPECT_FALSE(base->IsBuilt());
  EXPECT_EQ(base->m_nIndexCount, 0);
  EyeMeshBufferInfo eye(base);
  EyeLashMeshBufferInfo lash(base);
  // The same rectangle works for a regular left base elsewhere in these tests, so only the base
  // can be the cause of the failures below.
  const ModelFace2D::RegionRect rect = m_pFace->m_aRegionRects[5];
  EXPECT_FALSE(eye.Build(rect, Scratch()));
  EXPECT_FALSE(lash.Build(rect, Scratch()));
  EXPECT_FALSE(eye.IsBuilt());
  EXPECT_FALSE(lash.IsBuilt());
}

TEST_F(EyeMeshGLTest, EyeMeshMapsTheBaseThroughTheRectangle) {
  for (const Variant& v : kVariants) {
    auto base = MakeBase(*m_pFace, v.version, v.isLeft);
    const ModelFace2D::RegionRect rect = m_pFace->m_aRegionRects[v.isLeft ? 5 : 6];
    EyeMeshBufferInfo eye(base);
    ASSERT_TRUE(eye.Build(rect, Scratch()));
    ASSERT_NE(eye.GetTexCoordBuffer(), nullptr);
    EXPECT_EQ(eye.GetTexCoordBuffer()->m_nType, 8);
    EXPECT_EQ(eye.GetTexCoordBuffer()->m_nWidth, kPoints);
    EXPECT_EQ(eye.GetTexCoordBuffer()->m_nHeight, 1);
    EXPECT_EQ(eye.GetTexCoordBuffer()->m_nSize, 8 * kPoints);
    const std::vector<Vector2> uv = lvtest::ReadPoints(*eye.GetTexCoordBuffer());
    ASSERT_EQ(uv.size(), static_cast<size_t>(kPoints));
    const std::vector<Vector2> p = BasePoints(*base);
    for (int k = 0; k < kPoints; ++k) {
      // Texture coordinates are the offset from the rectangle's origin divided by its size. For a
      // rectangle at x 200 that is 300 wide, a point at x 299 maps to 99 / 300 = 0.33. The formula
      // does not clamp, so a point outside the rectangle would fall outside 0 to 1.
      EXPECT_FLOAT_EQ(uv[k].x, (p[k].x - rect.x) / static_cast<float>(rect.width));
      EXPECT_FLOAT_EQ(uv[k].y, (p[k].y - rect.y) / static_cast<float>(rect.height));
    }
    ASSERT_NE(eye.GetIndexBuffer(0), nullptr);
    EXPECT_EQ(eye.GetIndexCount(0), kIndices);
    EXPECT_EQ(eye.GetIndexBuffer(0)->m_nUsage, GL_STATIC_DRAW);
    EXPECT_EQ(lvtest::ReadIndices(*eye.GetIndexBuffer(0)), base->m_vIndices);
    // The mesh has a single index buffer, and asking for a further slot gives null.
    EXPECT_EQ(eye.GetIndexBuffer(1), nullptr);
  }
}

TEST_F(EyeMeshGLTest, SecondBuildKeepsTheBuffers) {
  auto base = MakeBase(*m_pFace, 1, true);
  EyeMeshBufferInfo eye(base);
  EyeLashMeshBufferInfo lash(base);
  const ModelFace2D::RegionRect rect = m_pFace->m_aRegionRects[9];
  ASSERT_TRUE(eye.Build(rect, Scratch()));
  ASSERT_TRUE(lash.Build(rect, Scratch()));
  ModelFace2D::RegionRect other = rect;
  // Twice the width would halve each texture x, so a rebuild could not go unnoticed in the values
  // compared below.
  other.width *= 2;
  for (EyeMeshBufferInfo* info : {&eye, static_cast<EyeMeshBufferInfo*>(&lash)}) {
    const GLuint vbo = info->GetTexCoordBuffer()->GetHandle();
    const GLuint ebo = info->GetIndexBuffer(0)->m_nEboId;
    const std::vector<Vector2> before = lvtest::ReadPoints(*info->GetTexCoordBuffer());
    // Build is called on the concrete object, so the lash mesh's own version runs whether or not
    // the method is virtual. GetTexCoordBuffer and GetIndexBuffer are read through the common base
    // pointer.
    EXPECT_TRUE(info == &eye ? eye.Build(other, Scratch()) : lash.Build(other, Scratch()));
    EXPECT_EQ(info->GetTexCoordBuffer()->GetHandle(), vbo);
    EXPECT_EQ(info->GetIndexBuffer(0)->m_nEboId, ebo);
    const std::vector<Vector2> after = lvtest::ReadPoints(*info->GetTexCoordBuffer());
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k].x, before[k].x);
  }
  ASSERT_EQ(lash.m_vTexCoords.size(), static_cast<size_t>(kPoints));
  // The CPU copy must also still hold values from the first rectangle, not from the doubled one.
  EXPECT_FLOAT_EQ(lash.m_vTexCoords[5].x, (base->m_pMeshLandmark[5].x - rect.x) / rect.width);
}

TEST_F(EyeMeshGLTest, LashMeshKeepsItsCoordinatesAndTwoContourValues) {
  auto base = MakeBase(*m_pFace, 1, false);
  EyeLashMeshBufferInfo lash(base);
  const ModelFace2D::RegionRect rect = m_pFace->m_aRegionRects[10];
  ASSERT_TRUE(lash.Build(rect, Scratch()));
  // Contour point 2 is the middle of the upper lid and point 4 the inner corner. Exact equality is
  // intended, as the values are stored without any arithmetic.
  EXPECT_EQ(lash.m_fContourX, base->m_aContour[2].x);
  EXPECT_EQ(lash.m_fContourY, base->m_aContour[4].y);
  ASSERT_EQ(lash.m_vTexCoords.size(), static_cast<size_t>(kPoints));
  const std::vector<Vector2> p = BasePoints(*base);
  for (int k = 0; k < kPoints; ++k) {
    EXPECT_FLOAT_EQ(lash.m_vTexCoords[k].x, (p[k].x - rect.x) / static_cast<float>(rect.width));
  }
}

TEST_F(EyeMeshGLTest, BadInputsFailTheMeshBuild) {
  lvtest::LogCapture log;
  auto base = MakeBase(*m_pFace, 1, true);
  struct Case {
    const char* name;
    std::shared_ptr<const EyeBaseMeshInfo> base;
    ModelFace2D::RegionRect rect;
    bool scratch;
  };
  const ModelFace2D::RegionRect good = m_pFace->m_aRegionRects[5];
  // Each case spoils one input and keeps the others valid, so a failure points to a single check.
  // Rectangles are x, y, width, height; zero and negative sizes are both refused, the first of
  // which would otherwise be a divisor of zero.
  const Case cases[] = {
      {"no scratch", base, good, false},
      {"no base", nullptr, good, true},
      {"unbuilt base", std::make_shared<EyeBaseMeshInfo>(1, true), good, true},
      {"zero width", base, {200, 400, 0, 300}, true},
      {"negative height", base, {200, 400, 300, -1}, true},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    EyeMeshBufferInfo eye(c.base);
    EXPECT_FALSE(eye.Build(c.rect, c.scratch ? Scratch() : nullptr)) << c.name;
    EXPECT_FALSE(eye.IsBuilt()) << c.name;
  }
  // These failures are silent: callers learn of them from the return value and IsBuilt, not from
  // the log.
  EXPECT_TRUE(log.Entries().empty());
}

class EyePointGLTest : public EyeMeshGLTest {
 protected:
  static constexpr int kWidth = 1000;
  static constexpr int kHeight = 1500;

  // A mesh of its own base; the base stays alive through the mesh.
  std::unique_ptr<EyeMeshBufferInfo> EyeMesh(int version, bool isLeft) {
    auto mesh = std::make_unique<EyeMeshBufferInfo>(MakeBase(*m_pFace, version, isLeft));
    EXPECT_TRUE(mesh->Build(m_pFace->m_aRegionRects[isLeft ? 5 : 6], Scratch()));
    return mesh;
  }
  // Lash meshes here use version 1 only and have region rectangles of their own, 9 for the left
  // eye and 10 for the right, where the eye meshes use 5 and 6.
  std::unique_ptr<EyeLashMeshBufferInfo> LashMesh(bool isLeft) {
    auto mesh = std::make_unique<EyeLashMeshBufferInfo>(MakeBase(*m_pFace, 1, isLeft));
    EXPECT_TRUE(mesh->Build(m_pFace->m_aRegionRects[isLeft ? 9 : 10], Scratch()));
    return mesh;
  }
};

// With the template's own material eyes as the face, the coarse and fine fits are the
// identity, for every base and both fit modes.
TEST_F(EyePointGLTest, TemplateEyesGiveTheBase) {
  for (const Variant& v : kVariants) {
    for (bool fitUpper : {false, true}) {
      auto mesh = EyeMesh(v.version, v.isLeft);
      // The landmarks are taken in the base's own version. They are then the very points its
      // contour was made from, which is what makes the fit an identity.
      const std::vector<Vector2> face = MaterialLandmarks(*m_pFace, v.version);
      EyePointInfo info(v.isLeft, v.version, fitUpper);
      ASSERT_TRUE(info.m_bValid);
      info.Update(face.data(), kLandmarks, kWidth, kHeight, mesh.get(), false, Scratch());
      ASSERT_TRUE(info.m_bUpdated) << v.version << v.isLeft << fitUpper;
      const std::vector<Vector2> pos = lvtest::ReadPoints(*info.GetPositionBuffer());
      ASSERT_EQ(pos.size(), static_cast<size_t>(kPoints));
      const std::vector<Vector2> base = BasePoints(*mesh->GetBase());
      for (int k = 0; k < kPoints; ++k) {
        EXPECT_NEAR(pos[k].x, base[k].x, 0.01) << "point " << k << " fitUpper " << fitUpper;
        EXPECT_NEAR(pos[k].y, base[k].y, 0.01) << "point " << k << " fitUpper " << fitUpper;
      }
      const std::vector<Vector2> norm = lvtest::ReadPoints(*info.GetNormalizedPositionBuffer());
      ASSERT_EQ(norm.size(), static_cast<size_t>(kPoints));
      // Normalized positions are pixels divided by the frame size on each axis: with 1000 by 1500,
      // the pixel (299, 553) becomes about (0.299, 0.369). One point is enough, since the same
      // division is used throughout.
      EXPECT_FLOAT_EQ(norm[7].x, pos[7].x / kWidth);
      EXPECT_FLOAT_EQ(norm[7].y, pos[7].y / kHeight);
      EXPECT_EQ(info.GetPositionBuffer()->m_nType, 8);
      EXPECT_EQ(info.GetNormalizedPositionBuffer()->m_nType, 8);
    }
  }
}

// A face that is the template turned, scaled and moved: the fit follows the same similarity.
TEST_F(EyePointGLTest, SimilarFaceGivesTheBaseMovedAlike) {
  const float angle = 0.3f, scale = 0.6f, tx = 120.0f, ty = -40.0f;
  // Rotates, scales, then translates. The point (100, 0) goes to about (0.6 * 95.5 + 120, 0.6 *
  // 29.6 - 40) = (177.3, -22.3).
  auto move = [&](const Vector2& p) {
    return Vector2(scale * (std::cos(angle) * p.x - std::sin(angle) * p.y) + tx,
                   scale * (std::sin(angle) * p.x + std::cos(angle) * p.y) + ty);
  };
  for (bool isLeft : {true, false}) {
    auto mesh = EyeMesh(1, isLeft);
    std::vector<Vector2> face = MaterialLandmarks(*m_pFace, 1);
    for (Vector2& p : face) p = move(p);
    EyePointInfo info(isLeft, 1, false);
    info.Update(face.data(), kLandmarks, kWidth, kHeight, mesh.get(), false, Scratch());
    ASSERT_TRUE(info.m_bUpdated);
    const std::vector<Vector2> pos = lvtest::ReadPoints(*info.GetPositionBuffer());
    const std::vector<Vector2> base = BasePoints(*mesh->GetBase());
    ASSERT_EQ(pos.size(), base.size());
    for (int k = 0; k < kPoints; ++k) {
      const Vector2 expected = move(base[k]);
      EXPECT_NEAR(pos[k].x, expected.x, 0.02) << k;
      EXPECT_NEAR(pos[k].y, expected.y, 0.02) << k;
    }
  }
}

// The contour flag lifts the lid targets by half a pixel along the corner segment's normal
// (towards the brow); with fit-upper the flag is ignored.
TEST_F(EyePointGLTest, ContourFlagShiftsTheContourUnlessFittingTheUpperLid) {
  auto mesh = EyeMesh(1, true);
  const std::vector<Vector2> face = MaterialLandmarks(*m_pFace, 1);
  const std::vector<Vector2> base = BasePoints(*mesh->GetBase());
  const Vector2 d(face[22].x - face[18].x, face[22].y - face[18].y);
  const float len = std::hypot(d.x, d.y);
  // Turns the corner segment a quarter turn towards smaller y. A level segment of (131, 0) gives
  // (0, -1), which is up on screen; the assertion below guards that direction.
  const Vector2 n(d.y / len, -d.x / len);
  ASSERT_LT(n.y, 0.0f);
  for (bool fitUpper : {false, true}) {
    EyePointInfo info(true, 1, fitUpper);
    info.Update(face.data(), kLandmarks, kWidth, kHeight, mesh.get(), true, Scratch());
    ASSERT_TRUE(info.m_bUpdated);
    const std::vector<Vector2> pos = lvtest::ReadPoints(*info.GetPositionBuffer());
    const float shift = fitUpper ? 0.0f : 0.5f;
    // Only the 24 lid points are compared, because the half-pixel shift is stated for the contour
    // and not for the rings around it.
    for (int k = 0; k < 24; ++k) {
      EXPECT_NEAR(pos[k].x, base[k].x + shift * n.x, 0.01) << k << " fitUpper " << fitUpper;
      EXPECT_NEAR(pos[k].y, base[k].y + shift * n.y, 0.01) << k << " fitUpper " << fitUpper;
    }
  }
}

TEST_F(EyePointGLTest, SecondUpdateInOneFrameUploadsNothing) {
  auto mesh = EyeMesh(1, false);
  std::vector<Vector2> face = MaterialLandmarks(*m_pFace, 1);
  EyePointInfo info(false, 1, false);
  info.Update(face.data(), kLandmarks, kWidth, kHeight, mesh.get(), false, Scratch());
  ASSERT_TRUE(info.m_bUpdated);
  const std::vector<Vector2> first = lvtest::ReadPoints(*info.GetPositionBuffer());
  // A shift of 10 pixels is far above the tolerance, so a second upload within the frame would
  // show.
  for (Vector2& p : face) p.x += 10.0f;
  info.Update(face.data(), kLandmarks, kWidth, kHeight, mesh.get(), false, Scratch());
  const std::vector<Vector2> same = lvtest::ReadPoints(*info.GetPositionBuffer());
  EXPECT_EQ(same[0].x, first[0].x);
  // m_bUpdated works as a once-per-frame latch. A successful Update sets it and later calls do
  // nothing until the owner clears it, so an owner that forgets this keeps showing the old
  // positions.
  info.m_bUpdated = false;  // the next frame
  info.Update(face.data(), kLandmarks, kWidth, kHeight, mesh.get(), false, Scratch());
  ASSERT_TRUE(info.m_bUpdated);
  const std::vector<Vector2> moved = lvtest::ReadPoints(*info.GetPositionBuffer());
  EXPECT_NEAR(moved[0].x, first[0].x + 10.0f, 0.02);
}

TEST_F(EyePointGLTest, MismatchedOrMissingInputsUploadNothing) {
  auto left1 = EyeMesh(1, true);
  auto right1 = EyeMesh(1, false);
  auto left2 = EyeMesh(2, true);
  // The base under this mesh is built and only the mesh's own Build is left out, which separates
  // this case from the one with an unbuilt base.
  EyeMeshBufferInfo unbuilt(MakeBase(*m_pFace, 1, true));
  const std::vector<Vector2> face = MaterialLandmarks(*m_pFace, 1);
  std::vector<Vector2> notFinite = face;
  // Landmark 20 is the middle of the left upper lid, so it belongs to the points the fit really
  // uses.
  notFinite[20].y = NAN;
  struct Case {
    const char* name;
    const EyeMeshBufferInfo* mesh;
    const Vector2* landmarks;
    int count;
    bool scratch;
  };
  const Case cases[] = {
      {"193 landmarks", left1.get(), face.data(), 193, true},
      {"no landmarks", left1.get(), nullptr, kLandmarks, true},
      {"no mesh", nullptr, face.data(), kLandmarks, true},
      {"unbuilt mesh", &unbuilt, face.data(), kLandmarks, true},
      {"other side", right1.get(), face.data(), kLandmarks, true},
      {"other version", left2.get(), face.data(), kLandmarks, true},
      {"no scratch", left1.get(), face.data(), kLandmarks, false},
      {"a lid point not finite", left1.get(), notFinite.data(), kLandmarks, true},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    // A fresh info for each case keeps the latch and the buffer size from carrying over. The
    // position buffer exists from construction on, with size 0 until the first upload.
    EyePointInfo info(true, 1, false);
    info.Update(c.landmarks, c.count, kWidth, kHeight, c.mesh, false,
                c.scratch ? Scratch() : nullptr);
    EXPECT_FALSE(info.m_bUpdated) << c.name;
    EXPECT_EQ(info.GetPositionBuffer()->m_nSize, 0) << c.name;
  }
}

TEST(EyeLashYawFactorTest, ZeroUnlessTheEyeIsNarrowerThanTheOther) {
  struct Case {
    float leftWidth;
    float rightWidth;
    bool isLeft;
    float expected;
  };
  // The expected values lie on 1.8 * (1 - own width / other width), floored at zero. A left eye of
  // 50 against 100 gives 1.8 * 0.5 = 0.9, and a width of 0 gives the full 1.8. When the other eye
  // has no width, the result is 0 rather than a division by zero.
  const Case cases[] = {
      {100.0f, 100.0f, true, 0.0f}, {120.0f, 100.0f, true, 0.0f}, {50.0f, 100.0f, true, 0.9f},
      {100.0f, 50.0f, false, 0.9f}, {100.0f, 25.0f, true, 0.0f},  {25.0f, 100.0f, false, 0.0f},
      {0.0f, 100.0f, true, 1.8f},   {100.0f, 0.0f, true, 0.0f},   {0.0f, 0.0f, false, 0.0f},
  };
  ASSERT_FALSE(std::empty(cases));
  for (const Case& c : cases) {
    // Only the four eye corners are filled in. Outer and inner corner are 18 and 22 on the left,
    // but 36 and 40 on the right, so the right eye's inner corner has the smaller x.
    std::vector<Vector2> lm(kLandmarks);
    lm[18] = Vector2(300.0f, 500.0f);
    lm[22] = Vector2(300.0f + c.leftWidth, 500.0f);
    lm[40] = Vector2(600.0f, 500.0f);
    lm[36] = Vector2(600.0f + c.rightWidth, 500.0f);
    EXPECT_NEAR(EyeLashPointInfo::YawFactor(lm.data(), c.isLeft), c.expected, 1e-5)
        << c.leftWidth << " " << c.rightWidth << " left " << c.isLeft;
  }
}

// The right eye of the template is wider than the left and open by more than 36 degrees at
// its outer corner: no lift, a full square, so the lash fit is the identity. The contour flag
// moves the lid targets a tenth of a pixel away from the brow.
TEST_F(EyePointGLTest, LashOnItsTemplateFaceIsTheBase) {
  auto mesh = LashMesh(false);
  const std::vector<Vector2> face = MaterialLandmarks(*m_pFace, 1);
  const std::vector<Vector2> base = BasePoints(*mesh->GetBase());
  // Runs from the inner to the outer corner, the reverse of the left eye's order. Both directions
  // go rightwards on screen, so the same quarter turn again points to the brow, and the negative
  // shift below moves away from it.
  const Vector2 d(face[36].x - face[40].x, face[36].y - face[40].y);
  const float len = std::hypot(d.x, d.y);
  const Vector2 n(d.y / len, -d.x / len);
  for (bool contourFlag : {false, true}) {
    EyeLashPointInfo info(false, 1);
    info.Update(face.data(), kLandmarks, kWidth, kHeight, mesh.get(), contourFlag, Scratch());
    ASSERT_TRUE(info.m_bUpdated);
    EXPECT_EQ(info.m_fYawFactor, 0.0f);
    const std::vector<Vector2> pos = lvtest::ReadPoints(*info.GetPositionBuffer());
    ASSERT_EQ(pos.size(), base.size());
    for (int k = 0; k < kPoints; ++k) {
      const float shift = contourFlag && k < 24 ? -0.1f : 0.0f;
      // With the flag set, the points beyond the contour may follow the lids by some part of the
      // shift, so they are allowed the full tenth of a pixel instead of an exact prediction.
      const float tolerance = contourFlag && k >= 24 ? 0.1f : 0.01f;
      EXPECT_NEAR(pos[k].x, base[k].x + shift * n.x, tolerance) << k << " flag " << contourFlag;
      EXPECT_NEAR(pos[k].y, base[k].y + shift * n.y, tolerance) << k << " flag " << contourFlag;
    }
  }
}

// A narrower eye lifts the lashes around its outer corner: frame points outside the outer
// corner move further from the eye's line than the eye mesh's do.
TEST_F(EyePointGLTest, NarrowerEyeLiftsTheOuterLashes) {
  auto lashMesh = LashMesh(true);
  std::vector<Vector2> face = MaterialLandmarks(*m_pFace, 1);
  // The right eye twice as wide about its inner corner: the left one is now the narrower.
  for (int id = 36; id <= 43; ++id) face[id].x = face[40].x + 2.0f * (face[id].x - face[40].x);
  ASSERT_GT(EyeLashPointInfo::YawFactor(face.data(), true), 0.8f);
  EyeLashPointInfo lash(true, 1);
  lash.Update(face.data(), kLandmarks, kWidth, kHeight, lashMesh.get(), false, Scratch());
  ASSERT_TRUE(lash.m_bUpdated);
  EXPECT_GT(lash.m_fYawFactor, 0.8f);
  const std::vector<Vector2> pos = lvtest::ReadPoints(*lash.GetPositionBuffer());
  // Ring 4's outer corner (96) and the ring-4 upper point above the outer corner region.
  const std::vector<Vector2> base = BasePoints(*lashMesh->GetBase());
  const float eyeLine = face[22].y;
  // The left eye's own landmarks are unchanged, so without the lift the fit would return the base.
  // A distance over a pixel greater than the base's can therefore only come from the yaw factor.
  EXPECT_GT(std::fabs(pos[97].y - eyeLine), std::fabs(base[97].y - eyeLine) + 1.0f);
  for (const Vector2& p : pos) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
}

TEST_F(EyePointGLTest, LashRejectsAMeshOfTheOtherSide) {
  auto mesh = LashMesh(true);
  const std::vector<Vector2> face = MaterialLandmarks(*m_pFace, 1);
  EyeLashPointInfo info(false, 1);
  info.Update(face.data(), kLandmarks, kWidth, kHeight, mesh.get(), false, Scratch());
  EXPECT_FALSE(info.m_bUpdated);
  // The same info can be used again because the rejected call left its latch open. This time the
  // side matches and only the landmark count is off. The temporary mesh lives until the end of the
  // statement, which covers the call.
  info.Update(face.data(), 193, kWidth, kHeight, LashMesh(false).get(), false, Scratch());
  EXPECT_FALSE(info.m_bUpdated);
}

}  // namespace
