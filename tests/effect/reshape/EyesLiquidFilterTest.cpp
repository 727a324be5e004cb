// The eye liquify filter on a coordinate texture (x and y of each texel's centre in red and
// green, RGBA32F): the colour a pixel receives is the point it sampled, compared with a CPU
// radial map of each mode; the offset-map form against a CPU composition of the offsets; the
// defines, program keys and shader files; the radius-0 circle; the log lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "effect/reshape/filter/GLEyesLiquidFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/core/ServiceTestSupport.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/ShaderTable.h"
#include "support/LogCapture.h"
#include "tests/effect/reshape/ReshapeFilterTestSupport.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLEyesLiquidFilter;
using lvtest::CoordinateImage;
using lvtest::FloatImage;
using lvtest::LinearFloatTexture;

// Measured in texture coordinates: on a canvas 96 pixels wide it is about a tenth of a pixel.
// Offset-map results are divided by their expand factor first, so the same bound serves them.
constexpr float kTolerance = 1e-3f;
constexpr int kErrorPriority = 6;

struct Circle {
  int32_t nMode = 0;
  float fCenterX = 0.45f, fCenterY = 0.55f, fRadius = 0.3f;
  float fScale = 0.8f;
  bool bShrink = false;
  bool bIsLeft = false;
};

struct Point {
  float x, y;
};

