/*
 * Checks the two eyebrow meshes, one per side and a symmetric one holding both brows, by reading
 * their GL buffers back. The mesh buffer objects take texture coordinates and indices from the
 * template face and are built once; the point info objects write positions, normalised positions
 * and regions of interest for a given face. The per-side points need a built mesh of the same
 * side, since its rectangle and anchors are carried onto the face. The symmetric points work from
 * the template directly. Faces are made by applying known affine maps to the template, so expected
 * positions can be calculated.
 */
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/face/EyeBrowMeshInfo.h"
#include "service/face/FacePartPointInfo.h"
#include "service/face/ModelFace2D.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::GenerateSymEyeBrowPoints;
using ServiceEngine::GlobalStateService;
using ServiceEngine::kNormalEyeBrowIndexCount;
using ServiceEngine::kNormalEyeBrowVertexCount;
using ServiceEngine::kSymEyeBrowIndexCount;
using ServiceEngine::kSymEyeBrowVertexCount;
using ServiceEngine::MakeRoiRect;
using ServiceEngine::ModelFace2D;
using ServiceEngine::NormalEyeBrowIndices;
using ServiceEngine::NormalEyeBrowMeshBufferInfo;
using ServiceEngine::NormalEyeBrowPointInfo;
using ServiceEngine::SymEyeBrowIndices;
using ServiceEngine::SymEyeBrowMeshBufferInfo;
using ServiceEngine::SymEyeBrowPointInfo;

constexpr int kLandmarks = ModelFace2D::kLandmarkCount;
constexpr int kDense = ModelFace2D::kMeshPointCount;

// Maps the buffer through GL_COPY_READ_BUFFER, which leaves the array and element array bindings
// as they were. If mapping fails the result is empty, so callers assert the size before they index
// into it.
std::vector<float> ReadFloats(GLuint name, int count) {
  std::vector<float> out;
  glBindBuffer(GL_COPY_READ_BUFFER, name);
  const auto* mapped = static_cast<const float*>(
      glMapBufferRange(GL_COPY_READ_BUFFER, 0, 4 * count, GL_MAP_READ_BIT));
  if (mapped != nullptr) out.assign(mapped, mapped + count);
  glUnmapBuffer(GL_COPY_READ_BUFFER);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return out;
}

std::vector<Vector2> ReadPoints(GLuint name, int count) {
  const std::vector<float> f = ReadFloats(name, 2 * count);
  std::vector<Vector2> out;
  // Testing i + 1 rather than i keeps the pair access in range, and an empty read gives no points.
  for (size_t i = 0; i + 1 < f.size(); i += 2) out.emplace_back(f[i], f[i + 1]);
  return out;
}

std::vector<uint16_t> ReadIndices(GLuint name, int count) {
  std::vector<uint16_t> out;
  glBindBuffer(GL_COPY_READ_BUFFER, name);
  // Indices are 16 bits wide, hence 2 bytes each.
  const auto* mapped = static_cast<const uint16_t*>(
      glMapBufferRange(GL_COPY_READ_BUFFER, 0, 2 * count, GL_MAP_READ_BIT));
  if (mapped != nullptr) out.assign(mapped, mapped + count);
  glUnmapBuffer(GL_COPY_READ_BUFFER);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return out;
}

