/*
 * Checks the triangle table, static buffers and per-frame buffers of a 526-point face mesh, partly
 * by arithmetic and partly by reading GL buffers back. Helpers widen 194 landmarks to 526 points,
 * and those sets serve as expected values. A mesh info is built from the template face and a
 * scratch block; a point info then takes landmarks, an image size and that built mesh, so Build
 * has to come before Update. A flag lets Update work once a frame, and a test clears it to begin
 * the next. Scaled and turned templates give inputs whose stretch is known.
 */
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/face/FacePointExtender.h"
#include "service/face/FacialRefineV2MeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "service/face/PlanarGeometry.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

#include "service/face/FacialRefineV2Tables.inc"

using LVCore::Vector2;
using ServiceEngine::FacePointExtender;
using ServiceEngine::FacialRefineV2MeshBufferInfo;
using ServiceEngine::FacialRefineV2PointInfo;
using ServiceEngine::GlobalStateService;
using ServiceEngine::ModelFace2D;

constexpr int kLandmarks = 194;
constexpr int kWide = 526;
// A triangulation of 526 points with 56 of them on its border has 2 * 526 - 56 - 2 = 994
// triangles, so this number moves with the point count and the ring size.
constexpr int kTriangles = 994;
constexpr int kInner = 246;
// Five rings of 56 points follow the inner ones: 246 + 5 * 56 = 526. The last ring starts at 246 +
// 224 = 470 and ends at 525.
constexpr int kOuterRingStart = kInner + 4 * 56;

std::vector<Vector2> Wide(const std::vector<Vector2>& landmarks) {
  // Sized up front, so a failed extension is reported by the expectations below while callers can
  // still index up to 525.
  std::vector<Vector2> out(kWide);
  FacePointExtender extender;
  extender.Reset();
  extender.m_pOwner = &extender;
  // The count goes in as 0 and must come back as 526, the full size of the output.
  int count = 0;
  EXPECT_TRUE(
      extender.GenerateWideMeshPoints(landmarks.data(), kLandmarks, out.data(), count, false));
  extender.ClearOwner();
  EXPECT_EQ(count, kWide);
  return out;
}

std::vector<Vector2> TemplateLandmarks() {
  ModelFace2D face(false);
  face.LoadTemplate();
  face.m_nMode = 1;
  // The pointer pair copies the 194 points into the vector before the local face, which owns them,
  // is destroyed.
  return {face.GetLandmarksPixels(), face.GetLandmarksPixels() + kLandmarks};
}

std::vector<Vector2> ReferenceLandmarks() {
  std::vector<Vector2> out;
  for (const auto& p : kRefineReferenceFace) out.emplace_back(p[0], p[1]);
  return out;
}