// The point a pixel at texture coordinate p samples, for a canvas of aspect h / w, written
// from the warp's description: distances in units of the shorter side, the offset from the
// centre scaled by k^2 with k = 1 - (R - d) z s^2 / R, on the axes and the side the mode takes.
Point SamplePoint(const Circle& c, float aspect, Point p) {
  // Brings both axes to the shorter side's unit, so the circle is round in pixels. On 96 x 64 the
  // aspect is 0.667 and x differences grow by 1.5; on 64 x 96 it is 1.5 and y differences do.
  const float dxShort = aspect < 1.0f ? (p.x - c.fCenterX) / aspect : p.x - c.fCenterX;
  const float dyShort = aspect < 1.0f ? p.y - c.fCenterY : (p.y - c.fCenterY) * aspect;
  const float d = std::sqrt(dxShort * dxShort + dyShort * dyShort);
  bool takesPart = true;
  // Mode 2 warps only half of the circle. The flag set takes the half at larger x, the flag clear
  // the half at smaller x, and the centre column belongs to both.
  if (c.nMode == 2) takesPart = c.bIsLeft ? p.x >= c.fCenterX : p.x <= c.fCenterX;
  // Points on or beyond the rim sample themselves. Written as a negated comparison, this also
  // returns for a radius of 0, before the division by the radius below.
  if (!takesPart || !(d < c.fRadius)) return p;
  const float z = c.bShrink ? -1.0f : 1.0f;
  // Halfway out, with R = 0.3, d = 0.15 and a scale of 0.8, enlarging gives k = 1 - 0.5 x 0.64 =
  // 0.68, so the sample lies at 0.46 of the distance. Shrinking gives k = 1.32 and 1.74 of the
  // distance. At the rim k reaches 1, so the warp joins the still picture without a step.
  const float k = 1.0f - (c.fRadius - d) * z / c.fRadius * c.fScale * c.fScale;
  Point q = p;
  // Mode 1 keeps x and mode 2 keeps y; mode 0 scales both.
  if (c.nMode != 1) q.x = c.fCenterX + (p.x - c.fCenterX) * k * k;
  if (c.nMode != 2) q.y = c.fCenterY + (p.y - c.fCenterY) * k * k;
  return q;
}

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Checks the GL state a draw must restore: no vertex or index buffer bound and no attribute array
// enabled. The error query comes last, so it also covers the queries made here.
void ExpectNothingLeftBound() {
  GLint value = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  GLint attributes = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
  // Without this a failed query would leave the count at 0 and the loop would pass without
  // checking anything.
  ASSERT_GT(attributes, 0);
  for (GLint i = 0; i < attributes; ++i) {
    glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, GL_FALSE) << "attribute " << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The whole canvas as two triangles, as a rectangle around an eye is drawn.
struct CanvasMesh {
  // Positions are in canvas pixels, while texture coordinates run from 0 to 1. Both list the
  // corners in the same order, so each output pixel starts from its own place in the source.
  float positions[8];
  float texcoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  // The triangles share the edge between corners 1 and 2 and are wound in opposite directions, so
  // face culling would lose one half of the canvas.
  uint16_t indices[6] = {0, 1, 2, 1, 2, 3};
  CanvasMesh(int w, int h) {
    const float p[8] = {0, 0, static_cast<float>(w), 0, 0, static_cast<float>(h),
                        static_cast<float>(w), static_cast<float>(h)};
    std::copy(p, p + 8, positions);
  }
};

class EyesLiquidFilterTest : public lvtest::FilterTest {
 protected:
  // Follows the order the filter needs: the context first, because Initialize fails without one,
  // and the sampling choice before Initialize, because it decides the defines the program is built
  // with.
  std::unique_ptr<GLEyesLiquidFilter> Make(int32_t mode, bool bicubic, bool uvMap) {
    auto filter = std::make_unique<GLEyesLiquidFilter>(mode, uvMap);
    filter->m_pServiceContextRef = m_context.get();
    filter->SetCatMullRomSample(bicubic);
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // Draws the canvas mesh from `source` into an RGBA32F target cleared to `clear`.
  FloatImage Draw(GLEyesLiquidFilter& filter, const Circle& c, const FloatImage& source,
                  float clear = 0.0f) {
    const auto texture = LinearFloatTexture(source);
    lvtest::FloatTarget target(source.width, source.height, clear);
    // The canvas takes the source's size, which makes the filter's aspect the one the CPU map is
    // given.
    filter.SetCanvasSize(source.width, source.height);
    filter.BindSource(texture.get(), 0);
    filter.SetCircle(c.fCenterX, c.fCenterY, c.fRadius);
    filter.SetScale(c.fScale);
    filter.SetZoomDirection(c.bShrink);
    filter.SetSide(c.bIsLeft);
    // Makes the filter draw into the framebuffer bound by the caller instead of one of its own, so
    // the target must be bound before the mesh is drawn.
    filter.m_bExternalFBO = true;
    target.Bind();
    const CanvasMesh mesh(source.width, source.height);
    filter.FilterMeshGrid(mesh.positions, mesh.texcoords, 4, mesh.indices, 6);
    return target.Read();
  }

  // The largest difference of red and green to the CPU map's sample points, held to the
  // coordinate texture's range.
  static float WorstAgainstMap(const FloatImage& out, const Circle& c) {
    const float aspect = static_cast<float>(out.height) / out.width;
    float worst = 0.0f;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        // The half texel puts the point at the pixel's centre, which is also the coordinate stored
        // in the source texel.
        const Point p{(x + 0.5f) / out.width, (y + 0.5f) / out.height};
        const Point q = SamplePoint(c, aspect, p);
        // A sample past the edge can only read the edge texel, whose stored coordinate is half a
        // texel inside. On a width of 96 the expected x is therefore held between 0.0052 and
        // 0.9948.
        const float ex = Clamp(q.x, 0.5f / out.width, 1.0f - 0.5f / out.width);
        const float ey = Clamp(q.y, 0.5f / out.height, 1.0f - 0.5f / out.height);
        worst = std::max(worst, std::abs(out.At(x, y, 0) - ex));
        worst = std::max(worst, std::abs(out.At(x, y, 1) - ey));
      }
    return worst;
  }
};

// One row of the comparison: a name for the trace, the canvas size and the warp's settings.
struct MapCase {
  const char* pName;
  int nWidth, nHeight;
  Circle stCircle;
};

std::vector<MapCase> MapCases() {
  std::vector<MapCase> cases;
  // Each row starts from a fresh default Circle and its lambda changes only what sets the row
  // apart, so no setting carries over from the row before.
  const auto add = [&](const char* name, int w, int h, auto&& change) {
    MapCase row{name, w, h, Circle()};
    change(row.stCircle);
    cases.push_back(row);
  };
  add("mode 0 on a wide canvas", 96, 64, [](Circle&) {});
  add("mode 0 on a tall canvas", 64, 96, [](Circle& c) { c.fRadius = 0.25f; });
  add("mode 0 shrinking", 96, 64, [](Circle& c) { c.bShrink = true; });
  // The weakest warp of the list: the scale squared is 0.04, so halfway out k = 0.98 and a point
  // straight above the centre moves by 0.15 x (1 - 0.9604), about 0.006. That still exceeds the
  // 0.004 the test asks for.
  add("mode 0, default scale", 96, 64, [](Circle& c) { c.fScale = 0.2f; });
  add("mode 1", 96, 64, [](Circle& c) { c.nMode = 1; });
  add("mode 1 shrinking on a tall canvas", 64, 96, [](Circle& c) {
    c.nMode = 1;
    c.bShrink = true;
    c.fRadius = 0.25f;
  });
  add("mode 2, left of the centre", 96, 64, [](Circle& c) { c.nMode = 2; });
  // The names tell which part of the circle moves, not the flag's value: the right part is the one
  // that needs the left flag set.
  add("mode 2, right of the centre", 96, 64, [](Circle& c) {
    c.nMode = 2;
    c.bIsLeft = true;
  });
  add("mode 2 shrinking on a tall canvas", 64, 96, [](Circle& c) {
    c.nMode = 2;
    c.bIsLeft = true;
    c.bShrink = true;
    c.fRadius = 0.25f;
  });
  return cases;
}

TEST_F(EyesLiquidFilterTest, EachModeMatchesTheCpuRadialMap) {
  const std::vector<MapCase> cases = MapCases();
  ASSERT_FALSE(cases.empty());
  for (const MapCase& row : cases) {
    // Both samplings share one CPU map because the source is a linear ramp, which bilinear and
    // Catmull-Rom interpolation both reproduce away from the edges.
    for (const bool bicubic : {false, true}) {
      SCOPED_TRACE(std::string(row.pName) + (bicubic ? ", Catmull-Rom" : ", bilinear"));
      const FloatImage source = CoordinateImage(row.nWidth, row.nHeight);
      auto filter = Make(row.stCircle.nMode, bicubic, false);
      const FloatImage out = Draw(*filter, row.stCircle, source);
      EXPECT_LE(WorstAgainstMap(out, row.stCircle), kTolerance);
      // The warp moved something, by more than the tolerance.
      EXPECT_GT(lvtest::MaxDifference(out, source, 0, 1), 4 * kTolerance);
    }
  }
}

TEST_F(EyesLiquidFilterTest, ZoomDirectionEnlargesOrShrinksTheSameCircle) {
  const FloatImage source = CoordinateImage(96, 64);
  Circle c;
  auto filter = Make(0, false, false);
  // The same filter draws twice and only the zoom direction changes in between, so a difference
  // can come from nothing else.
  const FloatImage grown = Draw(*filter, c, source);
  c.bShrink = true;
  const FloatImage shrunk = Draw(*filter, c, source);
  // A pixel inside the circle reads nearer to the centre when enlarging, farther when shrinking.
  int inside = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      const float px = (x + 0.5f) / 96, py = (y + 0.5f) / 64;
      // The factor 1.5 is 96 / 64 and puts x in units of the shorter side, like the radius.
      const float dx = (px - c.fCenterX) * 1.5f, dy = py - c.fCenterY;
      const float d = std::sqrt(dx * dx + dy * dy);
      // The displacement fades to nothing at the centre and at the rim, so a strict comparison
      // there would hang on rounding. The ring that remains, from 0.02 to 0.28, holds about 1000
      // pixels, well over the 100 required at the end.
      if (d < 0.02f || d > c.fRadius - 0.02f) continue;
      ++inside;
      // The colour is the sampled point, so its distance from the centre tells how far out the
      // pixel has read.
      const auto distance = [&](const FloatImage& image) {
        const float qx = (image.At(x, y, 0) - c.fCenterX) * 1.5f;
        const float qy = image.At(x, y, 1) - c.fCenterY;
        return std::sqrt(qx * qx + qy * qy);
      };
      EXPECT_LT(distance(grown), d) << x << "," << y;
      EXPECT_GT(distance(shrunk), d) << x << "," << y;
    }
  EXPECT_GT(inside, 100);
}

