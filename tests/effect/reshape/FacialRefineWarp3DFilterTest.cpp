// The 3D facial refine warp filter on RGBA32F targets with a depth buffer: a planar grid mesh
// under an orthographic model-view-projection, a coordinate texture (each texel's centre in
// red and green) as the frame, so that a pixel's colour is the point it sampled. Where each
// vertex lands is measured from the drawn pixels and compared with a CPU Fresnel reference;
// the factor itself is drawn with SHOW_FACTOR; the depth test, the program keys and the log
// lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "effect/reshape/filter/GLFacialRefineWarp3DFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeFilterTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLFacialRefineWarp3DFilter;
using lvtest::FloatImage;
using lvtest::LinearFloatTexture;
using ServiceEngine::GLElementBuffer;
using ServiceEngine::GLVertexBufferObject;

constexpr int kSize = 128;
constexpr float kTolerance = 1e-3f;
constexpr int kErrorPriority = 6;
constexpr float kSentinel = 0.25f;

using Vec3 = std::array<float, 3>;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Normalize(const Vec3& a) {
  const float l = std::sqrt(Dot(a, a));
  return {a[0] / l, a[1] / l, a[2] / l};
}

// Schlick's approximation with base reflectance 0.04, of the view vector from the vertex and
// the half vector between it and the reversed light direction.
float Fresnel(const Vec3& p, const Vec3& view, const Vec3& light) {
  const Vec3 v = Normalize(Sub(view, p));
  const Vec3 h = Normalize(Sub(v, Normalize(light)));
  return 0.04f + 0.96f * std::pow(1.0f - std::max(Dot(h, v), 0.0f), 5.0f);
}

// Column-major: x and y scaled by 0.8 into clip space, z by -0.5 (a larger z is nearer).
// The 16 floats after the matrix are not finite: they must never reach the program.
std::array<float, 32> Matrices() {
  std::array<float, 32> m{};
  m.fill(std::numeric_limits<float>::quiet_NaN());
  const float mvp[16] = {0.8f, 0, 0, 0, 0, 0.8f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1};
  std::copy(mvp, mvp + 16, m.begin());
  return m;
}

// The pixel position of a model point through Matrices() on the kSize canvas.
std::array<float, 2> Screen(const Vec3& p) {
  return {(0.8f * p[0] * 0.5f + 0.5f) * kSize, (0.8f * p[1] * 0.5f + 0.5f) * kSize};
}

// An n x n grid over [-1, 1]^2 at depth z, two triangles a cell.
struct Grid {
  std::vector<Vec3> points;
  std::vector<uint16_t> indices;
  Grid(int n, float z) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        points.push_back({-1.0f + 2.0f * i / (n - 1), -1.0f + 2.0f * j / (n - 1), z});
      }
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        const uint16_t a = static_cast<uint16_t>(j * n + i);
        const uint16_t b = static_cast<uint16_t>(a + 1);
        const uint16_t c = static_cast<uint16_t>(a + n);
        const uint16_t d = static_cast<uint16_t>(c + 1);
        indices.insert(indices.end(), {a, b, c, b, d, c});
      }
  }
};

std::unique_ptr<GLVertexBufferObject> Buffer(const std::vector<Vec3>& points) {
  auto vbo = std::make_unique<GLVertexBufferObject>(-1);
  vbo->FillData(static_cast<int64_t>(points.size() * sizeof(Vec3)), points.data(),
                static_cast<int>(sizeof(Vec3)), static_cast<int>(points.size()), 1,
                GL_DYNAMIC_DRAW);
  return vbo;
}

std::unique_ptr<GLElementBuffer> Elements(const std::vector<uint16_t>& indices) {
  auto ebo = std::make_unique<GLElementBuffer>(-1);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo->m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  ebo->m_nCount = static_cast<int32_t>(indices.size());
  ebo->m_nSize = static_cast<int64_t>(indices.size() * 2);
  ebo->m_nUsage = GL_DYNAMIC_DRAW;
  return ebo;
}

FloatImage CoordinateImage() { return lvtest::CoordinateImage(kSize, kSize); }

// The built-in text with the filter's own compacted names written out in full.
std::string WithFullNames(const char* builtIn) {
  return lvtest::WithDeclaredFullNames(builtIn, "FacialRefineWarp3D");
}