// Twice the signed area (shoelace).
double Cross(const Vector2& a, const Vector2& b, const Vector2& c) {
  // Widening to double before the subtraction keeps small triangles at large coordinates from
  // losing digits. For (0,0), (2,0), (0,2) the result is 4, twice the area of 2; swapping two
  // corners gives -4.
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// The template face scaled by `scale` and turned by `degrees` about the origin, then moved.
std::vector<Vector2> Transformed(float scale, float degrees, Vector2 shift) {
  const double r = degrees * M_PI / 180.0;
  std::vector<Vector2> out;
  for (const Vector2& p : TemplateLandmarks()) {
    const double x = scale * p.x;
    const double y = scale * p.y;
    // Scaling and turning come before the shift, so the shift is in final pixels and is not turned
    // itself. With y pointing down, positive degrees turn the face clockwise on screen.
    out.emplace_back(static_cast<float>(x * std::cos(r) - y * std::sin(r) + shift.x),
                     static_cast<float>(x * std::sin(r) + y * std::cos(r) + shift.y));
  }
  return out;
}

std::vector<float> ReadBuffer(GLuint name, int64_t bytes) {
  std::vector<float> out;
  // The copy target is used because binding to GL_ELEMENT_ARRAY_BUFFER would change the bound
  // vertex array, while this binding point belongs to no draw state.
  glBindBuffer(GL_COPY_READ_BUFFER, name);
  const auto* mapped = static_cast<const float*>(
      glMapBufferRange(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT));
  // The values are copied while the buffer is mapped, as the pointer dies with the unmap. 4208
  // bytes give 1052 floats, or 526 pairs. A failed mapping leaves the vector empty, which callers
  // notice by its size.
  if (mapped != nullptr) out.assign(mapped, mapped + bytes / 4);
  glUnmapBuffer(GL_COPY_READ_BUFFER);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return out;
}

std::vector<uint16_t> ReadIndices(GLuint name, int count) {
  std::vector<uint16_t> out;
  glBindBuffer(GL_COPY_READ_BUFFER, name);
  const auto* mapped = static_cast<const uint16_t*>(
      glMapBufferRange(GL_COPY_READ_BUFFER, 0, 2 * count, GL_MAP_READ_BIT));
  if (mapped != nullptr) out.assign(mapped, mapped + count);
  glUnmapBuffer(GL_COPY_READ_BUFFER);
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  return out;
}

TEST(FacialRefineV2TablesTest, ReferenceFaceSitsInItsCanvas) {
  EXPECT_EQ(kRefineReferenceFace[0][0], 587.98f);
  EXPECT_EQ(kRefineReferenceFace[0][1], 714.60f);
  for (const auto& p : kRefineReferenceFace) {
    // Both coordinates stay between 100 and 1360. Divided by the 1800 that Build uses for texture
    // coordinates, the landmarks land between about 0.056 and 0.756, well inside the texture.
    EXPECT_GE(std::min(p[0], p[1]), 100.0f);
    EXPECT_LE(std::max(p[0], p[1]), 1360.0f);
  }
}

TEST(FacialRefineV2TablesTest, TrianglesTileTheWideSetInsideItsOutermostRing) {
  std::map<std::pair<int, int>, int> edges;
  std::set<int> used;
  std::set<int> leading;
  for (const auto& t : kRefineTriangles) {
    for (int k = 0; k < 3; ++k) {
      ASSERT_LT(t[k], kWide);
      used.insert(t[k]);
      const int a = t[k];
      const int b = t[(k + 1) % 3];
      // The smaller index comes first, so neighbouring triangles that walk a shared edge in
      // opposite directions count the same key.
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
    leading.insert(t[0]);
  }
  EXPECT_EQ(used.size(), static_cast<size_t>(kWide));
  // Every vertex leads a triangle, so each gets its own stretch value.
  EXPECT_EQ(leading.size(), static_cast<size_t>(kWide));
  std::set<std::pair<int, int>> boundary;
  for (int j = 0; j < 56; ++j) {
    const int a = kOuterRingStart + j;
    // The modulo closes the ring: at j = 55 the edge runs from 525 back to 470 and is stored as
    // (470, 525).
    const int b = kOuterRingStart + (j + 1) % 56;
    boundary.insert({std::min(a, b), std::max(a, b)});
  }
  for (const auto& [edge, count] : edges) {
    // An edge inside the mesh belongs to two triangles and an edge of the last ring to one. A
    // count of 1 elsewhere would be a hole, and a count of 3 an extra triangle.
    EXPECT_EQ(count, boundary.count(edge) ? 1 : 2) << edge.first << "-" << edge.second;
  }

  // The same winding and no overlap on the template and on the reference face.
  const std::pair<const char*, std::vector<Vector2>> faces[] = {
      {"template", Wide(TemplateLandmarks())}, {"reference", Wide(ReferenceLandmarks())}};
  for (const auto& [name, pts] : faces) {
    double ring = 0.0;
    for (int j = 0; j < 56; ++j) {
      // A fan from the ring's first point adds up to twice the ring's signed area. The terms at j
      // = 0 and j = 55 repeat that first point and add 0.
      ring += Cross(pts[kOuterRingStart], pts[kOuterRingStart + j],
                    pts[kOuterRingStart + (j + 1) % 56]);
    }
    const double sign = Cross(pts[kRefineTriangles[0][0]], pts[kRefineTriangles[0][1]],
                              pts[kRefineTriangles[0][2]]) > 0
                            ? 1.0
                            : -1.0;
    double total = 0.0;
    for (const auto& t : kRefineTriangles) {
      const double twice = Cross(pts[t[0]], pts[t[1]], pts[t[2]]);
      // The first triangle sets the winding that the others must share. The bound of 2.0 on the
      // doubled area asks for at least one square pixel, so a flipped or flat triangle fails.
      EXPECT_GE(twice * sign, 2.0) << name << " " << t[0] << " " << t[1] << " " << t[2];
      total += std::fabs(twice);
    }
    // With one common winding, triangle areas that sum to the ring's area leave neither gaps nor
    // overlaps. The tolerance is relative because the sums are large.
    EXPECT_NEAR(total, std::fabs(ring), 1e-5 * std::fabs(ring)) << name;
  }
}

TEST(FacialRefineV2TablesTest, TriangleWeightIsZeroUpToATenthOfAPixel) {
  struct Case {
    Vector2 a, b, c;
    float weight;
  };
  // The weight is 1 / sqrt(area), cut to 0 for tiny areas. Legs of 0.2 and 1.1 give an area of
  // 0.11 and a weight of about 3.015; legs of 0.3 and 0.6 give 0.09 and so 0. Collinear and
  // coincident corners have no area and must not divide by zero.
  const Case cases[] = {
      {{0, 0}, {2, 0}, {0, 2}, 1.0f / std::sqrt(2.0f)},
      {{0, 0}, {1, 0}, {0, 1}, 1.0f / std::sqrt(0.5f)},
      {{0, 0}, {0.2f, 0}, {0, 1.1f}, 1.0f / std::sqrt(0.11f)},
      {{0, 0}, {0.3f, 0}, {0, 0.6f}, 0.0f},
      {{5, 5}, {6, 6}, {7, 7}, 0.0f},
      {{5, 5}, {5, 5}, {5, 5}, 0.0f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    EXPECT_NEAR(FacialRefineV2MeshBufferInfo::TriangleWeight(c.a, c.b, c.c), c.weight, 1e-3f)
        << c.b.x << " " << c.c.y;
  }
}

class FacialRefineV2Test : public lvtest::GLTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because the tests need its GL context for their buffers.
    lvtest::GLTest::SetUp();
    m_face.LoadTemplate();
  }

  ModelFace2D m_face{false};
  std::vector<uint8_t> m_scratch = std::vector<uint8_t>(GlobalStateService::kScratchBlockSize);
};

TEST_F(FacialRefineV2Test, BuildUploadsReferenceCoordinatesAndIndices) {
  FacialRefineV2MeshBufferInfo mesh;
  // Mode 2 is set on purpose so that the check after Build shows the mode being switched to 1 on
  // the caller's own face object.
  m_face.m_nMode = 2;
  ASSERT_TRUE(mesh.Build(&m_face, m_scratch.data()));
  EXPECT_TRUE(mesh.IsBuilt());
  EXPECT_EQ(m_face.m_nMode, 1);
  EXPECT_EQ(mesh.m_nPointCount, kWide);
  EXPECT_EQ(mesh.m_nIndexCount, 2982);
  EXPECT_EQ(mesh.m_nTriangleCount, kTriangles);

  const ServiceEngine::GLVertexBufferObject* uv = mesh.GetTexCoordBuffer();
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->m_nType, 8);
  EXPECT_EQ(uv->m_nWidth, kWide);
  EXPECT_EQ(uv->m_nHeight, 1);
  EXPECT_EQ(uv->m_nStride, 8);
  EXPECT_EQ(uv->m_nSize, 4208);
  const std::vector<Vector2> reference = Wide(ReferenceLandmarks());
  const std::vector<float> coords = ReadBuffer(uv->m_nVboId, 4208);
  ASSERT_EQ(coords.size(), 2u * kWide);
  for (int i = 0; i < kWide; ++i) {
    // Texture coordinates come from the widened reference face, not from the template, and both
    // axes are divided by 1800: a position of 900 becomes 0.5.
    EXPECT_NEAR(coords[2 * i], reference[i].x / 1800.0f, 1e-6f) << i;
    EXPECT_NEAR(coords[2 * i + 1], reference[i].y / 1800.0f, 1e-6f) << i;
  }

  const std::vector<Vector2> templ = Wide(TemplateLandmarks());
  for (int i = 0; i < kWide; ++i) {
    // The stored template points are normalised per axis, x by 1000 and y by 1500. The same two
    // sizes return in the matrix that the point info computes.
    EXPECT_NEAR(mesh.m_aTemplatePoints[i].x, templ[i].x / 1000.0f, 1e-6f) << i;
    EXPECT_NEAR(mesh.m_aTemplatePoints[i].y, templ[i].y / 1500.0f, 1e-6f) << i;
  }

  const ServiceEngine::GLElementBuffer* ebo = mesh.GetIndexBuffer(0);
  ASSERT_NE(ebo, nullptr);
  EXPECT_EQ(ebo->m_nCount, 2982);
  EXPECT_EQ(ebo->m_nSize, 5964);
  EXPECT_EQ(ebo->m_nUsage, GL_STATIC_DRAW);
  EXPECT_EQ(mesh.GetIndexBuffer(1), nullptr);
  const std::vector<uint16_t> indices = ReadIndices(ebo->m_nEboId, 2982);
  // The table is contiguous, so its 994 rows of three read as 2982 values in a row. At two bytes
  // each they fill the 5964 bytes checked above.
  const std::vector<uint16_t> table(&kRefineTriangles[0][0], &kRefineTriangles[0][0] + 2982);
  EXPECT_EQ(indices, table);
  EXPECT_TRUE(std::equal(table.begin(), table.end(), mesh.m_aIndices));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FacialRefineV2Test, WeightsFollowTemplateAreasAndCentreDistance) {
  FacialRefineV2MeshBufferInfo mesh;
  ASSERT_TRUE(mesh.Build(&m_face, m_scratch.data()));
  const std::vector<Vector2> templ = Wide(TemplateLandmarks());
  for (int t = 0; t < kTriangles; ++t) {
    const uint16_t* v = &mesh.m_aIndices[3 * t];
    const double area = std::fabs(Cross(templ[v[0]], templ[v[1]], templ[v[2]])) / 2.0;
    // The template must have no triangle in the range that is cut to zero, otherwise the 1 /
    // sqrt(area) expected next would not hold.
    ASSERT_GT(area, 0.1);
    EXPECT_NEAR(mesh.m_aTriangleWeights[t], 1.0 / std::sqrt(area), 1e-3 / std::sqrt(area)) << t;
  }
  // Vertex 55 is the centre from which distances are measured. Its own distance is 0, so its
  // weight is set to 0 instead of dividing by it; a vertex 50 pixels away gets 0.02.
  EXPECT_EQ(mesh.m_aVertexWeights[55], 0.0f);
  for (int i = 0; i < kWide; ++i) {
    if (i == 55) continue;
    const double d = std::hypot(templ[i].x - templ[55].x, templ[i].y - templ[55].y);
    EXPECT_NEAR(mesh.m_aVertexWeights[i], 1.0 / d, 1e-4 / d) << i;
  }
}

