/*
 * Checks the mesh that extends a face's landmarks with an outer ring and a few points below, from
 * plain arithmetic up to GL buffers. GenerateFaceNeckPoints turns landmarks into neck points and
 * FaceNeckIndices joins them into triangles; the first tests check these two without a GL context.
 * FaceNeckMeshBufferInfo then uploads the template's points as texture coordinates, once per
 * object, while FaceNeckPointInfo uploads the points of the current face, once per frame. The GL
 * tests read the buffers back and compare them with the generated points, so they rely on the
 * arithmetic tests being right.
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
#include "service/face/FaceNeckMeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::FaceNeckIndices;
using ServiceEngine::FaceNeckLandmarkIds;
using ServiceEngine::FaceNeckMeshBufferInfo;
using ServiceEngine::FaceNeckPointInfo;
using ServiceEngine::GenerateFaceNeckPoints;
using ServiceEngine::GlobalStateService;
using ServiceEngine::kFaceNeckIndexCount;
using ServiceEngine::kFaceNeckLandmarkCopyCount;
using ServiceEngine::kFaceNeckPointCount;
using ServiceEngine::kFaceNeckTriangleCount;
using ServiceEngine::ModelFace2D;

constexpr int kLandmarks = ModelFace2D::kLandmarkCount;

// Copies the landmarks out of a temporary model, so the result does not depend on the model's
// lifetime. The mode has to be set before the read, since it selects the template variant.
std::vector<Vector2> TemplateLandmarks(int mode) {
  ModelFace2D face(false);
  face.LoadTemplate();
  face.m_nMode = mode;
  return {face.GetLandmarksPixels(), face.GetLandmarksPixels() + kLandmarks};
}

std::vector<Vector2> NeckPoints(const std::vector<Vector2>& landmarks) {
  std::vector<Vector2> out(kFaceNeckPointCount);
  // A fatal assertion needs a function that returns void, so a refusal is only recorded here and
  // the caller goes on with default points.
  EXPECT_TRUE(
      GenerateFaceNeckPoints(landmarks.data(), static_cast<int>(landmarks.size()), out.data()));
  return out;
}

// x' = a x + b y + e, y' = c x + d y + f.
struct Affine {
  double a, b, c, d, e, f;
  // Works in double and rounds once at the end. With the map {0.31, -0.07, 0.05, 0.28, 12, -30},
  // the point (100, 200) goes to 31 - 14 + 12 = 29 and 5 + 56 - 30 = 31.
  Vector2 operator()(const Vector2& p) const {
    return {static_cast<float>(a * p.x + b * p.y + e), static_cast<float>(c * p.x + d * p.y + f)};
  }
};

// Twice the signed area of the triangle, where the sign tells the turning direction: (0,0), (1,0),
// (0,1) gives 1, and swapping the last two gives -1. The casts make the subtractions run in
// double.
double Cross(const Vector2& a, const Vector2& b, const Vector2& c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// The unsigned angle at the first point, from 0 to pi. Using atan2 keeps it accurate for very thin
// or very flat corners, where an arc cosine loses digits; for (0,0), (1,0), (0,1) the cross part
// is 1 and the dot part 0, which gives pi / 2.
double AngleAt(const Vector2& a, const Vector2& b, const Vector2& c) {
  const double ux = b.x - a.x, uy = b.y - a.y, wx = c.x - a.x, wy = c.y - a.y;
  return std::atan2(std::fabs(ux * wy - uy * wx), ux * wx + uy * wy);
}

std::vector<float> ReadFloats(GLuint name, int count) {
  std::vector<float> out;
  // The copy-read target is used so that the vertex and index buffer bindings stay as they were.
  glBindBuffer(GL_COPY_READ_BUFFER, name);
  const auto* mapped = static_cast<const float*>(
      glMapBufferRange(GL_COPY_READ_BUFFER, 0, 4 * count, GL_MAP_READ_BIT));
  // If mapping fails the result stays empty, which the size checks in the tests turn into a
  // failure.
  if (mapped != nullptr) out.assign(mapped, mapped + count);
  glUnmapBuffer(GL_COPY_READ_BUFFER);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return out;
}

std::vector<uint16_t> ReadIndices(GLuint name, int count) {
  std::vector<uint16_t> out;
  glBindBuffer(GL_COPY_READ_BUFFER, name);
  // Two bytes per index, against four per float above.
  const auto* mapped = static_cast<const uint16_t*>(
      glMapBufferRange(GL_COPY_READ_BUFFER, 0, 2 * count, GL_MAP_READ_BIT));
  if (mapped != nullptr) out.assign(mapped, mapped + count);
  glUnmapBuffer(GL_COPY_READ_BUFFER);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return out;
}

std::unique_ptr<uint8_t[]> Scratch() {
  // The trailing parentheses zero the block, so no test starts from undefined bytes.
  return std::unique_ptr<uint8_t[]>(new uint8_t[GlobalStateService::kScratchBlockSize]());
}

TEST(FaceNeckPointsTest, FollowTheirLayout) {
  const std::vector<Vector2> p = TemplateLandmarks(1);
  const std::vector<Vector2> neck = NeckPoints(p);
  // The first points are plain copies of chosen landmarks, hence the exact comparison; the
  // computed points after them get a small tolerance.
  for (int i = 0; i < kFaceNeckLandmarkCopyCount; ++i) {
    EXPECT_EQ(neck[i].x, p[FaceNeckLandmarkIds()[i]].x) << i;
    EXPECT_EQ(neck[i].y, p[FaceNeckLandmarkIds()[i]].y) << i;
  }
  // Two centres drive the layout: m is halfway between landmarks 35 and 53, and c lies 38.2% of
  // the way from m to landmark 125.
  const Vector2 m((p[35].x + p[53].x) / 2, (p[35].y + p[53].y) / 2);
  const Vector2 c(0.618f * m.x + 0.382f * p[125].x, 0.618f * m.y + 0.382f * p[125].y);
  auto expectNear = [&](int index, double x, double y) {
    EXPECT_NEAR(neck[index].x, x, 1e-3) << index;
    EXPECT_NEAR(neck[index].y, y, 1e-3) << index;
  };
  for (int j = 0; j < 33; ++j) {
    const Vector2& q = p[109 + j];
    // Each outer point continues the line from the centre through its landmark by a fifth of that
    // distance: with c.x = 50 and q.x = 100 the point lands at 110.
    expectNear(149 + j, q.x + 0.2 * (q.x - c.x), q.y + 0.2 * (q.y - c.y));
  }
  for (int j = 0; j < 21; ++j) {
    const Vector2& q = p[143 + j];
    expectNear(182 + j, q.x + 0.3 * (q.x - m.x), q.y + 0.3 * (q.y - m.y));
  }
  // The points below move along the direction from c to landmark 125, so they follow a tilted head
  // instead of the image's vertical axis.
  const Vector2 v(p[125].x - c.x, p[125].y - c.y);
  // Pairs of source landmark and step length. The two end points take the shorter step, the five
  // between them the longer one.
  const std::pair<int, double> below[7] = {{118, 0.245}, {132, 0.245}, {118, 0.35}, {121, 0.35},
                                           {124, 0.35},  {127, 0.35},  {130, 0.35}};
  for (int k = 0; k < 7; ++k) {
    const Vector2& q = p[below[k].first];
    expectNear(203 + k, q.x + below[k].second * v.x, q.y + below[k].second * v.y);
  }
}

TEST(FaceNeckPointsTest, MoveWithTheFaceUnderAnAffineMap) {
  const std::vector<Vector2> p = TemplateLandmarks(1);
  const std::vector<Vector2> neck = NeckPoints(p);
  // Every neck point is a weighted sum of landmarks whose weights add up to 1, such as 1.2 q - 0.2
  // c. Mapping the landmarks first or the neck points afterwards must therefore agree, apart from
  // float rounding.
  const Affine map{0.31, -0.07, 0.05, 0.28, 12.0, -30.0};
  std::vector<Vector2> moved;
  for (const Vector2& q : p) moved.push_back(map(q));
  const std::vector<Vector2> movedNeck = NeckPoints(moved);
  for (int i = 0; i < kFaceNeckPointCount; ++i) {
    EXPECT_NEAR(movedNeck[i].x, map(neck[i]).x, 0.01) << i;
    EXPECT_NEAR(movedNeck[i].y, map(neck[i]).y, 0.01) << i;
  }
}

TEST(FaceNeckPointsTest, RefuseShortOrMissingInput) {
  const std::vector<Vector2> p = TemplateLandmarks(1);
  // The fill value is one no call should produce, so it shows that a refused call has written
  // nothing.
  std::vector<Vector2> out(kFaceNeckPointCount, Vector2(-7.0f, -7.0f));
  EXPECT_FALSE(GenerateFaceNeckPoints(p.data(), kLandmarks - 1, out.data()));
  EXPECT_FALSE(GenerateFaceNeckPoints(nullptr, kLandmarks, out.data()));
  EXPECT_FALSE(GenerateFaceNeckPoints(p.data(), kLandmarks, nullptr));
  for (const Vector2& q : out) EXPECT_EQ(q.x, -7.0f);
}

// The triangles tile one disc on both template variants: every point used, every edge in at
// most two triangles, one boundary cycle, one turning direction, and a full turn of angles
// around every inner point (nothing folds over).
TEST(FaceNeckTrianglesTest, TileTheNeckSetOnBothTemplateVariants) {
  const uint16_t* t = FaceNeckIndices();
  ASSERT_EQ(kFaceNeckIndexCount, 1113);
  // Pins the first triangle: 158 is the outer point of landmark 118 (149 + 9, from 109 + 9), 203
  // the point below that same landmark, and 157 the outer point of landmark 117.
  EXPECT_EQ(t[0], 158);
  EXPECT_EQ(t[1], 203);
  EXPECT_EQ(t[2], 157);
  std::set<int> used;
  std::map<std::pair<int, int>, int> edges;
  for (int i = 0; i < kFaceNeckIndexCount; ++i) {
    // Fatal, because these values index the point and angle arrays further down.
    ASSERT_LT(t[i], kFaceNeckPointCount);
    used.insert(t[i]);
  }
  EXPECT_EQ(used.size(), static_cast<size_t>(kFaceNeckPointCount));
  for (int k = 0; k < kFaceNeckTriangleCount; ++k) {
    for (int e = 0; e < 3; ++e) {
      const int a = t[3 * k + e];
      const int b = t[3 * k + (e + 1) % 3];
      // Ordering the two ends makes the key independent of direction, so an edge shared by two
      // triangles counts twice under one key. The modulo closes the triangle: for e = 2 the edge
      // runs from corner 2 back to corner 0.
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  }
  std::map<int, std::vector<int>> boundaryNeighbours;
  for (const auto& [edge, count] : edges) {
    ASSERT_LE(count, 2);
    // An edge that belongs to a single triangle lies on the rim.
    if (count == 1) {
      boundaryNeighbours[edge.first].push_back(edge.second);
      boundaryNeighbours[edge.second].push_back(edge.first);
    }
  }
  // One cycle through every boundary point: V - E + F = 1 for a disc.
  for (const auto& [point, next] : boundaryNeighbours) EXPECT_EQ(next.size(), 2u) << point;
  const int boundary = static_cast<int>(boundaryNeighbours.size());
  // Follows from V - E + F = 1 together with 3F = 2E - B, where B is the number of rim points. A
  // square cut in two has 2 * 4 - 4 - 2 = 2 triangles, and 4 - 5 + 2 = 1.
  EXPECT_EQ(kFaceNeckTriangleCount, 2 * kFaceNeckPointCount - boundary - 2);
  EXPECT_EQ(kFaceNeckPointCount - static_cast<int>(edges.size()) + kFaceNeckTriangleCount, 1);

  for (int mode : {1, 2}) {
    const std::vector<Vector2> pts = NeckPoints(TemplateLandmarks(mode));
    std::vector<double> angles(kFaceNeckPointCount, 0.0);
    int positive = 0;
    for (int k = 0; k < kFaceNeckTriangleCount; ++k) {
      const Vector2& a = pts[t[3 * k]];
      const Vector2& b = pts[t[3 * k + 1]];
      const Vector2& c = pts[t[3 * k + 2]];
      // The cross product is twice the area, so each triangle must cover more than half a square
      // pixel.
      EXPECT_GT(std::fabs(Cross(a, b, c)), 1.0) << "mode " << mode << " triangle " << k;
      positive += Cross(a, b, c) > 0 ? 1 : 0;
      // The corners rotate through the arguments so that the angle is measured at the point it is
      // added to.
      angles[t[3 * k]] += AngleAt(a, b, c);
      angles[t[3 * k + 1]] += AngleAt(b, c, a);
      angles[t[3 * k + 2]] += AngleAt(c, a, b);
    }
    // Either turning direction is accepted, as long as all triangles share it.
    EXPECT_TRUE(positive == 0 || positive == kFaceNeckTriangleCount) << "mode " << mode;
    for (int i = 0; i < kFaceNeckPointCount; ++i) {
      if (boundaryNeighbours.count(i) == 0) {
        EXPECT_NEAR(angles[i], 2.0 * M_PI, 1e-6) << "mode " << mode << " point " << i;
      } else {
        EXPECT_LT(angles[i], 2.0 * M_PI) << "mode " << mode << " point " << i;
      }
    }
  }
}

class FaceNeckMeshInfoTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_face.LoadTemplate();
  }
  ModelFace2D m_face{false};
  std::unique_ptr<uint8_t[]> m_scratch = Scratch();
};

TEST_F(FaceNeckMeshInfoTest, BuildsEachVariantFromTheTemplateOnceAndKeepsItsMode) {
  for (int mode : {1, 2}) {
    // A new mesh for each mode, since a built one ignores later modes.
    FaceNeckMeshBufferInfo mesh;
    m_face.m_nMode = mode;
    ASSERT_TRUE(mesh.Build(&m_face, m_scratch.get()));
    EXPECT_TRUE(mesh.IsBuilt());
    EXPECT_EQ(mesh.m_nVersion, mode);
    ASSERT_NE(mesh.GetTexCoordBuffer(), nullptr);
    ASSERT_NE(mesh.GetIndexBuffer(0), nullptr);
    EXPECT_EQ(mesh.GetIndexBuffer(1), nullptr);
    EXPECT_EQ(mesh.GetTexCoordBuffer()->m_nType, 8);
    EXPECT_EQ(mesh.GetTexCoordBuffer()->m_nWidth, kFaceNeckPointCount);
    // Two four-byte floats per point.
    EXPECT_EQ(mesh.GetTexCoordBuffer()->m_nSize, 8 * kFaceNeckPointCount);
    EXPECT_EQ(mesh.GetIndexCount(0), 1113);
    EXPECT_EQ(mesh.GetIndexBuffer(0)->m_nSize, 2 * 1113);
    EXPECT_EQ(mesh.GetIndexBuffer(0)->m_nUsage, GL_STATIC_DRAW);

    const std::vector<Vector2> neck = NeckPoints(TemplateLandmarks(mode));
    const std::vector<float> uv =
        ReadFloats(mesh.GetTexCoordBuffer()->m_nVboId, 2 * kFaceNeckPointCount);
    ASSERT_EQ(uv.size(), 2u * kFaceNeckPointCount);
    for (int i = 0; i < kFaceNeckPointCount; ++i) {
      // Template pixels are scaled by 1/1000 across and 1/1500 down, so (500, 750) becomes (0.5,
      // 0.5).
      EXPECT_FLOAT_EQ(uv[2 * i], neck[i].x * 0.001f) << i;
      EXPECT_FLOAT_EQ(uv[2 * i + 1], neck[i].y * 0.00066666666f) << i;
    }
    const std::vector<uint16_t> indices = ReadIndices(mesh.GetIndexBuffer(0)->m_nEboId, 1113);
    EXPECT_EQ(indices, std::vector<uint16_t>(FaceNeckIndices(), FaceNeckIndices() + 1113));

    // A second build changes nothing, not even with the template in the other mode.
    const GLuint vbo = mesh.GetTexCoordBuffer()->m_nVboId;
    const GLuint ebo = mesh.GetIndexBuffer(0)->m_nEboId;
    // Swaps mode 1 for 2 and the reverse. The unchanged buffer names and version show that the
    // second call kept the first result.
    m_face.m_nMode = 3 - mode;
    EXPECT_TRUE(mesh.Build(&m_face, m_scratch.get()));
    EXPECT_EQ(mesh.GetTexCoordBuffer()->m_nVboId, vbo);
    EXPECT_EQ(mesh.GetIndexBuffer(0)->m_nEboId, ebo);
    EXPECT_EQ(mesh.m_nVersion, mode);
  }
}

TEST_F(FaceNeckMeshInfoTest, AMissingTemplateOrScratchFailsSilently) {
  lvtest::LogCapture log;
  FaceNeckMeshBufferInfo mesh;
  EXPECT_FALSE(mesh.Build(nullptr, m_scratch.get()));
  EXPECT_FALSE(mesh.Build(&m_face, nullptr));
  EXPECT_FALSE(mesh.IsBuilt());
  EXPECT_EQ(mesh.GetTexCoordBuffer(), nullptr);
  EXPECT_TRUE(log.Entries().empty());
  // The refused calls leave the mesh able to build once both arguments are there.
  EXPECT_TRUE(mesh.Build(&m_face, m_scratch.get()));
}

TEST_F(FaceNeckMeshInfoTest, BuffersWithoutAGLNameLeaveTheMeshUnbuilt) {
  lvtest::LogCapture log;
  FaceNeckMeshBufferInfo mesh;
  {
    // The inner block limits the missing context to the build itself.
    lvtest::ScopedNoCurrentContext none;
    EXPECT_FALSE(mesh.Build(&m_face, m_scratch.get()));
  }
  EXPECT_FALSE(mesh.IsBuilt());
  EXPECT_TRUE(log.Contains("GLVertexBufferObject::FillData failed, vbo is invalid."));
}

TEST_F(FaceNeckMeshInfoTest, PointInfoUploadsTheNeckPointsOncePerFrame) {
  FaceNeckPointInfo info;
  ASSERT_TRUE(info.m_bValid);
  EXPECT_EQ(info.GetPositionBuffer()->m_nType, 8);
  EXPECT_EQ(info.GetNormalizedPositionBuffer()->m_nType, 8);
  const Affine map{0.2, 0.0, 0.0, 0.15, 10.0, 5.0};
  std::vector<Vector2> face;
  for (const Vector2& q : TemplateLandmarks(1)) face.push_back(map(q));
  const int width = 256;
  const int height = 240;
  // The face array is already in image pixels; width and height serve to scale the second buffer
  // to the 0 to 1 range.
  info.Update(face.data(), kLandmarks, width, height, m_scratch.get());
  ASSERT_TRUE(info.m_bUpdated);
  const std::vector<Vector2> neck = NeckPoints(face);
  const std::vector<float> positions =
      ReadFloats(info.GetPositionBuffer()->m_nVboId, 2 * kFaceNeckPointCount);
  const std::vector<float> normalized =
      ReadFloats(info.GetNormalizedPositionBuffer()->m_nVboId, 2 * kFaceNeckPointCount);
  ASSERT_EQ(positions.size(), 2u * kFaceNeckPointCount);
  ASSERT_EQ(normalized.size(), 2u * kFaceNeckPointCount);
  float minX = neck[0].x, maxX = neck[0].x, minY = neck[0].y, maxY = neck[0].y;
  for (int i = 0; i < kFaceNeckPointCount; ++i) {
    EXPECT_EQ(positions[2 * i], neck[i].x);
    EXPECT_EQ(positions[2 * i + 1], neck[i].y);
    EXPECT_FLOAT_EQ(normalized[2 * i], neck[i].x / width);
    EXPECT_FLOAT_EQ(normalized[2 * i + 1], neck[i].y / height);
    minX = std::min(minX, neck[i].x);
    maxX = std::max(maxX, neck[i].x);
    minY = std::min(minY, neck[i].y);
    maxY = std::max(maxY, neck[i].y);
  }
  // The region is stored as left, top, width, height, padded by half a pixel and widened to whole
  // pixels. An x range of 10.2 to 50.8 gives left floor(9.7) = 9 and width ceil(51.3) - 9 = 43.
  EXPECT_EQ(info.m_aRoi[0], std::floor(minX - 0.5f));
  EXPECT_EQ(info.m_aRoi[1], std::floor(minY - 0.5f));
  EXPECT_EQ(info.m_aRoi[2], std::ceil(maxX + 0.5f) - std::floor(minX - 0.5f));
  EXPECT_EQ(info.m_aRoi[3], std::ceil(maxY + 0.5f) - std::floor(minY - 0.5f));

  // The same frame again: nothing is uploaded, even for another face.
  std::vector<Vector2> other = face;
  for (Vector2& q : other) q.x += 3.0f;
  info.Update(other.data(), kLandmarks, width, height, m_scratch.get());
  EXPECT_EQ(ReadFloats(info.GetPositionBuffer()->m_nVboId, 2)[0], neck[0].x);
  // The next frame takes the new face.
  info.m_bUpdated = false;
  info.Update(other.data(), kLandmarks, width, height, m_scratch.get());
  EXPECT_TRUE(info.m_bUpdated);
  // Exact equality holds because point 0 is a copied landmark, shifted by the same float addition.
  EXPECT_EQ(ReadFloats(info.GetPositionBuffer()->m_nVboId, 2)[0], neck[0].x + 3.0f);
}

TEST_F(FaceNeckMeshInfoTest, PointInfoSkipsBadInput) {
  const std::vector<Vector2> face = TemplateLandmarks(1);
  struct Case {
    const char* name;
    const Vector2* landmarks;
    int count;
    int width;
    int height;
    bool scratch;
  };
  // Each row spoils one argument and leaves the others valid, so a failure names the check that is
  // missing.
  const Case cases[] = {{"193 landmarks", face.data(), 193, 100, 100, true},
                        {"no landmarks", nullptr, kLandmarks, 100, 100, true},
                        {"empty image", face.data(), kLandmarks, 0, 100, true},
                        {"no scratch", face.data(), kLandmarks, 100, 100, false}};
  ASSERT_GT(sizeof(cases), 0u);
  for (const Case& c : cases) {
    // A new object per case keeps one case from setting the updated flag for the next.
    FaceNeckPointInfo info;
    info.Update(c.landmarks, c.count, c.width, c.height, c.scratch ? m_scratch.get() : nullptr);
    EXPECT_FALSE(info.m_bUpdated) << c.name;
    EXPECT_FALSE(info.GetPositionBuffer()->m_bIsFilled) << c.name;
  }
}

}  // namespace