// An RGBA32F target with a depth buffer, bound and cleared to kSentinel.
class DepthTarget {
 public:
  DepthTarget() : m_fbo(kSize, kSize, GL_RGBA32F) {
    m_fbo.m_bUseDepth = true;
    EXPECT_TRUE(m_fbo.CheckData());
    EXPECT_TRUE(m_fbo.Bind());
    glClearColor(kSentinel, kSentinel, kSentinel, kSentinel);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  FloatImage Read() {
    FloatImage image(kSize, kSize);
    m_fbo.Bind();
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, image.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return image;
  }

 private:
  ServiceEngine::GLFrameBufferObject m_fbo;
};

// The barycentric weights of pixel centre (x, y) in the screen triangle (a, b, c), and its
// distance in pixels to the nearest edge (negative outside).
struct Inside {
  float w[3];
  float fEdgeDistance;
};
Inside Locate(const std::array<float, 2>& a, const std::array<float, 2>& b,
              const std::array<float, 2>& c, float x, float y) {
  const auto edge = [](const std::array<float, 2>& p, const std::array<float, 2>& q, float x,
                       float y) { return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]); };
  const float area = edge(a, b, c[0], c[1]);
  Inside in{};
  in.w[0] = edge(b, c, x, y) / area;
  in.w[1] = edge(c, a, x, y) / area;
  in.w[2] = edge(a, b, x, y) / area;
  const auto length = [](const std::array<float, 2>& p, const std::array<float, 2>& q) {
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  // Each weight times the height of its vertex over the opposite edge is the pixel's distance
  // to that edge.
  const float heights[3] = {std::abs(area) / length(b, c), std::abs(area) / length(c, a),
                            std::abs(area) / length(a, b)};
  in.fEdgeDistance = std::min({in.w[0] * heights[0], in.w[1] * heights[1], in.w[2] * heights[2]});
  return in;
}

struct Lighting {
  const char* pName;
  Vec3 view;
  Vec3 light;
  float fShift;      // the target shape's x shift, model units
  float fMinSpread;  // pixels between the least and the most moved vertex, at strength 1
};

// The default lighting (a factor of about 0.04 everywhere), a near viewer with a light almost
// against the view (grazing: factors from 0.07 up to 0.9 across the grid), and a light along
// the viewing direction.
const Lighting kLightings[] = {
    {"default", {0.0f, 0.0f, 15.0f}, {0.0f, 0.2f, -1.0f}, 2.0f, 0.0f},
    {"near view, grazing light", {0.0f, 0.0f, 2.0f}, {0.5f, 0.2f, 1.0f}, 0.8f, 10.0f},
    {"light along the view", {0.0f, 0.0f, 15.0f}, {0.0f, 0.0f, -1.0f}, 2.0f, 0.0f},
};

class FacialRefineWarp3DFilterTest : public lvtest::FilterTest {
 protected:
  std::unique_ptr<GLFacialRefineWarp3DFilter> Make(bool showFactor) {
    auto filter = std::make_unique<GLFacialRefineWarp3DFilter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->m_bShowFactor = showFactor;
    EXPECT_TRUE(filter->Initialize());
    filter->SetCanvasSize(kSize, kSize);
    const auto m = Matrices();
    filter->SetMatrices(m.data());
    filter->m_bExternalFBO = true;
    return filter;
  }

  // Draws `mesh` moved towards `target` from `source` over `frame`.
  FloatImage Draw(GLFacialRefineWarp3DFilter& filter, const FloatImage& frame,
                  const std::vector<Vec3>& mesh, const std::vector<Vec3>& source,
                  const std::vector<Vec3>& target, const std::vector<uint16_t>& indices) {
    const auto texture = LinearFloatTexture(frame);
    filter.BindSource(texture.get(), 0);
    const auto meshBuffer = Buffer(mesh), sourceBuffer = Buffer(source),
               targetBuffer = Buffer(target);
    const auto elements = Elements(indices);
    DepthTarget out;
    filter.Draw3DMesh(meshBuffer.get(), sourceBuffer.get(), targetBuffer.get(), elements.get());
    return out.Read();
  }
};