TEST_F(FacialRefineV2Test, SecondBuildKeepsItsBuffers) {
  FacialRefineV2MeshBufferInfo mesh;
  ASSERT_TRUE(mesh.Build(&m_face, m_scratch.data()));
  const GLuint uv = mesh.GetTexCoordBuffer()->m_nVboId;
  const GLuint ebo = mesh.GetIndexBuffer(0)->m_nEboId;
  EXPECT_NE(uv, 0u);
  EXPECT_NE(ebo, 0u);
  // Once built, Build returns true before it looks at its arguments, so null pointers pass here
  // although they fail on a fresh object. The unchanged buffer names show that nothing was created
  // again.
  ASSERT_TRUE(mesh.Build(nullptr, nullptr));
  ASSERT_TRUE(mesh.Build(&m_face, m_scratch.data()));
  EXPECT_EQ(mesh.GetTexCoordBuffer()->m_nVboId, uv);
  EXPECT_EQ(mesh.GetIndexBuffer(0)->m_nEboId, ebo);
}

TEST_F(FacialRefineV2Test, MissingTemplateOrScratchFailsSilently) {
  lvtest::LogCapture capture;
  FacialRefineV2MeshBufferInfo mesh;
  EXPECT_FALSE(mesh.Build(nullptr, m_scratch.data()));
  EXPECT_FALSE(mesh.Build(&m_face, nullptr));
  // A refused Build leaves the object unbuilt with null getters, so callers have to check the
  // result or the pointers themselves: the log stays empty.
  EXPECT_FALSE(mesh.IsBuilt());
  EXPECT_EQ(mesh.GetTexCoordBuffer(), nullptr);
  EXPECT_EQ(mesh.GetIndexBuffer(0), nullptr);
  EXPECT_TRUE(capture.Entries().empty());
}

