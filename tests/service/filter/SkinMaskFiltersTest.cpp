// The label filter (polygons and meshes in one colour) and the HSV skin-mask filter against
// CPU references on float targets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector2.h"
#include "service/filter/GLSingleLabelFilter.h"
#include "service/filter/GLSkinMaskHSVFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/service/filter/BlendTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLSingleLabelFilter;
using ServiceEngine::GLSkinMaskHSVFilter;

// Draws two filters into float targets and compares the pixels read back with values worked out on
// the CPU. Prepare gives a filter the fixture's context, initialises it and sets its canvas; the
// test then binds a target filled with a known value, draws and reads back. Skin results go
// against a table and SkinReference, which the table itself checks; label results go against
// ExpectLayers or ExpectQuad, which derive coverage from the geometry. Order matters: label
// colours set before Initialize are lost, and the target has to be bound before the draw.
class SkinMaskFiltersTest : public lvtest::FilterTest {
 protected:
  template <typename Filter>
  void Prepare(Filter& filter, int width, int height) {
    // The context has to be in place before Initialize, which returns false without it. A failed
    // ASSERT here leaves only this helper; the calling test carries on.
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    // With this set the filter draws into whatever frame buffer the test has bound, not one of its
    // own.
    filter.m_bExternalFBO = true;
  }
};

// ---- Skin mask -----------------------------------------------------------------------------

// The skin value of an RGB colour, written from the rule table in double precision.
double SkinReference(double r, double g, double b) {
  const double value = std::max({r, g, b});
  const double chroma = value - std::min({r, g, b});
  double hue = 0.0;  // in turns: 0 red, 1/3 green, 2/3 blue
  // Greys have zero chroma and skip the divisions below. Their hue stays 0, the same as red, which
  // is why white counts as skin with a value of 1.
  if (chroma > 0.0) {
    // Exact comparison works because `value` is a copy of one of the channels. On a tie the first
    // branch wins without changing the result: (1, 1, 0) gives 1/6 here, and 1/3 - 1/6 in the
    // green branch.
    if (value == r) {
      hue = (g - b) / (6.0 * chroma);
      // Blue above green makes the hue negative, so it wraps by a whole turn: (1, 0, 0.6) gives
      // -0.1, then 0.9.
      if (hue < 0.0) hue += 1.0;
    } else if (value == g) {
      hue = 1.0 / 3.0 + (b - r) / (6.0 * chroma);
    } else {
      hue = 2.0 / 3.0 + (r - g) / (6.0 * chroma);
    }
  }
  // The order of the rules is part of the result. This cut comes first, so a value of 0.2 or less
  // gives 0 even for a hue that would otherwise fade.
  if ((hue >= 0.18 && hue <= 0.89) || value <= 0.2) return 0.0;
  // The hue fades return before the value fade is looked at, and the two are not multiplied: hue
  // 0.17 gives 0.01 * 50 = 0.5 for a value of 0.25 as well as for 1.
  if (hue > 0.16 && hue < 0.18) return (0.18 - hue) * 50.0;
  if (hue > 0.89 && hue < 0.91) return 1.0 - (0.91 - hue) * 50.0;
  // Rises from 0 at value 0.2 to 1 at 0.3, so 0.25 gives 1 - 0.05 * 10 = 0.5. Because it starts at
  // 0, a float 0.2 that lands just above the cut still comes out as nearly 0.
  if (value > 0.2 && value < 0.3) return 1.0 - (0.3 - value) * 10.0;
  return 1.0;
}

struct SkinCase {
  const char* name;
  float rgb[3];
  float expected;
};

// Hues: with g the largest channel and b = 0, hue = 1/3 - r / (6 g); with r the largest and
// g = 0, hue = 1 - b / (6 r).
const SkinCase kSkinCases[] = {
    {"pure red", {1.0f, 0.0f, 0.0f}, 1.0f},
    {"pure green", {0.0f, 1.0f, 0.0f}, 0.0f},
    {"pure blue", {0.0f, 0.0f, 1.0f}, 0.0f},
    {"red of value 0.25", {0.25f, 0.0f, 0.0f}, 0.5f},
    {"red of value 0.2", {0.2f, 0.0f, 0.0f}, 0.0f},
    {"dark orange of value 0.15", {0.15f, 0.05f, 0.0f}, 0.0f},
    {"hue 0.17", {0.98f, 1.0f, 0.0f}, 0.5f},
    {"hue 0.18", {0.92f, 1.0f, 0.0f}, 0.0f},
    {"hue 0.89", {1.0f, 0.0f, 0.66f}, 0.0f},
    {"hue 0.90", {1.0f, 0.0f, 0.6f}, 0.5f},
    {"skin tone", {0.5f, 0.3f, 0.2f}, 1.0f},
    {"white", {1.0f, 1.0f, 1.0f}, 1.0f},
    {"black", {0.0f, 0.0f, 0.0f}, 0.0f},
};