// Twice the signed area of triangle abc: the sign tells the winding and zero means the points lie
// on one line. The coordinates are widened before the subtraction so that thin triangles do not
// lose their area to float rounding.
double Cross(const Vector2& a, const Vector2& b, const Vector2& c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// x' = a x + b y + e, y' = c x + d y + f.
struct Affine {
  double a, b, c, d, e, f;
  Vector2 operator()(const Vector2& p) const {
    return {static_cast<float>(a * p.x + b * p.y + e), static_cast<float>(c * p.x + d * p.y + f)};
  }
};

std::vector<Vector2> Mapped(const Vector2* points, int count, const Affine& map) {
  std::vector<Vector2> out;
  for (int i = 0; i < count; ++i) out.push_back(map(points[i]));
  return out;
}

// The triangles over `v` cover the polygon ring[] once (their areas add up to its area), and
// with `oneWinding` all turn the same way.
void ExpectTiling(const std::vector<Vector2>& v, const uint16_t* indices, int count,
                  const std::vector<int>& ring, bool oneWinding, const char* what) {
  ASSERT_GT(count, 0);
  double sum = 0.0;
  int positive = 0;
  for (int k = 0; k < count / 3; ++k) {
    // The indices are checked before they are used as subscripts below. A failed ASSERT in a
    // helper leaves only the helper, so the calling test carries on.
    for (int e = 0; e < 3; ++e) ASSERT_LT(indices[3 * k + e], v.size()) << what;
    const double c = Cross(v[indices[3 * k]], v[indices[3 * k + 1]], v[indices[3 * k + 2]]);
    EXPECT_GT(std::fabs(c), 1e-9) << what << " triangle " << k;
    // Absolute areas are summed, so a triangle wound the other way still adds its share instead of
    // cancelling another.
    sum += std::fabs(c) / 2;
    positive += c > 0 ? 1 : 0;
  }
  if (oneWinding) {
    EXPECT_TRUE(positive == 0 || positive == count / 3) << what << ": " << positive;
  }
  double polygon = 0.0;
  // The polygon is split into a fan around ring[0]. These areas keep their sign, so the sum is
  // right for a ring in either direction, and the sign is dropped at the end. Four corners of a
  // unit square give 0.5 + 0.5 = 1.
  for (size_t i = 1; i + 1 < ring.size(); ++i) {
    polygon += Cross(v[ring[0]], v[ring[i]], v[ring[i + 1]]) / 2;
  }
  EXPECT_NEAR(sum, std::fabs(polygon), 1e-6 * std::fabs(polygon) + 1e-9) << what;
}

// Gives each test its own template face and scratch block. The base SetUp runs before the template
// is loaded.
class EyeBrowMeshInfoTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_face.LoadTemplate();
  }
  // Selects the mode first, because the landmarks returned depend on it, and hands back a copy
  // that stays valid when a later Build or Update changes m_nMode. The mode itself stays switched
  // after the call.
  std::vector<Vector2> Material(int mode) {
    m_face.m_nMode = mode;
    return {m_face.GetMaterialLandmarks(), m_face.GetMaterialLandmarks() + kLandmarks};
  }
  std::vector<Vector2> Dense(int mode) {
    m_face.m_nMode = mode;
    return {m_face.GetMeshPointsPixels(), m_face.GetMeshPointsPixels() + kDense};
  }

  ModelFace2D m_face{false};
  // The trailing parentheses zero the block. Builds and updates within a test share it, one after
  // the other.
  std::unique_ptr<uint8_t[]> m_scratch{new uint8_t[GlobalStateService::kScratchBlockSize]()};
};