TEST_F(EyesLiquidFilterTest, ModeOneMovesOnlyYAndModeTwoOnlyTheChosenSideInX) {
  const FloatImage source = CoordinateImage(96, 64);
  struct Row {
    int32_t nMode;
    bool bIsLeft;
  };
  // The side flag matters only to mode 2, so only that mode has a row for each value.
  const Row rows[] = {{1, false}, {2, false}, {2, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.nMode) + (row.bIsLeft ? " left flag" : ""));
    Circle c;
    c.nMode = row.nMode;
    c.bIsLeft = row.bIsLeft;
    auto filter = Make(row.nMode, false, false);
    const FloatImage out = Draw(*filter, c, source);
    int movedX = 0, movedY = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        const float px = (x + 0.5f) / 96;
        // The threshold is a tenth of the tolerance used elsewhere: strict enough for an axis that
        // must stay still, yet above float noise.
        const bool xMoved = std::abs(out.At(x, y, 0) - source.At(x, y, 0)) > 1e-4f;
        const bool yMoved = std::abs(out.At(x, y, 1) - source.At(x, y, 1)) > 1e-4f;
        movedX += xMoved;
        movedY += yMoved;
        if (row.nMode == 1) {
          EXPECT_FALSE(xMoved) << x << "," << y;
        } else {
          EXPECT_FALSE(yMoved) << x << "," << y;
          // The other side of the centre line stays where it is.
          if (row.bIsLeft ? px < c.fCenterX : px > c.fCenterX) {
            EXPECT_FALSE(xMoved) << x << "," << y;
          }
        }
      }
    // The checks in the loop only forbid moves, so a filter that does nothing would satisfy them.
    // This asks for real movement on the axis the mode may change.
    EXPECT_GT(row.nMode == 1 ? movedY : movedX, 100);
  }
}