// Lays the table out as a single row in which pixel x holds case x. The test relies on that to
// find the name and expected value of each pixel.
FloatImage SkinCaseImage() {
  const int count = static_cast<int>(sizeof(kSkinCases) / sizeof(kSkinCases[0]));
  FloatImage image(count, 1);
  for (int x = 0; x < count; ++x) {
    for (int c = 0; c < 3; ++c) image.At(x, 0, c) = kSkinCases[x].rgb[c];
    image.At(x, 0, 3) = 1.0f;
  }
  return image;
}

FloatImage DrawSkin(GLSkinMaskHSVFilter& filter, const FloatImage& source) {
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  // The 0.25 fill marks pixels that were not drawn: the table expects only 0, 0.5 and 1, so a draw
  // that does nothing cannot pass. Source and target have the same size, which pairs their pixels
  // one to one.
  FloatTarget target(source.width, source.height, 0.25f);
  filter.BindSource(texture.get(), 0);
  target.Bind();
  filter.FilterWholeCanvasToFBO();
  return target.Read();
}

TEST_F(SkinMaskFiltersTest, SkinValueFollowsHueAndValueRules) {
  GLSkinMaskHSVFilter filter;
  const FloatImage source = SkinCaseImage();
  Prepare(filter, source.width, source.height);
  EXPECT_EQ(filter.GetDefines(), "");
  // Started after Prepare, so the check at the end sees only what the draw logs.
  lvtest::LogCapture log;
  const FloatImage result = DrawSkin(filter, source);
  for (int x = 0; x < source.width; ++x) {
    SCOPED_TRACE(kSkinCases[x].name);
    const SkinCase& c = kSkinCases[x];
    // Holds the reference to the hand-worked table first, since the random test has nothing but
    // the reference to compare with.
    EXPECT_NEAR(SkinReference(c.rgb[0], c.rgb[1], c.rgb[2]), c.expected, 1e-4);
    EXPECT_NEAR(result.At(x, 0, 0), c.expected, 1e-3);
    EXPECT_EQ(result.At(x, 0, 1), result.At(x, 0, 0));
    EXPECT_EQ(result.At(x, 0, 2), result.At(x, 0, 0));
    EXPECT_EQ(result.At(x, 0, 3), 1.0f);
  }
  // The quad is in clip space: no projection, no other uniform is sent.
  EXPECT_FALSE(log.Contains("there is no uniform")) << "unexpected uniform";
}

TEST_F(SkinMaskFiltersTest, GammaCurveMovesAColourIntoTheValueFade) {
  // (0.5, 0.3, 0.2) squared is (0.25, 0.09, 0.04): still a skin hue, of value 0.25.
  FloatImage source(1, 1);
  source.At(0, 0, 0) = 0.5f;
  source.At(0, 0, 1) = 0.3f;
  source.At(0, 0, 2) = 0.2f;
  source.At(0, 0, 3) = 1.0f;

  GLSkinMaskHSVFilter plain;
  Prepare(plain, 1, 1);
  // Without gamma the value is 0.5, above the fade, so the result is 1.
  EXPECT_NEAR(DrawSkin(plain, source).At(0, 0, 0), 1.0f, 1e-4);

  GLSkinMaskHSVFilter gamma;
  // Set before Prepare, because the checks after it expect the initialised filter to have the
  // gamma define and a program other than the plain one.
  gamma.m_bEnableGamma = true;
  EXPECT_EQ(gamma.m_fGamma, 2.0f);
  Prepare(gamma, 1, 1);
  EXPECT_EQ(gamma.GetDefines(), "ENABLE_GAMMA");
  EXPECT_NE(gamma.m_pRefProgram, plain.m_pRefProgram);
  // Value 0.25 lies halfway through the fade: 1 - (0.3 - 0.25) * 10 = 0.5. The hue, 0.05 / (6 *
  // 0.21), or about 0.04, is outside both hue fades.
  EXPECT_NEAR(DrawSkin(gamma, source).At(0, 0, 0), 0.5f, 1e-3);

  // The exponent is a uniform read at every draw.
  gamma.m_fGamma = 1.0f;
  // An exponent of 1 leaves the colour as it was, so the plain result returns without another
  // Initialize.
  EXPECT_NEAR(DrawSkin(gamma, source).At(0, 0, 0), 1.0f, 1e-4);
}