TEST_F(EyeBrowMeshInfoTest, NormalBrowTexturesMirrorBetweenTheSides) {
  NormalEyeBrowMeshBufferInfo left(true);
  NormalEyeBrowMeshBufferInfo right(false);
  // Starts in the wrong mode on purpose: Build has to select mode 1 itself, and it leaves the face
  // in that mode.
  m_face.m_nMode = 2;
  ASSERT_TRUE(left.Build(&m_face, m_scratch.get()));
  EXPECT_EQ(m_face.m_nMode, 1);
  ASSERT_TRUE(right.Build(&m_face, m_scratch.get()));
  ASSERT_EQ(left.GetVertexCount(), kNormalEyeBrowVertexCount);
  ASSERT_EQ(right.GetVertexCount(), kNormalEyeBrowVertexCount);
  EXPECT_EQ(left.GetTexCoordBuffer()->m_nType, 8);
  // Of the 18 vertices, 0-9 are brow points and 10-17 run around the rectangle.
  const std::vector<Vector2> uvLeft = ReadPoints(left.GetTexCoordBuffer()->m_nVboId, 18);
  const std::vector<Vector2> uvRight = ReadPoints(right.GetTexCoordBuffer()->m_nVboId, 18);
  ASSERT_EQ(uvLeft.size(), 18u);
  ASSERT_EQ(uvRight.size(), 18u);
  for (int i = 0; i < 18; ++i) {
    // Both sides sample the same brow image, the right one mirrored, so u becomes 1 - u and v is
    // unchanged.
    EXPECT_NEAR(uvRight[i].x, 1.0f - uvLeft[i].x, 1e-5) << i;
    EXPECT_NEAR(uvRight[i].y, uvLeft[i].y, 1e-6) << i;
  }
  // The brow points through rectangle 3: mesh point 0 is landmark 0.
  const Vector2 p0 = Dense(1)[0];
  // The left rectangle starts at (210, 410) and measures 260 by 110, so texture coordinates are
  // the offset from that corner divided by the size. Vertex 17 is the middle of the left edge:
  // (465 - 410) / 110 = 0.5.
  EXPECT_FLOAT_EQ(uvLeft[0].x, (p0.x - 210.0f) / 260.0f);
  EXPECT_FLOAT_EQ(uvLeft[0].y, (p0.y - 410.0f) / 110.0f);
  EXPECT_EQ(uvLeft[10].x, 0.0f);
  EXPECT_EQ(uvLeft[10].y, 0.0f);
  EXPECT_EQ(uvLeft[17].x, 0.0f);
  EXPECT_EQ(uvLeft[17].y, 0.5f);
  EXPECT_EQ(uvRight[10].x, 1.0f);

  for (NormalEyeBrowMeshBufferInfo* mesh : {&left, &right}) {
    ASSERT_EQ(mesh->GetIndexCount(0), kNormalEyeBrowIndexCount);
    const std::vector<uint16_t> idx = ReadIndices(mesh->GetIndexBuffer(0)->m_nEboId, 72);
    ASSERT_EQ(idx.size(), 72u);
    // The first triangle is pinned with literals, because the comparison with the index table
    // below would also hold if the table itself changed.
    EXPECT_EQ(idx[0], 3);
    EXPECT_EQ(idx[1], 12);
    EXPECT_EQ(idx[2], 11);
    EXPECT_EQ(idx, std::vector<uint16_t>(NormalEyeBrowIndices(), NormalEyeBrowIndices() + 72));
  }
  // The 24 triangles cover the rectangle (texture coordinates 10-17) once; the list leaves
  // out the two side middles 13 and 17 and winds (5, 4, 12) the other way round.
  ExpectTiling(uvLeft, NormalEyeBrowIndices(), 72, {10, 11, 12, 13, 14, 15, 16, 17}, false, "left");
  ExpectTiling(uvRight, NormalEyeBrowIndices(), 72, {10, 11, 12, 13, 14, 15, 16, 17}, false,
               "right");
}

TEST_F(EyeBrowMeshInfoTest, NormalBrowKeepsItsRectangleAndAnchors) {
  NormalEyeBrowMeshBufferInfo left(true);
  NormalEyeBrowMeshBufferInfo right(false);
  ASSERT_TRUE(left.Build(&m_face, m_scratch.get()));
  ASSERT_TRUE(right.Build(&m_face, m_scratch.get()));
  EXPECT_EQ(left.m_nRectPointCount, 8);
  const float leftRect[8][2] = {{210, 410}, {340, 410}, {470, 410}, {470, 465},
                                {470, 520}, {340, 520}, {210, 520}, {210, 465}};
  // The right rectangle is the left one mirrored by x' = 1010 - x, so 210 becomes 800 and 470
  // becomes 540. It also starts at its outer corner, which keeps equal vertex numbers on
  // corresponding places of both brows.
  const float rightRect[8][2] = {{800, 410}, {670, 410}, {540, 410}, {540, 465},
                                 {540, 520}, {670, 520}, {800, 520}, {800, 465}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(left.m_aRectPoints[i].x, leftRect[i][0]) << i;
    EXPECT_EQ(left.m_aRectPoints[i].y, leftRect[i][1]) << i;
    EXPECT_EQ(right.m_aRectPoints[i].x, rightRect[i][0]) << i;
    EXPECT_EQ(right.m_aRectPoints[i].y, rightRect[i][1]) << i;
  }
  const std::vector<Vector2> material = Material(1);
  // The right brow's landmarks follow the left ones at an offset of 9, so its anchors are 9, 11,
  // 14 and 16.
  const int leftAnchors[4] = {0, 2, 5, 7};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(left.m_aAnchorPoints[i].x, material[leftAnchors[i]].x);
    EXPECT_EQ(right.m_aAnchorPoints[i].y, material[leftAnchors[i] + 9].y);
  }
}