class FacialRefineV2PointTest : public FacialRefineV2Test {
 protected:
  void SetUp() override {
    FacialRefineV2Test::SetUp();
    // A fatal failure here keeps the test body from running, so the tests below can rely on a
    // built mesh.
    ASSERT_TRUE(m_mesh.Build(&m_face, m_scratch.data()));
  }

  void Update(FacialRefineV2PointInfo& info, const std::vector<Vector2>& landmarks, int width,
              int height) {
    info.Update(landmarks.data(), static_cast<int>(landmarks.size()), width, height, &m_mesh,
                m_scratch.data());
  }

  static std::vector<Vector2> Positions(const FacialRefineV2PointInfo& info) {
    return Points(info.GetPositionBuffer()->m_nVboId);
  }
  static std::vector<Vector2> Values(const FacialRefineV2PointInfo& info) {
    return Points(info.GetValueBuffer()->m_nVboId);
  }
  static std::vector<Vector2> Points(GLuint name) {
    const std::vector<float> raw = ReadBuffer(name, 8 * kWide);
    std::vector<Vector2> out;
    // The floats are paired into x and y. If the mapping failed the result is empty, so tests
    // assert the size before they index it.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) out.emplace_back(raw[i], raw[i + 1]);
    return out;
  }

  // Values expected on a face that is the template scaled by `scale` (and moved or turned):
  // every inner vertex stretched by the scale, the first ring faded to 0.199999, the rest 0.
  static void ExpectUniformStretch(const std::vector<Vector2>& values, float scale) {
    ASSERT_EQ(values.size(), static_cast<size_t>(kWide));
    for (int i = 0; i < kWide; ++i) {
      // Indices 0 to 245 keep the full stretch, 246 to 301 take the faded share and 302 to 525
      // take none. At a scale of 0.5 the three values are 0.5, about 0.1 and 0.
      const float fade = i < kInner ? 1.0f : (i < kInner + 56 ? 0.199999f : 0.0f);
      EXPECT_NEAR(values[i].x, scale * fade, 2e-3f * scale) << i;
      EXPECT_NEAR(values[i].y, scale * fade, 2e-3f * scale) << i;
    }
  }