TEST_F(SkinMaskFiltersTest, RandomColoursMatchTheReference) {
  // Channels k / 256 keep every value at least 0.003 from the value edge at 0.2, where the
  // rules change abruptly inside the hue fades.
  const FloatImage source = lvtest::RandomImage(64, 32, 12);
  GLSkinMaskHSVFilter filter;
  Prepare(filter, source.width, source.height);
  const FloatImage result = DrawSkin(filter, source);
  // Keeps the largest error over the 2048 pixels, so a mismatch is reported once rather than pixel
  // by pixel.
  float worst = 0.0f;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const double expected =
          SkinReference(source.At(x, y, 0), source.At(x, y, 1), source.At(x, y, 2));
      worst = std::max(worst, static_cast<float>(std::abs(result.At(x, y, 0) - expected)));
    }
  }
  EXPECT_LT(worst, 1e-3f);
}

// ---- Label ---------------------------------------------------------------------------------

constexpr int kCanvas = 32;

// Whether the pixel's centre lies inside (1) or outside (0) the triangle, or too close to an
// edge for the rasteriser's tie rules (-1).
int InsideTriangle(const LVCore::Vector2 v[3], int x, int y) {
  const float px = x + 0.5f;
  const float py = y + 0.5f;
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    const LVCore::Vector2& a = v[i];
    const LVCore::Vector2& b = v[(i + 1) % 3];
    const float ex = b.x - a.x;
    const float ey = b.y - a.y;
    // The cross product divided by the edge length is the signed distance in pixels, positive to
    // the left of the edge, which is the inner side of a counter-clockwise triangle. For the edge
    // (2, 2) to (20, 4) and pixel (5, 5) it is (18 * 3.5 - 2 * 3.5) / 18.1, about 3.1. Two equal
    // vertices would divide by zero.
    const float side = (ex * (py - a.y) - ey * (px - a.x)) / std::sqrt(ex * ex + ey * ey);
    // Measures against the endless line through the edge, so some pixels well away from the
    // triangle also give -1. That skips a few more checks but cannot cause a wrong one.
    if (std::abs(side) < 0.01f) return -1;
    inside = inside && side > 0.0f;
  }
  return inside ? 1 : 0;
}

using Triangle = std::vector<LVCore::Vector2>;

// Triangles (counter-clockwise) filled with one colour; later layers are drawn over earlier.
struct Layer {
  std::vector<Triangle> triangles;
  // Points at four floats owned by the test, which must outlive the layer.
  const float* colour;
};

// Checks every pixel whose centre is clearly inside or outside each triangle: the colour of
// the last layer that covers it, else `background`.
void ExpectLayers(const FloatImage& image, const std::vector<Layer>& layers,
                  const float background[4]) {
  int checked = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float* expected = background;
      bool ambiguous = false;
      for (const Layer& layer : layers) {
        for (const Triangle& t : layer.triangles) {
          const int s = InsideTriangle(t.data(), x, y);
          // Stays set once any triangle is unsure. Pixels on a diagonal shared by two triangles of
          // a fan are therefore skipped too, although both sides have the same colour.
          ambiguous = ambiguous || s == -1;
          if (s == 1) expected = layer.colour;
        }
      }
      if (ambiguous) continue;
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(image.At(x, y, c), expected[c]) << "pixel " << x << ", " << y << " channel " << c;
      }
      ++checked;
    }
  }
  // Stops the test from passing because nearly everything was skipped: on the 32 x 32 canvas more
  // than 512 pixels have to be compared.
  EXPECT_GT(checked, image.width * image.height / 2);
}

