/*
 * Checks the pupil mesh and the per-frame pupil points against real GL buffers, reading the
 * uploads back instead of trusting return values alone. Both are laid out as 49 vertices: the
 * centre at 0, an inner ring at 1 to 24 and an outer ring at 25 to 48. The rings come from the
 * circle contour helper, which turns eight points into a closed run of 25. The mesh supplies
 * texture coordinates and indices once, while the point info supplies pixel and normalized
 * positions for a face. Both need a scratch block from the caller for the work that fills their
 * buffers.
 */
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/face/EyePupilMeshInfo.h"
#include "service/face/ModelFace2D.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using LVCore::Vector2;
using ServiceEngine::EyePupilMeshBufferInfo;
using ServiceEngine::EyePupilPointInfo;
using ServiceEngine::GenerateCircleContours;
using ServiceEngine::GlobalStateService;
using ServiceEngine::kEyePupilIndexCount;
using ServiceEngine::kEyePupilVertexCount;
using ServiceEngine::ModelFace2D;

constexpr int kLandmarks = ModelFace2D::kLandmarkCount;

// Copies the floats out before unmapping, since the mapped pointer dies with glUnmapBuffer. A
// failed mapping gives an empty vector, so callers assert the size before they index into it.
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

// The index buffer is bound to the copy-read target because the element-array binding belongs to
// the current vertex array object and would change it. The length is in bytes, two for each index.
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

// Steps by 45 degrees from angle pi. With y down, k = 0 is (cx - r, cy), k = 2 is the top (cx, cy
// - r) and k = 4 is (cx + r, cy).
std::vector<Vector2> Circle(float cx, float cy, float r) {
  std::vector<Vector2> out;
  for (int k = 0; k < 8; ++k) {
    const double a = M_PI + k * M_PI / 4.0;  // from the left, over the top (y down)
    out.emplace_back(static_cast<float>(cx + r * std::cos(a)),
                     static_cast<float>(cy + r * std::sin(a)));
  }
  return out;
}

// Twice the signed area of the triangle abc; the sign tells which way it turns. The differences
// are taken in double to keep rounding out of the area sums.
double Cross(const Vector2& a, const Vector2& b, const Vector2& c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// Returns a copy of the points, because the model is a local that ends with this function.
std::vector<Vector2> TemplateLandmarks() {
  ModelFace2D face(false);
  face.LoadTemplate();
  face.m_nMode = 1;
  return {face.GetLandmarksPixels(), face.GetLandmarksPixels() + kLandmarks};
}

// Eight spans of three steps plus the closing point make 25. Input k must come back at entry 3k,
// so two spline points lie between neighbours.
TEST(GenerateCircleContoursTest, ClosesASplineThroughTheEightPoints) {
  const std::vector<Vector2> circle = Circle(50.0f, 60.0f, 20.0f);
  const std::vector<Vector2> contour = GenerateCircleContours(circle);
  ASSERT_EQ(contour.size(), 25u);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(contour[3 * k].x, circle[k].x, 1e-4) << k;
    EXPECT_NEAR(contour[3 * k].y, circle[k].y, 1e-4) << k;
  }
  // The closing point must equal the first input exactly, not just nearly, or the ring would not
  // be shut.
  EXPECT_EQ(contour[24].x, circle[0].x);
  EXPECT_EQ(contour[24].y, circle[0].y);
  for (const Vector2& p : contour) {
    EXPECT_NEAR(std::hypot(p.x - 50.0, p.y - 60.0), 20.0, 1.0);
  }
}

TEST(GenerateCircleContoursTest, RefusesAnythingButEightPoints) {
  // 7 and 9 sit on either side of the one accepted count, and 0 covers the empty list. The capture
  // is made anew in each pass, so an earlier message cannot satisfy a later check.
  for (int n : {0, 7, 9}) {
    lvtest::LogCapture log;
    EXPECT_TRUE(GenerateCircleContours(std::vector<Vector2>(n)).empty()) << n;
    EXPECT_TRUE(log.Contains("GenerateCircleContours:: circle landmark count is not 8")) << n;
  }
}