TEST_F(EyesLiquidFilterTest, RadiusZeroIsNotDrawnAndATinyRadiusIs) {
  const FloatImage source = CoordinateImage(48, 32);
  for (const bool uvMap : {false, true}) {
    SCOPED_TRACE(uvMap ? "offset map" : "frame");
    auto filter = Make(0, false, uvMap);
    Circle c;
    c.fRadius = 0.0f;
    lvtest::LogCapture log;
    const FloatImage none = Draw(*filter, c, source, 0.25f);
    // The target keeps what it held: no pixel was written, none with a non-finite value.
    EXPECT_EQ(lvtest::MaxDifference(none, FloatImage(48, 32, 0.25f)), 0.0f);
    // A radius of 0 is a silent skip, unlike the refused meshes and the non-finite circle, which
    // each log a line.
    EXPECT_TRUE(log.Entries().empty());
    // A radius of 0.0001 is about 0.003 pixels here, too small to reach any pixel's centre, yet
    // the canvas must be drawn: pixels outside the circle still write their unwarped result over
    // the 0.25.
    c.fRadius = 1e-4f;
    const FloatImage tiny = Draw(*filter, c, source, 0.25f);
    EXPECT_GT(lvtest::MaxDifference(tiny, FloatImage(48, 32, 0.25f)), 0.1f);
    for (float v : tiny.pixels) ASSERT_TRUE(std::isfinite(v));
  }
  ExpectNothingLeftBound();
}