void ExpectStateReset() {
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLint value = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  for (GLuint i = 0; i < 3; ++i) {
    glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, GL_FALSE) << "attribute " << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FacialRefineWarp3DFilterTest, StrengthZeroReproducesTheFrameInsideTheMesh) {
  const Grid grid(5, 0.0f);
  std::vector<Vec3> target = grid.points;
  for (Vec3& p : target) p[0] += 0.4f;
  const FloatImage frame = lvtest::RandomImage(kSize, kSize, 31);
  auto filter = Make(false);
  filter->m_fStrength = 0.0f;
  const FloatImage out = Draw(*filter, frame, grid.points, grid.points, target, grid.indices);
  // The mesh covers pixels 12.8 .. 115.2 of each axis.
  float worst = 0.0f;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (int c = 0; c < 4; ++c) {
        const bool inside = x >= 14 && x <= 113 && y >= 14 && y <= 113;
        const bool outside = x <= 11 || x >= 116 || y <= 11 || y >= 116;
        if (inside) worst = std::max(worst, std::abs(out.At(x, y, c) - frame.At(x, y, c)));
        if (outside) {
          ASSERT_EQ(out.At(x, y, c), kSentinel) << x << "," << y;
        }
      }
  EXPECT_LE(worst, kTolerance);
  ExpectStateReset();
}

TEST_F(FacialRefineWarp3DFilterTest, EachVertexLandsWhereTheFresnelFactorMovesIt) {
  const Grid grid(9, 0.0f);
  const FloatImage frame = CoordinateImage();
  for (const Lighting& lighting : kLightings) {
    for (const float strength : {0.5f, 1.0f}) {
      SCOPED_TRACE(std::string(lighting.pName) + " at strength " + std::to_string(strength));
      const float shift = lighting.fShift;
      std::vector<Vec3> target = grid.points;
      for (Vec3& p : target) p[0] += shift;
      auto filter = Make(false);
      filter->m_fStrength = strength;
      std::copy(lighting.view.begin(), lighting.view.end(), filter->m_fViewPosition);
      std::copy(lighting.light.begin(), lighting.light.end(), filter->m_fLightDir);
      lvtest::LogCapture log;
      const FloatImage out = Draw(*filter, frame, grid.points, grid.points, target, grid.indices);
      EXPECT_TRUE(log.Entries().empty());

      // Where each vertex should land, and the frame point it carries.
      std::vector<std::array<float, 2>> landed, carried;
      float leastMove = 1e9f, mostMove = 0.0f;
      for (const Vec3& p : grid.points) {
        const float r = Fresnel(p, lighting.view, lighting.light);
        landed.push_back(Screen({p[0] + shift * strength * r, p[1], p[2]}));
        const auto unmoved = Screen(p);
        carried.push_back({unmoved[0] / kSize, unmoved[1] / kSize});
        leastMove = std::min(leastMove, landed.back()[0] - unmoved[0]);
        mostMove = std::max(mostMove, landed.back()[0] - unmoved[0]);
      }
      // Every vertex moves by more than the half pixel the check allows, and the grazing light
      // moves some far more than others.
      EXPECT_GT(leastMove, 1.0f);
      EXPECT_GE(mostMove - leastMove, lighting.fMinSpread * strength);
      // Each triangle's pixels, away from its edges, give the affine map from pixel to frame
      // point drawn over it; the vertex is where that map reaches the vertex's frame point.
      int measured = 0;
      float worst = 0.0f;
      for (std::size_t t = 0; t < grid.indices.size(); t += 3) {
        const uint16_t* tri = &grid.indices[t];
        double sums[3][3] = {}, rhsU[3] = {}, rhsV[3] = {};
        int pixels = 0;
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x) {
            const Inside in =
                Locate(landed[tri[0]], landed[tri[1]], landed[tri[2]], x + 0.5f, y + 0.5f);
            if (in.fEdgeDistance < 1.0f) continue;
            const double row[3] = {x + 0.5, y + 0.5, 1.0};
            for (int i = 0; i < 3; ++i) {
              for (int j = 0; j < 3; ++j) sums[i][j] += row[i] * row[j];
              rhsU[i] += row[i] * out.At(x, y, 0);
              rhsV[i] += row[i] * out.At(x, y, 1);
            }
            ++pixels;
          }
        ASSERT_GE(pixels, 6);
        // Solves the normal equations by Cramer's rule.
        const auto solve = [&](const double rhs[3], double result[3]) {
          const auto det = [](const double m[3][3]) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
          };
          const double d = det(sums);
          for (int k = 0; k < 3; ++k) {
            double m[3][3];
            for (int i = 0; i < 3; ++i)
              for (int j = 0; j < 3; ++j) m[i][j] = j == k ? rhs[i] : sums[i][j];
            result[k] = det(m) / d;
          }
        };
        double a[3], b[3];
        solve(rhsU, a);
        solve(rhsV, b);
        for (int k = 0; k < 3; ++k) {
          const auto& uv = carried[tri[k]];
          // a0 x + a1 y + a2 = u, b0 x + b1 y + b2 = v.
          const double det = a[0] * b[1] - a[1] * b[0];
          const double x = ((uv[0] - a[2]) * b[1] - a[1] * (uv[1] - b[2])) / det;
          const double y = (a[0] * (uv[1] - b[2]) - (uv[0] - a[2]) * b[0]) / det;
          const float error =
              static_cast<float>(std::hypot(x - landed[tri[k]][0], y - landed[tri[k]][1]));
          worst = std::max(worst, error);
          ++measured;
        }
      }
      EXPECT_EQ(measured, static_cast<int>(grid.indices.size()));
      EXPECT_LT(worst, 0.5f);
    }
  }
  ExpectStateReset();
}