  FacialRefineV2MeshBufferInfo m_mesh;
};

TEST_F(FacialRefineV2PointTest, TemplateFaceGivesItsWideSetAndUnitStretch) {
  FacialRefineV2PointInfo info;
  ASSERT_TRUE(info.m_bValid);
  const std::vector<Vector2> landmarks = TemplateLandmarks();
  // The image size differs from the 1000 by 1500 template canvas, so dividing by the wrong one of
  // the two would show up in the normalised positions and in the matrix.
  Update(info, landmarks, 1200, 1600);
  ASSERT_TRUE(info.m_bUpdated);

  std::vector<Vector2> repaired(kLandmarks);
  ServiceEngine::RepairSideFaceLandmarks(landmarks.data(), repaired.data(), kLandmarks);
  const std::vector<Vector2> expected = Wide(repaired);
  const std::vector<Vector2> positions = Positions(info);
  ASSERT_EQ(positions.size(), static_cast<size_t>(kWide));
  for (int i = 0; i < kWide; ++i) {
    // Exact equality is possible because the expected points take the same path as in Update: the
    // landmarks are repaired first and widened afterwards.
    EXPECT_EQ(positions[i].x, expected[i].x) << i;
    EXPECT_EQ(positions[i].y, expected[i].y) << i;
  }
  const std::vector<Vector2> normalized = Points(info.GetNormalizedPositionBuffer()->m_nVboId);
  ASSERT_EQ(normalized.size(), static_cast<size_t>(kWide));
  for (int i = 0; i < kWide; ++i) {
    EXPECT_FLOAT_EQ(normalized[i].x, expected[i].x / 1200.0f) << i;
    EXPECT_FLOAT_EQ(normalized[i].y, expected[i].y / 1600.0f) << i;
  }
  const ServiceEngine::GLVertexBufferObject* values = info.GetValueBuffer();
  EXPECT_EQ(values->m_nType, 8);
  EXPECT_EQ(values->m_nWidth, kWide);
  EXPECT_EQ(values->m_nSize, 4208);
  ExpectUniformStretch(Values(info), 1.0f);

  // A level face: no turn.
  EXPECT_FLOAT_EQ(info.m_aMatrix[0], 0.0f);
  EXPECT_FLOAT_EQ(info.m_aMatrix[1], 0.0f);
  EXPECT_FLOAT_EQ(info.m_aMatrix[2], 1500.0f / 1600.0f);
  EXPECT_FLOAT_EQ(info.m_aMatrix[3], 1000.0f / 1200.0f);
}