TEST_F(EyesLiquidFilterTest, OffsetMapModeAddsTheMapOffsetAtTheSamplePoint) {
  constexpr int kW = 80, kH = 60;
  // A factor of 0 from the settings is taken as the default 8.
  const float settings[] = {8.0f, 4.0f, 0.0f};
  for (const float setting : settings) {
    SCOPED_TRACE(setting);
    const float factor = setting > 0.0f ? setting : 8.0f;
    // Has to be set before Make, since the filter is expected to hold the factor and its inverse
    // once Initialize has returned.
    m_context->GetGlobalStateService()->m_fOffsetExpandFactor = setting;
    // An affine offset field whose x changes sign across the canvas, packed.
    const auto offset = [](float u, float v, float& dx, float& dy) {
      // Runs from 0.03 at the left edge to -0.03 at the right and changes sign at the middle, so
      // both channels of the packed pair are used.
      dx = 0.03f - 0.06f * u;
      dy = -0.01f + 0.025f * v;
    };
    FloatImage map(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float dx, dy;
        offset((x + 0.5f) / kW, (y + 0.5f) / kH, dx, dy);
        // Fills the texel's four channels. A pair decodes as its difference over the factor, so
        // with a factor of 8 an offset of 0.03 is stored as 0.24 between red and green.
        lvtest::EncodeOffset({dx, dy}, factor, &map.At(x, y, 0));
      }
    for (const int32_t mode : {0, 2}) {
      SCOPED_TRACE(mode);
      Circle c;
      c.nMode = mode;
      auto filter = Make(mode, false, true);
      EXPECT_EQ(filter->m_fExpandFactor, factor);
      EXPECT_EQ(filter->m_fInvExpandFactor, 1.0f / factor);
      const FloatImage out = Draw(*filter, c, map);
      const float aspect = static_cast<float>(kH) / kW;
      float worst = 0.0f, warpOnly = 0.0f;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const Point p{(x + 0.5f) / kW, (y + 0.5f) / kH};
          const Point q = SamplePoint(c, aspect, p);
          // The map read bilinearly at q, then decoded.
          float texel[4];
          for (int ch = 0; ch < 4; ++ch) texel[ch] = lvtest::SampleBilinear(map, q.x, q.y, ch);
          const float ox = (texel[0] - texel[1]) / factor, oy = (texel[2] - texel[3]) / factor;
          float expected[4];
          // Composes the two moves: the warp leads from p to q, and the map's offset at q leads on
          // from there. The stored result is the whole way from p, so the map must be read at q
          // and not at p.
          lvtest::EncodeOffset({ox + q.x - p.x, oy + q.y - p.y}, factor, expected);
          for (int ch = 0; ch < 4; ++ch) {
            // Dividing by the factor turns the packed error back into texture coordinates, so one
            // tolerance holds for each setting.
            worst = std::max(worst, std::abs(out.At(x, y, ch) - expected[ch]) / factor);
          }
          const float gotX = (out.At(x, y, 0) - out.At(x, y, 1)) / factor;
          // What remains of the x offset once the warp's own displacement is taken away. Near the
          // left and right edges it should be close to the map's 0.03, which the bound of 0.02
          // below relies on.
          warpOnly = std::max(warpOnly, std::abs(gotX - (q.x - p.x)));
        }
      EXPECT_LE(worst, kTolerance);
      // The map's own offsets are in the result, not the warp's displacement alone.
      EXPECT_GT(warpOnly, 0.02f);
    }
  }
}

TEST_F(EyesLiquidFilterTest, DefinesFollowModeSamplingAndOffsetMapAndEveryProgramBuilds) {
  struct Row {
    int32_t nMode;
    bool bBicubic, bUVMap;
    const char* pDefines;
  };
  // All twelve combinations of three modes, two samplings and two forms. The strings are compared
  // whole, so the order of the names counts as well: the warp's defines, then the sampling, then
  // the offset map. The program key further down is generated from the same string.
  const Row rows[] = {
      {0, false, false, ""},
      {0, true, false, "DEF_CATMULL_ROM"},
      {0, false, true, "ENABLE_UVMAP"},
      {0, true, true, "DEF_CATMULL_ROM;ENABLE_UVMAP"},
      {1, false, false, "WARP_VERTICAL"},
      {1, true, false, "WARP_VERTICAL;DEF_CATMULL_ROM"},
      {1, false, true, "WARP_VERTICAL;ENABLE_UVMAP"},
      {1, true, true, "WARP_VERTICAL;DEF_CATMULL_ROM;ENABLE_UVMAP"},
      {2, false, false, "WARP_HORIZONTAL;WARP_WITHEYEPUPIL"},
      {2, true, false, "WARP_HORIZONTAL;WARP_WITHEYEPUPIL;DEF_CATMULL_ROM"},
      {2, false, true, "WARP_HORIZONTAL;WARP_WITHEYEPUPIL;ENABLE_UVMAP"},
      {2, true, true, "WARP_HORIZONTAL;WARP_WITHEYEPUPIL;DEF_CATMULL_ROM;ENABLE_UVMAP"},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pDefines);
    auto filter = Make(row.nMode, row.bBicubic, row.bUVMap);
    EXPECT_EQ(filter->GetDefines(), row.pDefines);
    EXPECT_NE(filter->m_pRefProgram, nullptr);
    // Initialize leaves the default circle and scale.
    EXPECT_EQ(filter->m_fCenterX, 0.5f);
    EXPECT_EQ(filter->m_fCenterY, 0.5f);
    // With a radius of 0 a new filter draws nothing until SetCircle is called.
    EXPECT_EQ(filter->m_fRadius, 0.0f);
    EXPECT_EQ(filter->m_fScale, 0.2f);

    // From shader files, which this test does not have: the registry names what it sought.
    ServiceEngine::ServiceContext files;
    files.GetGlobalStateService()->m_bShaderName = true;
    GLEyesLiquidFilter fromFiles(row.nMode, row.bUVMap);
    fromFiles.m_pServiceContextRef = &files;
    fromFiles.SetCatMullRomSample(row.bBicubic);
    lvtest::LogCapture log;
    EXPECT_FALSE(fromFiles.Initialize());
    const std::string key =
        ServiceEngine::GLProgramService::GenerateProgramKey("EYE_REFINE_LIQUID", row.pDefines);
    // The whole message is matched, so the key and both shader names must be right, the vertex
    // shader's first.
    EXPECT_TRUE(log.Contains("Failed to create GLProgram(Key: " + key +
                             "): (1002175023_1449953037, 1002175023_1436148006)"))
        << key;
  }
}