// A missing face or scratch block makes Build return false without logging and without creating
// buffers, and the same object can still be built later.
TEST_F(EyeBrowMeshInfoTest, BuildsOnceAndFailsSilentlyWithoutTemplateOrScratch) {
  lvtest::LogCapture log;
  NormalEyeBrowMeshBufferInfo normal(true);
  SymEyeBrowMeshBufferInfo sym;
  EXPECT_FALSE(normal.Build(nullptr, m_scratch.get()));
  EXPECT_FALSE(normal.Build(&m_face, nullptr));
  EXPECT_FALSE(sym.Build(nullptr, m_scratch.get()));
  EXPECT_FALSE(sym.Build(&m_face, nullptr));
  EXPECT_FALSE(normal.IsBuilt());
  EXPECT_FALSE(sym.IsBuilt());
  EXPECT_EQ(normal.GetTexCoordBuffer(), nullptr);
  EXPECT_EQ(sym.GetTexCoordBuffer(), nullptr);
  EXPECT_TRUE(log.Entries().empty());

  ASSERT_TRUE(normal.Build(&m_face, m_scratch.get()));
  ASSERT_TRUE(sym.Build(&m_face, m_scratch.get()));
  const GLuint names[4] = {normal.GetTexCoordBuffer()->m_nVboId, normal.GetIndexBuffer(0)->m_nEboId,
                           sym.GetTexCoordBuffer()->m_nVboId, sym.GetIndexBuffer(1)->m_nEboId};
  // Once built, Build reports success before it looks at its arguments, so even null pointers are
  // accepted. Unchanged buffer names show that nothing was created again.
  EXPECT_TRUE(normal.Build(nullptr, nullptr));
  EXPECT_TRUE(sym.Build(nullptr, nullptr));
  EXPECT_EQ(normal.GetTexCoordBuffer()->m_nVboId, names[0]);
  EXPECT_EQ(normal.GetIndexBuffer(0)->m_nEboId, names[1]);
  EXPECT_EQ(sym.GetTexCoordBuffer()->m_nVboId, names[2]);
  EXPECT_EQ(sym.GetIndexBuffer(1)->m_nEboId, names[3]);
}

TEST_F(EyeBrowMeshInfoTest, BuffersWithoutAGLNameLeaveTheMeshesUnbuilt) {
  lvtest::LogCapture log;
  NormalEyeBrowMeshBufferInfo normal(false);
  SymEyeBrowMeshBufferInfo sym;
  {
    lvtest::ScopedNoCurrentContext none;
    EXPECT_FALSE(normal.Build(&m_face, m_scratch.get()));
    EXPECT_FALSE(sym.Build(&m_face, m_scratch.get()));
  }
  EXPECT_FALSE(normal.IsBuilt());
  EXPECT_FALSE(sym.IsBuilt());
  EXPECT_TRUE(log.Contains("GLVertexBufferObject::FillData failed, vbo is invalid."));
}

TEST_F(EyeBrowMeshInfoTest, NormalBrowPointsFollowTheFace) {
  const std::vector<Vector2> material = Material(1);
  const std::vector<Vector2> dense = Dense(1);
  const Affine identity{1, 0, 0, 1, 0, 0};
  // A map with unequal scales and some shear, which a warp limited to rotation and uniform scale
  // could not reproduce. It takes (210, 410) to x = 44.1 + 12.3 + 14 = 70.4 and y = -4.2 + 73.8 +
  // 9 = 78.6.
  const Affine sheared{0.21, 0.03, -0.02, 0.18, 14.0, 9.0};
  for (bool isLeft : {true, false}) {
    NormalEyeBrowMeshBufferInfo mesh(isLeft);
    ASSERT_TRUE(mesh.Build(&m_face, m_scratch.get()));
    for (const Affine* map : {&identity, &sheared}) {
      const std::vector<Vector2> landmarks = Mapped(material.data(), kLandmarks, *map);
      const std::vector<Vector2> points = Mapped(dense.data(), kDense, *map);
      // A new object for each map, so positions from the previous map cannot pass for the current
      // ones.
      NormalEyeBrowPointInfo info(isLeft);
      EXPECT_EQ(info.GetPositionBuffer()->m_nType, 6);
      EXPECT_EQ(info.GetNormalizedPositionBuffer()->m_nType, 7);
      info.Update(landmarks.data(), kLandmarks, points.data(), kDense, 1000, 1500, &mesh,
                  m_scratch.get());
      ASSERT_TRUE(info.m_bUpdated);
      const std::vector<Vector2> pos = ReadPoints(info.GetPositionBuffer()->m_nVboId, 18);
      const std::vector<Vector2> norm =
          ReadPoints(info.GetNormalizedPositionBuffer()->m_nVboId, 18);
      ASSERT_EQ(pos.size(), 18u);
      ASSERT_EQ(norm.size(), 18u);
      for (int i = 0; i < 10; ++i) {
        // Brow points are copied unchanged from the dense points, 0-9 for the left side and 10-19
        // for the right, so exact equality is expected.
        EXPECT_EQ(pos[i].x, points[(isLeft ? 0 : 10) + i].x) << i;
        EXPECT_EQ(pos[i].y, points[(isLeft ? 0 : 10) + i].y) << i;
      }
      for (int i = 0; i < 8; ++i) {
        // The rectangle points have no counterpart among the face points. They are warped from the
        // template, which explains the tolerance.
        const Vector2 want = (*map)(mesh.m_aRectPoints[i]);
        EXPECT_NEAR(pos[10 + i].x, want.x, 0.01) << i;
        EXPECT_NEAR(pos[10 + i].y, want.y, 0.01) << i;
      }
      for (int i = 0; i < 18; ++i) {
        // Positions are in pixels. Each axis is divided by its own image size, so x = 70.4 becomes
        // 0.0704 and y = 78.6 becomes 0.0524.
        EXPECT_FLOAT_EQ(norm[i].x, pos[i].x / 1000.0f);
        EXPECT_FLOAT_EQ(norm[i].y, pos[i].y / 1500.0f);
      }
      float roi[4];
      ASSERT_TRUE(MakeRoiRect(pos.data(), 18, 1000, 1500, roi));
      for (int k = 0; k < 4; ++k) EXPECT_EQ(info.m_aRoi[k], roi[k]);
    }
  }
}