class EyePupilMeshInfoTest : public lvtest::GLTest {
 protected:
  // Zeroed working memory that the tests lend to Build and Update; the fixture keeps ownership.
  std::unique_ptr<uint8_t[]> m_scratch{new uint8_t[GlobalStateService::kScratchBlockSize]()};
};

TEST_F(EyePupilMeshInfoTest, MeshHasTheDiscAndBandOfTheMaterialCircle) {
  EyePupilMeshBufferInfo mesh;
  ASSERT_TRUE(mesh.Build(m_scratch.get()));
  EXPECT_EQ(mesh.GetVertexCount(), kEyePupilVertexCount);
  ASSERT_EQ(mesh.GetIndexCount(0), kEyePupilIndexCount);
  EXPECT_EQ(mesh.GetTexCoordBuffer()->m_nType, 8);
  EXPECT_EQ(mesh.GetTexCoordBuffer()->m_nSize, 8 * 49);
  const std::vector<float> uv = ReadFloats(mesh.GetTexCoordBuffer()->m_nVboId, 2 * 49);
  ASSERT_EQ(uv.size(), 98u);
  EXPECT_EQ(uv[0], 0.5f);
  EXPECT_EQ(uv[1], 0.5f);
  // Texture coordinates are pixels over 300 around a centre at 150. Vertex 4 is the second circle
  // point of the inner ring: 150 - 110 * cos(45°) = 72.218. Vertex 28 is its outer partner: 150 -
  // 170 * cos(45°) = 29.792.
  EXPECT_NEAR(uv[8], 72.21827f / 300.0f, 1e-6);
  EXPECT_NEAR(uv[9], 72.21827f / 300.0f, 1e-6);
  EXPECT_NEAR(uv[56], 29.79185f / 300.0f, 1e-6);
  EXPECT_NEAR(uv[57], 29.79185f / 300.0f, 1e-6);
  EXPECT_NEAR(uv[2], 40.0f / 300.0f, 1e-6);
  EXPECT_NEAR(uv[3], 0.5f, 1e-6);
  // The outer radius of 170 exceeds the half size of 150, so the ring starts at 150 - 170 = -20
  // and coordinates outside 0 to 1 are expected.
  EXPECT_NEAR(uv[50], -20.0f / 300.0f, 1e-6);
  // The open spline through the closed ring bulges a little near its joint.
  for (int i = 1; i < 49; ++i) {
    const double r = std::hypot(uv[2 * i] - 0.5, uv[2 * i + 1] - 0.5) * 300.0;
    const double want = i <= 24 ? 110.0 : 170.0;
    EXPECT_NEAR(r, want, 0.04 * want) << i;
  }

  const std::vector<uint16_t> indices = ReadIndices(mesh.GetIndexBuffer(0)->m_nEboId, 216);
  ASSERT_EQ(indices.size(), 216u);
  for (uint16_t i : indices) EXPECT_LT(i, 49);
  const auto triangle = [&](int k) {
    return std::vector<uint16_t>{indices[3 * k], indices[3 * k + 1], indices[3 * k + 2]};
  };
  // Fan triangle k is {0, k + 1, k + 2}; the last one wraps back to vertex 1 instead of running on
  // into the outer ring.
  EXPECT_EQ(triangle(0), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(triangle(23), (std::vector<uint16_t>{0, 24, 1}));
  for (int k = 0; k < 24; ++k) EXPECT_EQ(indices[3 * k], 0) << "fan " << k;
  // The band takes two triangles for each of its 24 steps, so step i starts at triangle 24 + 2i.
  // The last step, i = 23, starts at 24 + 46 and wraps to 1 and 25.
  EXPECT_EQ(triangle(24), (std::vector<uint16_t>{25, 1, 2}));
  EXPECT_EQ(triangle(25), (std::vector<uint16_t>{25, 26, 2}));
  EXPECT_EQ(triangle(24 + 46), (std::vector<uint16_t>{48, 24, 1}));
  EXPECT_EQ(triangle(24 + 47), (std::vector<uint16_t>{48, 25, 1}));

  // The 72 triangles cover the outer 24-gon once; the fan turns one way throughout.
  std::vector<Vector2> v;
  for (int i = 0; i < 49; ++i) v.emplace_back(uv[2 * i], uv[2 * i + 1]);
  double sum = 0.0;
  int positive = 0;
  for (int k = 0; k < 72; ++k) {
    const double c = Cross(v[indices[3 * k]], v[indices[3 * k + 1]], v[indices[3 * k + 2]]);
    // Absolute areas are summed because the two triangles of a band step turn opposite ways: {25,
    // 1, 2} against {25, 26, 2}.
    sum += std::fabs(c) / 2;
    if (k < 24) positive += c > 0 ? 1 : 0;
  }
  EXPECT_TRUE(positive == 0 || positive == 24) << positive;
  double polygon = 0.0;
  // The reference area is built from the centre and the outer ring alone, without the index
  // buffer. An overlap would push the triangle sum above it and a gap would pull it below.
  for (int i = 0; i < 24; ++i) polygon += Cross(v[0], v[25 + i], v[25 + (i + 1) % 24]) / 2;
  EXPECT_NEAR(sum, std::fabs(polygon), 1e-6);
}

TEST_F(EyePupilMeshInfoTest, SecondBuildKeepsTheBuffersAndMissingScratchFailsSilently) {
  lvtest::LogCapture log;
  EyePupilMeshBufferInfo mesh;
  EXPECT_FALSE(mesh.Build(nullptr));
  EXPECT_FALSE(mesh.IsBuilt());
  EXPECT_TRUE(log.Entries().empty());
  ASSERT_TRUE(mesh.Build(m_scratch.get()));
  const GLuint vbo = mesh.GetTexCoordBuffer()->m_nVboId;
  const GLuint ebo = mesh.GetIndexBuffer(0)->m_nEboId;
  // Null scratch succeeds here because the mesh is already built, and the unchanged buffer names
  // show that nothing was created again.
  EXPECT_TRUE(mesh.Build(nullptr));
  EXPECT_EQ(mesh.GetTexCoordBuffer()->m_nVboId, vbo);
  EXPECT_EQ(mesh.GetIndexBuffer(0)->m_nEboId, ebo);
}

// Gives contours of the wrong length from the call numbered `bad` (0 inner, 1 outer).
template <typename Base>
class ShortContour : public Base {
 public:
  // Passes the remaining arguments on to the base, so one template serves the mesh, which takes
  // none, and the point info, which takes its side flag.
  template <typename... Args>
  explicit ShortContour(int bad, Args... args) : Base(args...), m_nBad(bad) {}

 protected:
  std::vector<Vector2> MakeContour(const std::vector<Vector2>& circle) override {
    std::vector<Vector2> contour = GenerateCircleContours(circle);
    // Even calls are the inner contour and odd calls the outer. With bad = 1 the first call keeps
    // 25 points and the second returns 24. The parity holds because each object here runs a single
    // Build or Update.
    if (m_nCalls++ % 2 == m_nBad) contour.pop_back();
    return contour;
  }

 private:
  int m_nBad;
  int m_nCalls = 0;
};

TEST_F(EyePupilMeshInfoTest, AContourOfAnotherLengthFailsWithItsMessage) {
  const char* const which[2] = {"vInnerContour", "vOuterContour"};
  const std::vector<Vector2> face = TemplateLandmarks();
  for (int bad : {0, 1}) {
    lvtest::LogCapture log;
    ShortContour<EyePupilMeshBufferInfo> mesh(bad);
    EXPECT_FALSE(mesh.Build(m_scratch.get()));
    EXPECT_FALSE(mesh.IsBuilt());
    // A failed build must leave no texture buffer behind, not even when the inner contour was good
    // and only the outer one fell short.
    EXPECT_EQ(mesh.GetTexCoordBuffer(), nullptr);
    EXPECT_TRUE(log.Contains(std::string("EyePupilMeshBufferInfo::GenerateMeshData:: ") +
                             which[bad] + ".size() != 25."))
        << bad;

    ShortContour<EyePupilPointInfo> info(bad, true);
    info.Update(face.data(), kLandmarks, 1000, 1500, m_scratch.get());
    EXPECT_FALSE(info.m_bUpdated);
    EXPECT_TRUE(log.Contains(std::string("EyePupilPointInfo::GeneratePoint:: ") + which[bad] +
                             ".size() != 25."))
        << bad;
  }
}

TEST_F(EyePupilMeshInfoTest, PointsWalkEachIrisRingFromTheImageLeft) {
  std::vector<Vector2> face = TemplateLandmarks();
  // A similarity of the template (turned, scaled, moved).
  const double c = std::cos(0.3), s = std::sin(0.3);
  // Turns by 0.3 rad, scales by 0.2 and shifts by (90, -20), so the checks cannot pass on the
  // template's own coordinates.
  for (Vector2& p : face) {
    p = Vector2(static_cast<float>(0.2 * (c * p.x - s * p.y) + 90.0),
                static_cast<float>(0.2 * (s * p.x + c * p.y) - 20.0));
  }
  struct Side {
    bool isLeft;
    int centre;
    int ring[8];
  };
  // The right ring is listed backwards, wrapping from 45 to 52, so that both sides start at the
  // image left and run over the top in the same direction.
  const Side sides[] = {{true, 35, {27, 28, 29, 30, 31, 32, 33, 34}},
                        {false, 53, {49, 48, 47, 46, 45, 52, 51, 50}}};
  for (const Side& side : sides) {
    EyePupilPointInfo info(side.isLeft);
    EXPECT_EQ(info.GetPositionBuffer()->m_nType, 8);
    EXPECT_EQ(info.GetNormalizedPositionBuffer()->m_nType, 8);
    info.Update(face.data(), kLandmarks, 256, 256, m_scratch.get());
    ASSERT_TRUE(info.m_bUpdated);
    const std::vector<float> pos = ReadFloats(info.GetPositionBuffer()->m_nVboId, 98);
    const std::vector<float> norm = ReadFloats(info.GetNormalizedPositionBuffer()->m_nVboId, 98);
    ASSERT_EQ(pos.size(), 98u);
    ASSERT_EQ(norm.size(), 98u);
    const Vector2 o = face[side.centre];
    EXPECT_EQ(pos[0], o.x);
    EXPECT_EQ(pos[1], o.y);
    for (int k = 0; k < 8; ++k) {
      const Vector2 p = face[side.ring[k]];
      EXPECT_NEAR(pos[2 * (1 + 3 * k)], p.x, 1e-3) << k;
      EXPECT_NEAR(pos[2 * (1 + 3 * k) + 1], p.y, 1e-3) << k;
      // The outer ring is the iris ring pushed out from the centre by 1.55: a point 10 pixels from
      // the centre gets a partner at 15.5.
      EXPECT_NEAR(pos[2 * (25 + 3 * k)], o.x + 1.55 * (p.x - o.x), 1e-3) << k;
      EXPECT_NEAR(pos[2 * (25 + 3 * k) + 1], o.y + 1.55 * (p.y - o.y), 1e-3) << k;
    }
    for (int i = 0; i < 98; ++i) EXPECT_FLOAT_EQ(norm[i], pos[i] / 256.0f) << i;
  }
}

TEST_F(EyePupilMeshInfoTest, PointInfoSkipsBadInputAndASecondUpdateOfTheFrame) {
  std::vector<Vector2> face = TemplateLandmarks();
  EyePupilPointInfo info(false);
  info.Update(face.data(), 193, 1000, 1500, m_scratch.get());
  EXPECT_FALSE(info.m_bUpdated);
  info.Update(nullptr, kLandmarks, 1000, 1500, m_scratch.get());
  EXPECT_FALSE(info.m_bUpdated);
  info.Update(face.data(), kLandmarks, 1000, 1500, nullptr);
  EXPECT_FALSE(info.m_bUpdated);
  // None of the three refused calls, for a short count, null points or null scratch, may have
  // filled the buffer.
  EXPECT_FALSE(info.GetPositionBuffer()->m_bIsFilled);

  info.Update(face.data(), kLandmarks, 1000, 1500, m_scratch.get());
  ASSERT_TRUE(info.m_bUpdated);
  const float first = ReadFloats(info.GetPositionBuffer()->m_nVboId, 1)[0];
  // The input moves by 5 pixels but m_bUpdated is still set, so the second Update must leave the
  // first upload in place.
  for (Vector2& p : face) p.x += 5.0f;
  info.Update(face.data(), kLandmarks, 1000, 1500, m_scratch.get());
  EXPECT_EQ(ReadFloats(info.GetPositionBuffer()->m_nVboId, 1)[0], first);
}

}  // namespace