TEST_F(EyesLiquidFilterTest, ShaderFilesAreAddressedByFullNames) {
  lvtest::TempDir dir;
  // Two files stand in for the built-in shaders. They lie under OGL inside the built-in path that
  // the context is given below.
  dir.File("BuildIn/OGL/1002175023_1449953037", lvtest::WithDeclaredFullNames("EyesLiquid_vertex", "EyesLiquid"));
  dir.File("BuildIn/OGL/1002175023_1436148006",
           lvtest::WithDeclaredFullNames("EyesLiquid_fragment", "EyesLiquid"));
  ServiceEngine::ServiceContext files;
  files.GetPathService()->SetPath(dir.Path() + "/BuildIn", ServiceEngine::kPathTypeBuiltIn);
  files.GetGlobalStateService()->m_bShaderName = true;
  const FloatImage source = CoordinateImage(64, 48);
  FloatImage map(64, 48);
  // Equal channels decode to an offset of 0, so the expected output of the offset-map row is the
  // warp's displacement alone.
  for (float& v : map.pixels) v = 0.05f;
  struct Row {
    int32_t nMode;
    bool bBicubic, bUVMap;
  };
  // Three rows are enough to visit each mode, with Catmull-Rom sampling and the offset map
  // switched on once each.
  const Row rows[] = {{0, true, false}, {1, false, false}, {2, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nMode);
    Circle c;
    c.nMode = row.nMode;
    c.bIsLeft = true;
    const FloatImage& input = row.bUVMap ? map : source;
    auto builtIn = Make(row.nMode, row.bBicubic, row.bUVMap);
    // The reference comes from the built-in shaders, with the same circle, input and switches as
    // the draw from files.
    const FloatImage expected = Draw(*builtIn, c, input);
    GLEyesLiquidFilter fromFiles(row.nMode, row.bUVMap);
    fromFiles.m_pServiceContextRef = &files;
    fromFiles.SetCatMullRomSample(row.bBicubic);
    lvtest::LogCapture log;
    ASSERT_TRUE(fromFiles.Initialize());
    const FloatImage out = Draw(fromFiles, c, input);
    EXPECT_FALSE(log.Contains("there is no"));
    // The match must be exact: the same shader code on the same context leaves no room for
    // rounding differences. The check after it makes sure that both did not simply copy their
    // input.
    EXPECT_EQ(lvtest::MaxDifference(out, expected), 0.0f);
    EXPECT_GT(lvtest::MaxDifference(out, input), 4 * kTolerance);
  }
}

TEST_F(EyesLiquidFilterTest, EveryUniformOfEachModeReachesItsProgram) {
  // A uniform the program lacks would be logged by its setter at each draw.
  const FloatImage source = CoordinateImage(32, 32);
  const FloatImage map(32, 32);
  for (const int32_t mode : {0, 1, 2}) {
    for (const bool bicubic : {false, true}) {
      for (const bool uvMap : {false, true}) {
        SCOPED_TRACE(std::to_string(mode) + (bicubic ? " bicubic" : "") + (uvMap ? " uv" : ""));
        auto filter = Make(mode, bicubic, uvMap);
        // Capturing starts after Make, so only lines logged by the draw count.
        lvtest::LogCapture log;
        // The default circle has a radius of 0.3. A radius of 0 would skip the draw and leave the
        // log empty without testing a single uniform.
        Circle c;
        c.nMode = mode;
        Draw(*filter, c, uvMap ? map : source);
        EXPECT_TRUE(log.Entries().empty()) << (log.Texts().empty() ? "" : log.Texts()[0]);
      }
    }
  }
  ExpectNothingLeftBound();
}