TEST_F(EyeBrowMeshInfoTest, NormalBrowPointsNeedTheirSidesBuiltMeshAndCounts) {
  const std::vector<Vector2> landmarks = Material(1);
  const std::vector<Vector2> dense = Dense(1);
  NormalEyeBrowMeshBufferInfo left(true);
  NormalEyeBrowMeshBufferInfo unbuilt(true);
  ASSERT_TRUE(left.Build(&m_face, m_scratch.get()));
  struct Case {
    const char* name;
    bool isLeft;
    int count;
    int denseCount;
    const NormalEyeBrowMeshBufferInfo* mesh;
    bool scratch;
  };
  // Each case breaks one requirement and keeps the others valid, so a failure points to a single
  // check. In the first, a right-side object is given the left mesh.
  const Case cases[] = {{"other side", false, kLandmarks, kDense, &left, true},
                        {"unbuilt mesh", true, kLandmarks, kDense, &unbuilt, true},
                        {"no mesh", true, kLandmarks, kDense, nullptr, true},
                        {"193 landmarks", true, 193, kDense, &left, true},
                        {"413 dense points", true, kLandmarks, 413, &left, true},
                        {"no scratch", true, kLandmarks, kDense, &left, false}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    NormalEyeBrowPointInfo info(c.isLeft);
    info.Update(landmarks.data(), c.count, dense.data(), c.denseCount, 1000, 1500, c.mesh,
                c.scratch ? m_scratch.get() : nullptr);
    EXPECT_FALSE(info.m_bUpdated) << c.name;
    // A refused update must stop before the upload, not merely leave the flag unset.
    EXPECT_FALSE(info.GetPositionBuffer()->m_bIsFilled) << c.name;
  }
}