TEST_F(SkinMaskFiltersTest, LabelFillsPolygonsAndAccumulatesWithoutClearing) {
  GLSingleLabelFilter filter;
  Prepare(filter, kCanvas, kCanvas);
  FloatTarget target(kCanvas, kCanvas, 0.5f);
  const float white[4] = {1, 1, 1, 1};
  const float red[4] = {1, 0, 0, 1};
  const float cleared[4] = {0, 0, 0, 1};

  const Triangle first = {{2, 2}, {20, 4}, {6, 18}};
  target.Bind();
  filter.FilterToFBO(first.data(), 3);
  ExpectLayers(target.Read(), {{{first}, white}}, cleared);

  // Without clearing, a convex pentagon in another colour joins the triangle; the fan from
  // its first point covers it.
  const Triangle pentagon = {{24, 14}, {30, 20}, {28, 30}, {18, 30}, {16, 20}};
  std::vector<Triangle> fan;
  // Five points give i = 1 to 3, the triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4). Writing i + 1
  // on the left avoids the unsigned wrap of size() - 1 on an empty list.
  for (std::size_t i = 1; i + 1 < pentagon.size(); ++i) {
    fan.push_back({pentagon[0], pentagon[i], pentagon[i + 1]});
  }
  filter.m_bClearTarget = false;
  std::copy(red, red + 4, filter.m_fColor);
  target.Bind();
  filter.FilterToFBO(pentagon.data(), static_cast<int32_t>(pentagon.size()));
  // The shapes do not overlap: x + y is at most 24 in the triangle and at least 36 in the
  // pentagon. White that survives therefore shows that the second draw did not clear.
  ExpectLayers(target.Read(), {{{first}, white}, {fan, red}}, cleared);

  // Clearing again leaves only the last polygon, on (0, 0, 0, 1).
  filter.m_bClearTarget = true;
  target.Bind();
  filter.FilterToFBO(pentagon.data(), static_cast<int32_t>(pentagon.size()));
  ExpectLayers(target.Read(), {{fan, red}}, cleared);
}

TEST_F(SkinMaskFiltersTest, LabelInitializeResetsBothColours) {
  GLSingleLabelFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  // These values differ from the defaults checked below, so only a reset inside Initialize can
  // restore them. Callers set their colours after Initialize for that reason.
  filter.m_fColor[0] = 0.0f;
  filter.m_fColor[3] = 0.25f;
  filter.m_fClearColor[1] = 0.75f;
  filter.m_fClearColor[3] = 0.0f;
  ASSERT_TRUE(filter.Initialize());
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(filter.m_fColor[c], 1.0f);
    EXPECT_EQ(filter.m_fClearColor[c], c == 3 ? 1.0f : 0.0f);
  }
  EXPECT_TRUE(filter.m_bClearTarget);
  EXPECT_TRUE(filter.CheckTexture());
}

// Two triangles of a quad over pixels 8..24 with a vertex in the projection's other corner:
// the projection size maps the positions onto the canvas.
const float kMeshPositions[] = {16, 16, 48, 16, 16, 48, 48, 48};
// Both triangles run counter-clockwise and share the edge between vertices 1 and 2.
const uint16_t kMeshIndices[] = {0, 1, 2, 1, 3, 2};

// Needs no tolerance: the quad's sides fall on whole pixels, half a pixel from the nearest
// centres. Centres on the shared diagonal belong to one triangle or the other, and both have the
// same colour.
void ExpectQuad(const FloatImage& image, const float colour[4], const float clear[4]) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(image.At(x, y, c), inside ? colour[c] : clear[c]) << x << ", " << y;
      }
    }
  }
}