TEST_F(EyesLiquidFilterTest, FailuresAreLoggedAndDrawNothing) {
  const FloatImage source = CoordinateImage(32, 32);
  {
    // Never given a context, so Initialize must stop with exactly one error line.
    GLEyesLiquidFilter filter;
    lvtest::LogCapture log;
    EXPECT_FALSE(filter.Initialize());
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, kErrorPriority);
    EXPECT_EQ(entries[0].tag, "EffectEngine");
    EXPECT_EQ(entries[0].text, "GLEyesLiquidFilter::Initialize:: m_pServiceContextRef is nullptr!");
  }
  {
    // Without the context's resource service the filter has no target of its own.
    auto filter = Make(0, false, false);
    const auto texture = LinearFloatTexture(source);
    filter->SetCanvasSize(32, 32);
    filter->BindSource(texture.get(), 0);
    filter->SetCircle(0.5f, 0.5f, 0.3f);
    // Removed only after Initialize, so the program exists and the failure comes from the missing
    // target. The external framebuffer flag is not set here, which makes the filter look for one
    // of its own.
    filter->m_pServiceContextRef = nullptr;
    lvtest::FloatTarget target(32, 32, 0.25f);
    lvtest::LogCapture log;
    const CanvasMesh mesh(32, 32);
    filter->FilterMeshGrid(mesh.positions, mesh.texcoords, 4, mesh.indices, 6);
    // Searches for the line instead of counting entries, so other lines logged on the way do not
    // matter.
    bool found = false;
    for (const auto& entry : log.Entries()) {
      if (entry.text == "GLEyesLiquidFilter::FilterMeshGrid::BindFBO fail") {
        found = true;
        EXPECT_EQ(entry.tag, "EffectEngine");
        EXPECT_EQ(entry.priority, kErrorPriority);
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(32, 32, 0.25f)), 0.0f);
  }
  {
    // Meshes that would be read past their arrays, or hold a non-finite point, and a circle
    // with a non-finite value are refused before anything is drawn.
    auto filter = Make(0, false, false);
    const CanvasMesh mesh(32, 32);
    // Index 4 is one past the last of the four vertices.
    const uint16_t beyond[6] = {0, 1, 2, 1, 2, 4};
    float nanPositions[8];
    std::copy(mesh.positions, mesh.positions + 8, nanPositions);
    // Element 3 is the y of the second vertex; a single bad coordinate must be enough to refuse
    // the mesh.
    nanPositions[3] = std::nanf("");
    const auto texture = LinearFloatTexture(source);
    lvtest::FloatTarget target(32, 32, 0.25f);
    filter->SetCanvasSize(32, 32);
    filter->BindSource(texture.get(), 0);
    // Gives the filter a target it can use, so that the calls below fail for their arguments and
    // not for want of a framebuffer.
    filter->m_bExternalFBO = true;
    lvtest::LogCapture log;
    filter->SetCircle(0.5f, 0.5f, 0.3f);
    target.Bind();
    filter->FilterMeshGrid(mesh.positions, mesh.texcoords, 4, beyond, 6);
    filter->FilterMeshGrid(nanPositions, mesh.texcoords, 4, mesh.indices, 6);
    filter->FilterMeshGrid(nullptr, mesh.texcoords, 4, mesh.indices, 6);
    // The circle turns bad only now, with a sound mesh, so each of the four calls has a single
    // cause for refusal.
    filter->SetCircle(0.5f, std::nanf(""), 0.3f);
    filter->FilterMeshGrid(mesh.positions, mesh.texcoords, 4, mesh.indices, 6);
    // One line for each refused call, no more and no fewer.
    EXPECT_EQ(log.Entries().size(), 4u);
    for (const auto& entry : log.Entries()) {
      EXPECT_EQ(entry.tag, "EffectEngine");
      // Searching backwards from position 0 can match only at the start, so this tests the prefix.
      EXPECT_EQ(entry.text.rfind("GLEyesLiquidFilter::FilterMeshGrid::", 0), 0u) << entry.text;
    }
    EXPECT_EQ(lvtest::MaxDifference(target.Read(), FloatImage(32, 32, 0.25f)), 0.0f);
  }
  // The refused draws must leave the GL state as tidy as a completed one.
  ExpectNothingLeftBound();
}

}  // namespace