TEST_F(FacialRefineWarp3DFilterTest, ShowFactorDrawsTheFresnelFactorAsGrey) {
  const Grid grid(9, 0.0f);
  const FloatImage frame = CoordinateImage();
  for (const Lighting& lighting : kLightings) {
    SCOPED_TRACE(lighting.pName);
    auto filter = Make(true);
    EXPECT_EQ(filter->GetDefines(), "SHOW_FACTOR");
    filter->m_fStrength = 0.0f;
    std::copy(lighting.view.begin(), lighting.view.end(), filter->m_fViewPosition);
    std::copy(lighting.light.begin(), lighting.light.end(), filter->m_fLightDir);
    lvtest::LogCapture log;
    const FloatImage out =
        Draw(*filter, frame, grid.points, grid.points, grid.points, grid.indices);
    EXPECT_TRUE(log.Entries().empty());
    std::vector<std::array<float, 2>> screen;
    std::vector<float> factor;
    for (const Vec3& p : grid.points) {
      screen.push_back(Screen(p));
      factor.push_back(Fresnel(p, lighting.view, lighting.light));
    }
    float worst = 0.0f;
    int compared = 0;
    for (std::size_t t = 0; t < grid.indices.size(); t += 3) {
      const uint16_t* tri = &grid.indices[t];
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const Inside in =
              Locate(screen[tri[0]], screen[tri[1]], screen[tri[2]], x + 0.5f, y + 0.5f);
          if (in.fEdgeDistance < 0.5f) continue;
          const float r =
              in.w[0] * factor[tri[0]] + in.w[1] * factor[tri[1]] + in.w[2] * factor[tri[2]];
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(out.At(x, y, c) - r));
          EXPECT_EQ(out.At(x, y, 3), 1.0f);
          ++compared;
        }
    }
    EXPECT_GT(compared, 80 * 80);
    EXPECT_LE(worst, 1.0f / 255.0f);
    if (lighting.light[0] == 0.0f && lighting.light[1] == 0.0f) {
      // At the grid's centre H equals V: the factor is the base reflectance, 0.04.
      EXPECT_FLOAT_EQ(factor[40], 0.04f);
      EXPECT_NEAR(out.At(64, 64, 0), 0.04f, 1.0f / 255.0f);
    }
  }
  ExpectStateReset();
}