TEST_F(EyeBrowMeshInfoTest, SymBrowTexturesPutBothBrowsOnTheOneMaterial) {
  SymEyeBrowMeshBufferInfo mesh;
  m_face.m_nMode = 1;
  ASSERT_TRUE(mesh.Build(&m_face, m_scratch.get()));
  EXPECT_EQ(m_face.m_nMode, 2);
  ASSERT_EQ(mesh.GetVertexCount(), kSymEyeBrowVertexCount);
  // The 24 vertices are two groups of 12, one per brow, each with 6 brow points followed by the 6
  // points of its ring.
  const std::vector<Vector2> uv = ReadPoints(mesh.GetTexCoordBuffer()->m_nVboId, 24);
  ASSERT_EQ(uv.size(), 24u);
  const float ring[6][2] = {{0, 0}, {0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}, {0, 1}};
  for (int brow = 0; brow < 2; ++brow) {
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(uv[12 * brow + 6 + i].x, ring[i][0]);
      EXPECT_EQ(uv[12 * brow + 6 + i].y, ring[i][1]);
      // The brow points lie inside the material, and the mirrored right brow on the left.
      EXPECT_GT(uv[12 * brow + i].x, 0.0f);
      EXPECT_LT(uv[12 * brow + i].x, 1.0f);
      EXPECT_GT(uv[12 * brow + i].y, 0.0f);
      EXPECT_LT(uv[12 * brow + i].y, 1.0f);
      // The right brow is mirrored onto the same material, so its coordinates match the left ones
      // directly, without the 1 - u of the per-side meshes.
      EXPECT_NEAR(uv[12 + i].x, uv[i].x, 1e-3) << i;
      EXPECT_NEAR(uv[12 + i].y, uv[i].y, 1e-5) << i;
    }
  }
  // Point 0 is landmark 0 through rectangle 2 (210, 410, 290, 110).
  const Vector2 p0 = Material(2)[0];
  EXPECT_FLOAT_EQ(uv[0].x, (p0.x - 210.0f) / 290.0f);
  EXPECT_FLOAT_EQ(uv[0].y, (p0.y - 410.0f) / 110.0f);

  for (int brow = 0; brow < 2; ++brow) {
    ASSERT_EQ(mesh.GetIndexCount(brow), kSymEyeBrowIndexCount);
    const std::vector<uint16_t> idx = ReadIndices(mesh.GetIndexBuffer(brow)->m_nEboId, 48);
    EXPECT_EQ(idx, std::vector<uint16_t>(SymEyeBrowIndices(brow), SymEyeBrowIndices(brow) + 48));
    // Both brows share one vertex buffer, so the second list holds absolute indices 12-23 and
    // needs no base vertex when drawn.
    for (uint16_t i : idx) {
      EXPECT_GE(i, 12 * brow);
      EXPECT_LT(i, 12 * brow + 12);
    }
    const int r = 12 * brow + 6;
    // Here the ring points are all used: 2 * 6 + 6 - 2 = 16 triangles, or 48 indices per brow.
    ExpectTiling(uv, SymEyeBrowIndices(brow), 48, {r, r + 1, r + 2, r + 3, r + 4, r + 5}, true,
                 brow == 0 ? "first brow" : "second brow");
  }
  EXPECT_EQ(SymEyeBrowIndices(0)[0], 3);
  EXPECT_EQ(SymEyeBrowIndices(1)[0], 15);
}