TEST_F(FacialRefineV2PointTest, ScaledFaceStretchesEveryVertexByItsScale) {
  FacialRefineV2PointInfo info;
  Update(info, Transformed(0.5f, 0.0f, Vector2(150.0f, -50.0f)), 640, 720);
  ASSERT_TRUE(info.m_bUpdated);
  // Includes the centre vertex 55, whose own distance term is 0: it takes its neighbours'.
  ExpectUniformStretch(Values(info), 0.5f);
}

TEST_F(FacialRefineV2PointTest, TurnedFaceTurnsTheMatrixAndKeepsTheInnerStretch) {
  FacialRefineV2PointInfo info;
  const int width = 640;
  const int height = 720;
  Update(info, Transformed(0.5f, 30.0f, Vector2(300.0f, -50.0f)), width, height);
  ASSERT_TRUE(info.m_bUpdated);
  // Turned clockwise on screen (y down) by 30 degrees: the face angle is -30 degrees.
  const float s = -0.5f;
  const float c = std::sqrt(3.0f) / 2.0f;
  // With s = -0.5 and c = 0.866 the four entries are about -0.694, 1.172, 1.804 and 1.353. Entries
  // 0 and 2 are divided by the image height, 1 and 3 by its width.
  EXPECT_NEAR(info.m_aMatrix[0], 1000.0f * s / height, 1e-5f);
  EXPECT_NEAR(info.m_aMatrix[1], -1500.0f * s / width, 1e-5f);
  EXPECT_NEAR(info.m_aMatrix[2], 1500.0f * c / height, 1e-5f);
  EXPECT_NEAR(info.m_aMatrix[3], 1000.0f * c / width, 1e-5f);
  // The rings' centre does not turn with the face, so only the triangles inside the outline
  // (led by the vertices off the outline) keep their shape.
  const std::vector<Vector2> values = Values(info);
  ASSERT_EQ(values.size(), static_cast<size_t>(kWide));
  for (int i = 0; i < kInner; ++i) {
    // Indices 115 to 170 are the 56 outline vertices. They lead triangles that reach into the
    // rings, whose shape changes when the face turns.
    if (i >= 115 && i <= 170) continue;
    EXPECT_NEAR(values[i].x, 0.5f, 1e-3f) << i;
    EXPECT_NEAR(values[i].y, 0.5f, 1e-3f) << i;
  }
}

TEST_F(FacialRefineV2PointTest, RegionOfInterestIsNotClampedToTheImage) {
  FacialRefineV2PointInfo info;
  Update(info, Transformed(0.4f, 0.0f, Vector2(-120.0f, -80.0f)), 200, 300);
  ASSERT_TRUE(info.m_bUpdated);
  const std::vector<Vector2> positions = Positions(info);
  ASSERT_EQ(positions.size(), static_cast<size_t>(kWide));
  float minX = positions[0].x, maxX = minX, minY = positions[0].y, maxY = minY;
  for (const Vector2& p : positions) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // Both minima must lie beyond -1, so that the expected origin is a nonzero negative number and a
  // clamp to 0 would be noticed.
  ASSERT_LT(minX, -1.0f);
  ASSERT_LT(minY, -1.0f);
  // Half a pixel is added outwards and the fraction dropped. A minimum of -10.3 gives -10 and a
  // maximum of 80.2 gives 80, hence an extent of 90.
  const float x = std::trunc(minX - 0.5f);
  const float y = std::trunc(minY - 0.5f);
  EXPECT_EQ(info.m_aRoi[0], x);
  EXPECT_EQ(info.m_aRoi[1], y);
  EXPECT_EQ(info.m_aRoi[2], std::trunc(maxX + 0.5f) - x);
  EXPECT_EQ(info.m_aRoi[3], std::trunc(maxY + 0.5f) - y);
}