TEST_F(FacialRefineWarp3DFilterTest, TheNearerOfTwoOverlappingTrianglesWins) {
  // The same square twice, the near copy (z = 0.5) unmoved, the far copy (z = -0.5) moved 12
  // pixels to the right: where both cover a pixel, the far one would show the frame 12 pixels
  // to its left.
  const Vec3 corners[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
  const Vec3 view{0, 0, 15}, light{0, 0.2f, -1};
  std::vector<Vec3> mesh, target;
  for (const float z : {0.5f, -0.5f}) {
    for (const Vec3& c : corners) {
      const Vec3 p{c[0], c[1], z};
      mesh.push_back(p);
      // Screen x moves by 0.8 * 0.5 * kSize per model unit of movement.
      const float move = z < 0 ? 12.0f / (0.4f * kSize) / Fresnel(p, view, light) : 0.0f;
      target.push_back({p[0] + move, p[1], p[2]});
    }
  }
  const std::vector<uint16_t> nearFirst = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
  const std::vector<uint16_t> farFirst = {4, 5, 6, 5, 7, 6, 0, 1, 2, 1, 3, 2};
  const FloatImage frame = CoordinateImage();
  for (const auto* order : {&nearFirst, &farFirst}) {
    SCOPED_TRACE(order == &nearFirst ? "near first" : "far first");
    auto filter = Make(false);
    filter->m_fStrength = 1.0f;
    const FloatImage out = Draw(*filter, frame, mesh, mesh, target, *order);
    // The square spans pixels 38.4 .. 89.6 and its far copy 50.4 .. 101.6.
    int overlap = 0, farOnly = 0;
    for (int y = 42; y < 86; ++y)
      for (int x = 42; x < 98; ++x) {
        if (x >= 53 && x <= 86) {
          EXPECT_NEAR(out.At(x, y, 0), (x + 0.5f) / kSize, kTolerance) << x << "," << y;
          ++overlap;
        } else if (x >= 92) {
          EXPECT_NEAR(out.At(x, y, 0), (x + 0.5f - 12.0f) / kSize, kTolerance) << x << "," << y;
          ++farOnly;
        }
      }
    EXPECT_GT(overlap, 0);
    EXPECT_GT(farOnly, 0);
    ExpectStateReset();
  }
}

TEST_F(FacialRefineWarp3DFilterTest, MatricesAreCopiedWholeAndOnlyTheFirstSixteenUploaded) {
  GLFacialRefineWarp3DFilter filter;
  const auto m = Matrices();
  filter.SetMatrices(m.data());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(filter.m_fMatrices[i], m[i]);
  for (int i = 16; i < 32; ++i) EXPECT_TRUE(std::isnan(filter.m_fMatrices[i]));
  // The defaults.
  const GLFacialRefineWarp3DFilter fresh;
  EXPECT_EQ(fresh.m_fViewPosition[2], 15.0f);
  EXPECT_EQ(fresh.m_fLightDir[1], 0.2f);
  EXPECT_EQ(fresh.m_fLightDir[2], -1.0f);
  EXPECT_FALSE(fresh.m_bShowFactor);
  EXPECT_EQ(fresh.m_fStrength, 0.0f);
  // A draw with the non-finite block after the matrix: every pixel inside the mesh is finite.
  const Grid grid(3, 0.0f);
  auto drawn = Make(false);
  drawn->m_fStrength = 1.0f;
  const FloatImage out =
      Draw(*drawn, CoordinateImage(), grid.points, grid.points, grid.points, grid.indices);
  for (float v : out.pixels) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(out.At(64, 64, 0), 64.5f / kSize, kTolerance);
}

TEST_F(FacialRefineWarp3DFilterTest, ProgramKeysAndShaderFilesFollowTheShowFactorSwitch) {
  for (const bool show : {false, true}) {
    SCOPED_TRACE(show);
    ServiceEngine::ServiceContext files;
    files.GetGlobalStateService()->m_bShaderName = true;
    GLFacialRefineWarp3DFilter filter;
    filter.m_pServiceContextRef = &files;
    filter.m_bShowFactor = show;
    lvtest::LogCapture log;
    EXPECT_FALSE(filter.Initialize());
    const std::string key =
        show ? "OGL_FACIAL_REFINE_3D_WARP_Define_SHOW_FACTOR" : "OGL_FACIAL_REFINE_3D_WARP";
    EXPECT_EQ(ServiceEngine::GLProgramService::GenerateProgramKey("FACIAL_REFINE_3D_WARP",
                                                                  filter.GetDefines()),
              key);
    EXPECT_TRUE(log.Contains("Failed to create GLProgram(Key: " + key +
                             "): (1002175023_1489706311, 1002175023_1494482371)"))
        << key;
  }
}

TEST_F(FacialRefineWarp3DFilterTest, ShaderFilesAreAddressedByFullNames) {
  lvtest::TempDir dir;
  dir.File("BuildIn/OGL/1002175023_1489706311", WithFullNames("FacialRefineWarp3D_vertex"));
  dir.File("BuildIn/OGL/1002175023_1494482371", WithFullNames("FacialRefineWarp3D_fragment"));
  ServiceEngine::ServiceContext files;
  files.GetPathService()->SetPath(dir.Path() + "/BuildIn", ServiceEngine::kPathTypeBuiltIn);
  files.GetGlobalStateService()->m_bShaderName = true;
  const Grid grid(5, 0.0f);
  std::vector<Vec3> target = grid.points;
  for (Vec3& p : target) p[0] += 0.5f;
  const FloatImage frame = CoordinateImage();
  for (const bool show : {false, true}) {
    SCOPED_TRACE(show);
    const auto draw = [&](ServiceEngine::ServiceContext* context) {
      GLFacialRefineWarp3DFilter filter;
      filter.m_pServiceContextRef = context;
      filter.m_bShowFactor = show;
      EXPECT_TRUE(filter.Initialize());
      filter.SetCanvasSize(kSize, kSize);
      const auto m = Matrices();
      filter.SetMatrices(m.data());
      filter.m_bExternalFBO = true;
      filter.m_fStrength = 1.0f;
      filter.m_fViewPosition[2] = 2.0f;
      filter.m_fLightDir[2] = 1.0f;
      return Draw(filter, frame, grid.points, grid.points, target, grid.indices);
    };
    const FloatImage builtIn = draw(m_context.get());
    lvtest::LogCapture log;
    const FloatImage fromFiles = draw(&files);
    EXPECT_FALSE(log.Contains("there is no"));
    EXPECT_EQ(lvtest::MaxDifference(fromFiles, builtIn), 0.0f);
    EXPECT_GT(lvtest::MaxDifference(builtIn, FloatImage(kSize, kSize, kSentinel)), 0.1f);
  }
}

TEST_F(FacialRefineWarp3DFilterTest, FailuresAreLoggedAndDrawNothing) {
  {
    GLFacialRefineWarp3DFilter filter;
    lvtest::LogCapture log;
    EXPECT_FALSE(filter.Initialize());
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, kErrorPriority);
    EXPECT_EQ(entries[0].tag, "EffectEngine");
    EXPECT_EQ(entries[0].text,
              "GLFacialRefineWarp3DFilter::Initialize:: m_pServiceContextRef is nullptr!");
  }
  const Grid grid(3, 0.0f);
  const FloatImage frame = CoordinateImage();
  const auto texture = LinearFloatTexture(frame);
  const auto mesh = Buffer(grid.points);
  const auto elements = Elements(grid.indices);
  {
    // Without the context's resource service the filter has no target of its own.
    auto filter = Make(false);
    filter->BindSource(texture.get(), 0);
    filter->m_bExternalFBO = false;
    filter->m_pServiceContextRef = nullptr;
    DepthTarget target;
    lvtest::LogCapture log;
    filter->Draw3DMesh(mesh.get(), mesh.get(), mesh.get(), elements.get());
    bool found = false;
    for (const auto& entry : log.Entries()) {
      if (entry.text == "GLFacialRefineWarp3DFilter::Draw3DMesh::BindFBO fail") {
        found = true;
        EXPECT_EQ(entry.tag, "EffectEngine");
        EXPECT_EQ(entry.priority, kErrorPriority);
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(kSize, kSize, kSentinel)), 0.0f);
    ExpectStateReset();
  }
  {
    // A missing or empty buffer, and a model shape shorter than the mesh, are not drawn.
    auto filter = Make(false);
    filter->BindSource(texture.get(), 0);
    filter->m_fStrength = 1.0f;
    const Grid larger(4, 0.0f);
    const auto longer = Buffer(larger.points);
    GLVertexBufferObject empty(-1);
    GLElementBuffer noIndices(-1);
    DepthTarget target;
    lvtest::LogCapture log;
    filter->Draw3DMesh(nullptr, mesh.get(), mesh.get(), elements.get());
    filter->Draw3DMesh(mesh.get(), &empty, mesh.get(), elements.get());
    filter->Draw3DMesh(mesh.get(), mesh.get(), mesh.get(), nullptr);
    filter->Draw3DMesh(longer.get(), mesh.get(), longer.get(), elements.get());
    const auto entries = log.Entries();
    EXPECT_GE(entries.size(), 4u);
    int own = 0;
    for (const auto& entry : entries) {
      if (entry.text.rfind("GLFacialRefineWarp3DFilter::Draw3DMesh::", 0) == 0) {
        EXPECT_EQ(entry.tag, "EffectEngine");
        ++own;
      }
    }
    EXPECT_EQ(own, 4);
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(kSize, kSize, kSentinel)), 0.0f);
    ExpectStateReset();
  }
}

}  // namespace