TEST_F(SkinMaskFiltersTest, LabelDrawsIndexedMeshesFromMemoryAndFromBuffers) {
  GLSingleLabelFilter filter;
  Prepare(filter, kCanvas, kCanvas);
  // A projection of 64 on a canvas of 32 halves the positions, so 16..48 lands on pixels 8..24.
  filter.SetProjectionSize(2 * kCanvas, 2 * kCanvas);
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::copy(colour, colour + 4, filter.m_fColor);
  std::copy(clear, clear + 4, filter.m_fClearColor);

  // A fill of 1 differs from the clear colour in every channel, so the pixels around the quad show
  // that the clear took place.
  FloatTarget target(kCanvas, kCanvas, 1.0f);
  target.Bind();
  filter.FilterMeshTriGrid(kMeshPositions, kMeshIndices, 6);
  ExpectQuad(target.Read(), colour, clear);

  ServiceEngine::GLVertexBufferObject vbo(-1);
  ASSERT_EQ(vbo.FillData(sizeof(kMeshPositions), kMeshPositions, 8, 4, 1, GL_STATIC_DRAW), 0);
  ServiceEngine::GLElementBuffer ebo;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo.m_nEboId);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kMeshIndices), kMeshIndices, GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // The buffer was filled with plain GL calls, so its count and size are entered by hand. The draw
  // below takes no index count of its own.
  ebo.m_nCount = 6;
  ebo.m_nSize = sizeof(kMeshIndices);

  // A fresh target, so the quad from the first draw cannot pass for the result of the second.
  FloatTarget second(kCanvas, kCanvas, 1.0f);
  second.Bind();
  filter.FilterMeshTriGrid(&vbo, &ebo);
  ExpectQuad(second.Read(), colour, clear);
  GLint arrayBuffer = -1;
  GLint elementBuffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
  EXPECT_EQ(arrayBuffer, 0);
  EXPECT_EQ(elementBuffer, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SkinMaskFiltersTest, LabelRejectsMissingGeometryWithoutDrawing) {
  GLSingleLabelFilter filter;
  Prepare(filter, kCanvas, kCanvas);
  FloatTarget target(kCanvas, kCanvas, 0.5f);
  lvtest::LogCapture log;
  target.Bind();
  filter.FilterToFBO(nullptr, 3);
  filter.FilterMeshTriGrid(nullptr, kMeshIndices, 6);
  // Two arguments select the overload that takes buffers, which has its own message.
  filter.FilterMeshTriGrid(nullptr, nullptr);
  EXPECT_TRUE(log.Contains("GLSingleLabelFilter::FilterToFBO::points is nullptr!"));
  EXPECT_TRUE(
      log.Contains("GLSingleLabelFilter::FilterMeshTriGrid::positions or indices is nullptr!"));
  EXPECT_TRUE(
      log.Contains("GLSingleLabelFilter::FilterMeshTriGrid::vertex or element buffer is nullptr!"));
  const FloatImage image = target.Read();
  // Clearing is on by default, so an intact fill shows that bad geometry is refused before the
  // clear as well as before the draw.
  for (float v : image.pixels) ASSERT_EQ(v, 0.5f);
}

TEST_F(SkinMaskFiltersTest, FiltersLogTheirOwnMessages) {
  lvtest::LogCapture log;
  GLSingleLabelFilter label;
  GLSkinMaskHSVFilter skin;
  EXPECT_FALSE(label.Initialize());
  EXPECT_FALSE(skin.Initialize());
  EXPECT_TRUE(log.Contains("GLSingleLabelFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  EXPECT_TRUE(log.Contains("GLSkinMaskHSVFilter::Initialize:: m_pServiceContextRef is nullptr!"));

  // A target that cannot be bound: nothing is drawn, and the filter says which draw failed.
  label.m_pServiceContextRef = m_context.get();
  skin.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(label.Initialize());
  ASSERT_TRUE(skin.Initialize());
  label.SetCanvasSize(4, 4);
  skin.SetCanvasSize(4, 4);
  // m_bExternalFBO is not set here, so the filters have to bind this output themselves, and that
  // fails.
  label.m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  skin.m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  ServiceEngine::GLTexture source(4, 4, nullptr, GL_RGBA);
  // The source and the valid points below let the draws get past their input checks, so the
  // failure they report is the binding.
  skin.BindSource(&source, 0);
  const LVCore::Vector2 points[3] = {{0, 0}, {4, 0}, {0, 4}};
  label.FilterToFBO(points, 3);
  label.FilterMeshTriGrid(kMeshPositions, kMeshIndices, 6);
  skin.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Contains("GLSingleLabelFilter::FilterToFBO::BindFBO fail"));
  EXPECT_TRUE(log.Contains("GLSingleLabelFilter::FilterMeshTriGrid::BindFBO fail"));
  EXPECT_TRUE(log.Contains("GLSkinMaskHSVFilter::FilterWholeCanvasToFBO::BindFBO fail"));
}

}  // namespace