TEST_F(EyeBrowMeshInfoTest, SymBrowPointsAreTheTemplatePointsCarriedOntoTheFace) {
  std::vector<Vector2> onTemplate(24);
  const std::vector<Vector2> material = Material(2);
  // With the template's own landmarks as the face, the warp is the identity up to rounding, so the
  // result can be compared with template coordinates.
  ASSERT_TRUE(GenerateSymEyeBrowPoints(material.data(), kLandmarks, &m_face, onTemplate.data()));
  // On the template itself each ring is rectangle 2 and its mirror about the brow axis.
  const float axis = 0.5f * (material[4].x + material[13].x);
  const float rect[6][2] = {{210, 410}, {355, 410}, {500, 410}, {500, 520}, {355, 520}, {210, 520}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(onTemplate[6 + i].x, rect[i][0], 0.01) << i;
    EXPECT_NEAR(onTemplate[6 + i].y, rect[i][1], 0.01) << i;
    EXPECT_NEAR(onTemplate[18 + i].x, 2.0f * axis - rect[i][0], 0.01) << i;
    EXPECT_NEAR(onTemplate[18 + i].y, rect[i][1], 0.01) << i;
  }
  EXPECT_EQ(onTemplate[0].x, material[0].x);
  // Brow points skip some landmarks: point 3 is landmark 4, and for the second brow point 15 is
  // landmark 13, which is 9 further on.
  EXPECT_EQ(onTemplate[3].x, material[4].x);
  EXPECT_EQ(onTemplate[12].x, material[9].x);
  EXPECT_EQ(onTemplate[15].x, material[13].x);
  for (int brow = 0; brow < 2; ++brow) {
    const int r = 12 * brow + 6;
    ExpectTiling(onTemplate, SymEyeBrowIndices(brow), 48, {r, r + 1, r + 2, r + 3, r + 4, r + 5},
                 true, "template");
  }

  // A turned, scaled and moved face carries every point along (splines by chord length and
  // the three-pair affine warp both commute with a similarity).
  const double c = 0.25 * std::cos(0.2), s = 0.25 * std::sin(0.2);
  const Affine similarity{c, -s, s, c, 40.0, -60.0};
  const std::vector<Vector2> face = Mapped(material.data(), kLandmarks, similarity);
  SymEyeBrowPointInfo info;
  EXPECT_EQ(info.GetPositionBuffer()->m_nType, 6);
  EXPECT_EQ(info.GetNormalizedPositionBuffer()->m_nType, 7);
  // Mode 1 is set on purpose. The result must still match points made from the mode 2 template, so
  // Update cannot rely on the mode it finds.
  m_face.m_nMode = 1;
  info.Update(face.data(), kLandmarks, 300, 250, &m_face, m_scratch.get());
  ASSERT_TRUE(info.m_bUpdated);
  const std::vector<Vector2> pos = ReadPoints(info.GetPositionBuffer()->m_nVboId, 24);
  ASSERT_EQ(pos.size(), 24u);
  for (int i = 0; i < 24; ++i) {
    EXPECT_NEAR(pos[i].x, similarity(onTemplate[i]).x, 0.01) << i;
    EXPECT_NEAR(pos[i].y, similarity(onTemplate[i]).y, 0.01) << i;
  }
  for (int brow = 0; brow < 2; ++brow) {
    float roi[4];
    // Each brow has a region over its own 12 vertices, and m_aRoi spans all 24.
    ASSERT_TRUE(MakeRoiRect(pos.data() + 12 * brow, 12, 300, 250, roi));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(info.m_aBrowRoi[brow][k], roi[k]) << brow;
  }
  float all[4];
  ASSERT_TRUE(MakeRoiRect(pos.data(), 24, 300, 250, all));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(info.m_aRoi[k], all[k]);
  // The second brow lies to the right of the first in the image, so its region starts at a larger
  // x.
  EXPECT_GT(info.m_aBrowRoi[1][0], info.m_aBrowRoi[0][0]);

  // Once per frame.
  const std::vector<Vector2> other = Mapped(face.data(), kLandmarks, Affine{1, 0, 0, 1, 7, 0});
  // The face is moved by 7 pixels, but m_bUpdated is still set, so Update leaves the buffer alone
  // and point 0 keeps its old x.
  info.Update(other.data(), kLandmarks, 300, 250, &m_face, m_scratch.get());
  EXPECT_EQ(ReadPoints(info.GetPositionBuffer()->m_nVboId, 1)[0].x, pos[0].x);
}

TEST_F(EyeBrowMeshInfoTest, SymBrowPointsNeedCountTemplateAndScratch) {
  const std::vector<Vector2> landmarks = Material(2);
  // The value -3 marks untouched output: a refused call must return before it writes any point.
  std::vector<Vector2> out(24, Vector2(-3.0f, -3.0f));
  EXPECT_FALSE(GenerateSymEyeBrowPoints(landmarks.data(), 193, &m_face, out.data()));
  EXPECT_FALSE(GenerateSymEyeBrowPoints(landmarks.data(), kLandmarks, nullptr, out.data()));
  EXPECT_FALSE(GenerateSymEyeBrowPoints(nullptr, kLandmarks, &m_face, out.data()));
  for (const Vector2& p : out) EXPECT_EQ(p.x, -3.0f);
  SymEyeBrowPointInfo info;
  // One object serves all four calls. This works because a refused update leaves m_bUpdated false,
  // so the next call reaches its own check instead of returning early.
  info.Update(landmarks.data(), 195, 100, 100, &m_face, m_scratch.get());
  EXPECT_FALSE(info.m_bUpdated);
  info.Update(landmarks.data(), kLandmarks, 100, 100, nullptr, m_scratch.get());
  EXPECT_FALSE(info.m_bUpdated);
  info.Update(landmarks.data(), kLandmarks, 100, 100, &m_face, nullptr);
  EXPECT_FALSE(info.m_bUpdated);
  // A width of zero is refused, since normalising the positions divides by it.
  info.Update(landmarks.data(), kLandmarks, 0, 100, &m_face, m_scratch.get());
  EXPECT_FALSE(info.m_bUpdated);
  EXPECT_FALSE(info.GetPositionBuffer()->m_bIsFilled);
}

}  // namespace