TEST_F(FacialRefineV2PointTest, SecondUpdateInTheSameFrameUploadsNothing) {
  FacialRefineV2PointInfo info;
  const std::vector<Vector2> first = TemplateLandmarks();
  const std::vector<Vector2> second = Transformed(1.0f, 0.0f, Vector2(20.0f, 10.0f));
  Update(info, first, 1000, 1500);
  ASSERT_TRUE(info.m_bUpdated);
  const std::vector<Vector2> before = Positions(info);
  const float roi = info.m_aRoi[0];
  // The flag is still set from the first call, so new landmarks are ignored and both the buffer
  // and the region keep their earlier contents.
  Update(info, second, 1000, 1500);
  const std::vector<Vector2> after = Positions(info);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[100].x, before[100].x);
  EXPECT_EQ(info.m_aRoi[0], roi);

  info.m_bUpdated = false;  // the next frame
  Update(info, second, 1000, 1500);
  ASSERT_TRUE(info.m_bUpdated);
  EXPECT_NEAR(Positions(info)[100].x, before[100].x + 20.0f, 1e-3f);
}

TEST_F(FacialRefineV2PointTest, TrianglesWithoutWeightLeaveUnitValues) {
  FacialRefineV2MeshBufferInfo mesh;
  ASSERT_TRUE(mesh.Build(&m_face, m_scratch.data()));
  // Clearing the array after Build is enough, since Update reads the weights from it. With no
  // weight to average over, the stretch falls back to 1 rather than 0 or the face's real 0.5, and
  // the ring fade still applies.
  std::fill(std::begin(mesh.m_aTriangleWeights), std::end(mesh.m_aTriangleWeights), 0.0f);
  FacialRefineV2PointInfo info;
  const std::vector<Vector2> face = Transformed(0.5f, 10.0f, Vector2(100.0f, 100.0f));
  info.Update(face.data(), kLandmarks, 800, 800, &mesh, m_scratch.data());
  ASSERT_TRUE(info.m_bUpdated);
  ExpectUniformStretch(Values(info), 1.0f);
}

TEST_F(FacialRefineV2PointTest, BadInputLeavesTheInfoNotUpdated) {
  const std::vector<Vector2> face = TemplateLandmarks();
  FacialRefineV2MeshBufferInfo unbuilt;
  struct Case {
    const char* what;
    const Vector2* landmarks;
    int count;
    int width;
    int height;
    const FacialRefineV2MeshBufferInfo* mesh;
    bool scratch;
  };
  // Each row spoils one argument of a call that otherwise works, so a failure points at a single
  // check.
  const Case cases[] = {
      {"193 landmarks", face.data(), 193, 1000, 1500, &m_mesh, true},
      {"195 landmarks", face.data(), 195, 1000, 1500, &m_mesh, true},
      {"no landmarks", nullptr, 194, 1000, 1500, &m_mesh, true},
      {"zero width", face.data(), 194, 0, 1500, &m_mesh, true},
      {"negative height", face.data(), 194, 1000, -1, &m_mesh, true},
      {"no mesh", face.data(), 194, 1000, 1500, nullptr, true},
      {"unbuilt mesh", face.data(), 194, 1000, 1500, &unbuilt, true},
      {"no scratch", face.data(), 194, 1000, 1500, &m_mesh, false},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const Case& c : cases) {
    // A fresh info per row keeps an earlier result from hiding a failure. Its buffer objects exist
    // from the start, and a refused update leaves them unfilled.
    FacialRefineV2PointInfo info;
    info.Update(c.landmarks, c.count, c.width, c.height, c.mesh,
                c.scratch ? m_scratch.data() : nullptr);
    EXPECT_FALSE(info.m_bUpdated) << c.what;
    EXPECT_FALSE(info.GetPositionBuffer()->m_bIsFilled) << c.what;
    EXPECT_FALSE(info.GetValueBuffer()->m_bIsFilled) << c.what;
  }
}

}  // namespace
