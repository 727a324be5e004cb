// The point and mesh drawing filter on float targets: points as 5-pixel squares, mesh edges,
// rectangle outlines, buffer reuse, the clear flag, its failure lines and the readable-name
// program from shader files. Checks never depend on the line width, which the driver may clamp.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector2.h"
#include "service/core/GlobalStateService.h"
#include "service/core/PathService.h"
#include "service/filter/GLPointFilter.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/LogCapture.h"
#include "tests/service/core/ServiceTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using LVCore::Vector2;
using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLPointFilter;

// The tests give the filter positions in pixels and index the read-back with the same numbers.
// That works because canvas and target both take this size, so one canvas unit is one pixel.
constexpr int kSize = 32;
// Exact in a float target.
const float kColor[3] = {0.25f, 0.5f, 1.0f};

// The base fixture supplies m_context. A test that calls Prepare sets its own flags afterwards.
class GLPointFilterTest : public lvtest::FilterTest {
 protected:
  // The colour is copied after Initialize because Initialize resets it to 0. The external flag
  // makes the draws go into the framebuffer the test has bound, so a FloatTarget must exist before
  // the first draw. The ASSERT leaves this helper but not the calling test.
  void Prepare(GLPointFilter& filter, int width = kSize, int height = kSize) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    filter.m_bExternalFBO = true;
    for (int c = 0; c < 3; ++c) filter.m_fDrawColor[c] = kColor[c];
  }
};

// The pixel holds the opaque draw colour. Rows of the read-back are bottom first.
bool Drawn(const FloatImage& image, int x, int y) {
  // DrawnNear probes one pixel to each side and may step outside the image. Such a pixel counts as
  // not drawn instead of being read out of range.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
  return image.At(x, y, 0) == kColor[0] && image.At(x, y, 1) == kColor[1] &&
         image.At(x, y, 2) == kColor[2] && image.At(x, y, 3) == 1.0f;
}

// All four channels are still 0, which holds for a FloatTarget made without a fill value. A drawn
// pixel has alpha 1 and a cleared one does too, so neither passes here. The caller keeps x and y
// inside the image.
bool Untouched(const FloatImage& image, int x, int y) {
  for (int c = 0; c < 4; ++c)
    if (image.At(x, y, c) != 0.0f) return false;
  return true;
}

// Some pixel within one pixel of (x, y) is drawn: a line of any width passes there.
bool DrawnNear(const FloatImage& image, float x, float y) {
  // A sample at 6.125 falls in pixel 6, so pixels 5 to 7 are probed. Floor, unlike a cast, also
  // rounds down below 0.
  const int cx = static_cast<int>(std::floor(x));
  const int cy = static_cast<int>(std::floor(y));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (Drawn(image, cx + dx, cy + dy)) return true;
  return false;
}

// Samples along the segment, its ends left out.
std::vector<Vector2> Along(const Vector2& a, const Vector2& b) {
  std::vector<Vector2> samples;
  // Seven samples at t = 1/8 to 7/8. From 3 to 28 they are 6.125, 9.25 and so on up to 24.875. An
  // end point would prove little, since the neighbouring edge passes through it too.
  for (int i = 1; i < 8; ++i) {
    const float t = static_cast<float>(i) / 8.0f;
    samples.emplace_back(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
  }
  return samples;
}

TEST_F(GLPointFilterTest, WithoutAContextInitializeFailsWithItsLine) {
  lvtest::LogCapture log;
  GLPointFilter filter;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_TRUE(log.Contains("GLPointFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

TEST_F(GLPointFilterTest, InitializeGivesTheDefaultsAndOneProgramForAllFilters) {
  GLPointFilter first;
  EXPECT_EQ(first.m_nLineWidth, 3);
  EXPECT_FALSE(first.m_bClearBeforeDraw);
  // Both values are changed before Initialize, so the checks below show that Initialize itself
  // writes the defaults and does not rely on the constructor.
  first.m_fDrawColor[0] = 0.7f;
  first.m_fClearColor[1] = 0.3f;
  first.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(first.Initialize());
  for (int c = 0; c < 3; ++c) EXPECT_EQ(first.m_fDrawColor[c], 0.0f);
  const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(first.m_fClearColor[c], opaqueBlack[c]);
  GLPointFilter second;
  second.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(second.Initialize());
  // Equal pointers mean that the second Initialize took the program the first one had registered
  // in the shared context.
  EXPECT_EQ(first.m_pRefProgram, second.m_pRefProgram);
}

TEST_F(GLPointFilterTest, NothingIsDrawnBeforeTheCanvasSizeIsSet) {
  GLPointFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  filter.m_bExternalFBO = true;
  // With the flag on, a clear would leave alpha 1 everywhere and fail the check below. The refusal
  // must therefore come before the clear as well as before the draw.
  filter.m_bClearBeforeDraw = true;
  FloatTarget target(kSize, kSize);
  const Vector2 points[3] = {{0.0f, 0.0f}, {10.0f, 10.0f}, {20.0f, 5.0f}};
  const uint16_t triangle[3] = {0, 1, 2};
  lvtest::LogCapture log;
  filter.DrawPoint(points, 3);
  // The last argument counts triangles, not indices: 1 here stands for three indices.
  filter.DrawMeshTriGrid(points, 3, triangle, 1);
  filter.DrawRectangle(points[0], points[1]);
  const FloatImage out = target.Read();
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) ASSERT_TRUE(Untouched(out, x, y)) << x << "," << y;
  EXPECT_TRUE(log.Contains("please call SetCanvasSize"));
  // The refusal also comes before any vertex buffer is made.
  EXPECT_EQ(filter.m_pVertexBuffer, nullptr);
}

TEST_F(GLPointFilterTest, PointsAreFivePixelSquaresWithTheOriginAtTheBottomLeft) {
  GLPointFilter filter;
  Prepare(filter);
  FloatTarget target(kSize, kSize);
  const Vector2 points[2] = {{0.0f, 0.0f}, {10.0f, 10.0f}};
  filter.DrawPoint(points, 2);
  const FloatImage out = target.Read();
  // The point at the origin is cut by the target's corner; glReadPixels row 0 is the bottom.
  EXPECT_TRUE(Drawn(out, 0, 0));
  EXPECT_TRUE(Drawn(out, 1, 1));
  // A flipped y axis would put the origin's point in the top row, and a flipped x axis would put
  // it in the last column.
  EXPECT_TRUE(Untouched(out, 0, kSize - 1));
  EXPECT_TRUE(Untouched(out, kSize - 1, 0));
  int minX = kSize, minY = kSize, maxX = -1, maxY = -1, count = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (Untouched(out, x, y)) continue;
      // A touched pixel must hold the full colour, so a blended or smoothed border fails here.
      ASSERT_TRUE(Drawn(out, x, y)) << x << "," << y;
      // The origin's square reaches 2.5 pixels from the corner, so at most columns and rows 0 to
      // 2. The other square starts at 7 or later and loses nothing to this skip.
      if (x <= 2 && y <= 2) continue;  // the corner point
      ++count;
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
  // Together with the extents of 4 below, 25 pixels fill a 5 by 5 box without a hole.
  EXPECT_EQ(count, 25);
  EXPECT_EQ(maxX - minX, 4);
  EXPECT_EQ(maxY - minY, 4);
  // The square is centred on pixel corner (10, 10), to within the rasteriser's tie rule.
  EXPECT_GE(minX, 7);
  // The square spans 7.5 to 12.5 and both ends fall on pixel centres. The five pixels are
  // therefore 7 to 11 or 8 to 12, whichever way the tie goes.
  EXPECT_LE(maxX, 12);
  EXPECT_GE(minY, 7);
  EXPECT_LE(maxY, 12);
}

TEST_F(GLPointFilterTest, TheSameCountReusesTheVertexBufferWithTheNewPositions) {
  GLPointFilter filter;
  Prepare(filter);
  // The two sets share no position, so old data left in the buffer would show at (5, 5) in the
  // second draw.
  const Vector2 first[2] = {{5.0f, 5.0f}, {5.0f, 25.0f}};
  const Vector2 second[2] = {{25.0f, 25.0f}, {25.0f, 5.0f}};
  {
    FloatTarget target(kSize, kSize);
    filter.DrawPoint(first, 2);
    EXPECT_TRUE(Drawn(target.Read(), 5, 5));
  }
  // The pointer is kept to tell reuse from replacement after the later draws.
  const auto buffer = filter.m_pVertexBuffer;
  ASSERT_NE(buffer, nullptr);
  // Two points of two 4-byte floats: 2 * 8 = 16 bytes, with a stride of 8 and the point count kept
  // as the width.
  EXPECT_EQ(buffer->m_nSize, 16);
  EXPECT_EQ(buffer->m_nStride, 8);
  EXPECT_EQ(buffer->m_nWidth, 2);
  {
    // A fresh target starts at 0, so whatever it shows comes from the second draw.
    FloatTarget target(kSize, kSize);
    filter.DrawPoint(second, 2);
    const FloatImage out = target.Read();
    EXPECT_TRUE(Drawn(out, 25, 25));
    EXPECT_TRUE(Drawn(out, 25, 5));
    EXPECT_TRUE(Untouched(out, 5, 5));
  }
  EXPECT_EQ(filter.m_pVertexBuffer, buffer);
  // Another count needs another buffer.
  FloatTarget target(kSize, kSize);
  filter.DrawPoint(first, 1);
  EXPECT_NE(filter.m_pVertexBuffer, buffer);
  EXPECT_EQ(filter.m_pVertexBuffer->m_nSize, 8);
  EXPECT_TRUE(Drawn(target.Read(), 5, 5));
}

TEST_F(GLPointFilterTest, MeshDrawsEveryTriangleEdgeAndNotTheInsides) {
  GLPointFilter filter;
  Prepare(filter);
  // Two triangles sharing the edge 1-2.
  const Vector2 points[4] = {{3.0f, 3.0f}, {28.0f, 3.0f}, {3.0f, 28.0f}, {28.0f, 28.0f}};
  // Points 0 to 3 are bottom left, bottom right, top left and top right. The shared edge 1-2 is
  // the falling diagonal.
  const uint16_t triangles[6] = {0, 1, 2, 1, 3, 2};
  FloatTarget target(kSize, kSize);
  filter.DrawMeshTriGrid(points, 4, triangles, 2);
  const FloatImage out = target.Read();
  // The two triangles have six sides but five distinct edges.
  const int edges[5][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {3, 2}};
  for (const auto& edge : edges) {
    for (const Vector2& p : Along(points[edge[0]], points[edge[1]])) {
      EXPECT_TRUE(DrawnNear(out, p.x, p.y))
          << edge[0] << "-" << edge[1] << " " << p.x << "," << p.y;
    }
  }
  // The centroids lie well inside.
  EXPECT_TRUE(Untouched(out, 11, 11));
  // The second centroid is (28 + 28 + 3) / 3 = 19.67 on both axes, hence pixel 19. The first is (3
  // + 28 + 3) / 3 = 11.33, hence pixel 11.
  EXPECT_TRUE(Untouched(out, 19, 19));
  // This pixel lies to the right of the mesh, whose last column of points is at x = 28.
  EXPECT_TRUE(Untouched(out, 30, 15));
  ASSERT_NE(filter.m_pElementBuffer, nullptr);
  // Three edges of two end points make six indices. The shared edge is counted for both triangles:
  // 2 * 6 = 12.
  EXPECT_EQ(filter.m_pElementBuffer->m_nCount, 12);  // six indices a triangle
  EXPECT_EQ(filter.m_pElementBuffer->m_nUsage, GL_DYNAMIC_DRAW);
  // The same index count rewrites the element buffer in place.
  const auto elements = filter.m_pElementBuffer;
  // The same square split along the other diagonal, 0-3. Two triangles again give 12 indices,
  // which is what allows the reuse.
  const uint16_t flipped[6] = {0, 1, 3, 0, 3, 2};
  FloatTarget again(kSize, kSize);
  filter.DrawMeshTriGrid(points, 4, flipped, 2);
  EXPECT_EQ(filter.m_pElementBuffer, elements);
  const FloatImage second = again.Read();
  for (const Vector2& p : Along(points[0], points[3])) EXPECT_TRUE(DrawnNear(second, p.x, p.y));
  // 1-2 is no edge now.
  EXPECT_TRUE(Untouched(second, 22, 9));
  // Both probes lie on the old diagonal, where x + y = 31, and about 9 pixels away from the new
  // one, where x = y.
  EXPECT_TRUE(Untouched(second, 9, 22));
}

TEST_F(GLPointFilterTest, BadMeshesAreRefusedWithALineAndDrawNothing) {
  GLPointFilter filter;
  Prepare(filter);
  const Vector2 points[3] = {{3.0f, 3.0f}, {28.0f, 3.0f}, {3.0f, 28.0f}};
  // With three points the valid indices are 0 to 2, so 3 is the smallest one that must be refused.
  const uint16_t outside[3] = {0, 1, 3};
  const uint16_t inside[3] = {0, 1, 2};
  struct Case {
    const char* name;
    const Vector2* points;
    int32_t count;
    const uint16_t* triangles;
    int32_t triangleCount;
    const char* line;
  };
  const Case cases[] = {
      {"index past the points", points, 3, outside, 1, "triangle 0 refers to point 3 of 3"},
      {"null points", nullptr, 3, inside, 1, "no mesh to draw"},
      {"null triangles", points, 3, nullptr, 1, "no mesh to draw"},
      {"no triangles", points, 3, inside, 0, "no mesh to draw"},
      {"negative count", points, -1, inside, 1, "no mesh to draw"},
  };
  ASSERT_GT(sizeof(cases) / sizeof(cases[0]), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FloatTarget target(kSize, kSize);
    // A new capture for each case keeps an earlier case's identical message from satisfying this
    // one.
    lvtest::LogCapture log;
    filter.DrawMeshTriGrid(c.points, c.count, c.triangles, c.triangleCount);
    EXPECT_TRUE(log.Contains(std::string("GLPointFilter::DrawMeshTriGrid::") + c.line));
    const FloatImage out = target.Read();
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) ASSERT_TRUE(Untouched(out, x, y)) << x << "," << y;
  }
  lvtest::LogCapture log;
  // The count is positive, so the null pointer alone must cause the refusal.
  filter.DrawPoint(nullptr, 4);
  EXPECT_TRUE(log.Contains("GLPointFilter::DrawPoint::no points to draw"));
}

TEST_F(GLPointFilterTest, RectangleDrawsTheClosedOutlineAndResetsTheLineWidth) {
  GLPointFilter filter;
  Prepare(filter);
  FloatTarget target(kSize, kSize);
  const Vector2 corner0(4.0f, 6.0f);
  const Vector2 corner1(27.0f, 22.0f);
  filter.DrawRectangle(corner0, corner1);
  const FloatImage out = target.Read();
  // The two given corners are opposite ones. The other two take one coordinate from each, and the
  // order runs round the outline from the bottom left.
  const Vector2 corners[4] = {corner0, {corner1.x, corner0.y}, corner1, {corner0.x, corner1.y}};
  for (int side = 0; side < 4; ++side) {
    // The modulo joins corner 3 back to corner 0, so the closing side is checked too.
    for (const Vector2& p : Along(corners[side], corners[(side + 1) % 4])) {
      EXPECT_TRUE(DrawnNear(out, p.x, p.y)) << side << ": " << p.x << "," << p.y;
    }
  }
  EXPECT_TRUE(Untouched(out, 15, 14));
  EXPECT_TRUE(Untouched(out, 10, 10));
  EXPECT_TRUE(Untouched(out, 30, 30));
  EXPECT_TRUE(Untouched(out, 1, 1));
  ASSERT_NE(filter.m_pVertexBuffer, nullptr);
  // 40 bytes are five 8-byte positions, one more than the rectangle has corners.
  EXPECT_EQ(filter.m_pVertexBuffer->m_nSize, 40);
  GLfloat width = 0.0f;
  glGetFloatv(GL_LINE_WIDTH, &width);
  // The filter's own width defaults to 3, so reading 1, the GL default, shows that it was put back
  // after the draw.
  EXPECT_EQ(width, 1.0f);
}

TEST_F(GLPointFilterTest, TheClearFlagClearsToTheClearColourFirst) {
  GLPointFilter filter;
  Prepare(filter);
  filter.m_bClearBeforeDraw = true;
  // The third argument fills the target with 0.5, which lets a clear be told from an untouched
  // target.
  FloatTarget target(kSize, kSize, 0.5f);
  const Vector2 point(16.0f, 16.0f);
  filter.DrawPoint(&point, 1);
  const FloatImage out = target.Read();
  EXPECT_TRUE(Drawn(out, 16, 16));
  const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Pixel (2, 2) is far outside the square around (16, 16), so it shows the clear alone.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out.At(2, 2, c), opaqueBlack[c]) << c;
  // Without the flag the target keeps what it held.
  filter.m_bClearBeforeDraw = false;
  FloatTarget kept(kSize, kSize, 0.5f);
  filter.DrawPoint(&point, 1);
  EXPECT_EQ(kept.Read().At(2, 2, 3), 0.5f);
}

TEST_F(GLPointFilterTest, DrawsLeaveNoBufferOrAttributeBehind) {
  GLPointFilter filter;
  Prepare(filter);
  FloatTarget target(kSize, kSize);
  const Vector2 points[3] = {{3.0f, 3.0f}, {28.0f, 3.0f}, {3.0f, 28.0f}};
  const uint16_t triangle[3] = {0, 1, 2};
  filter.DrawPoint(points, 3);
  filter.DrawMeshTriGrid(points, 3, triangle, 1);
  filter.DrawRectangle(points[0], points[1]);
  // Starting at -1 keeps a query that writes nothing from passing as the expected 0. The attribute
  // loop starts from GL_TRUE for the same reason.
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  for (GLuint attribute = 0; attribute < 4; ++attribute) {
    GLint enabled = GL_TRUE;
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE) << attribute;
  }
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  // Unlike the buffers, the framebuffer must stay bound: the caller's target is still current
  // after three draws.
  EXPECT_EQ(static_cast<GLuint>(bound), target.Id());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A target that cannot be bound.
class UnboundPointFilter : public GLPointFilter {
 public:
  bool BindFBO() override { return false; }
};

TEST_F(GLPointFilterTest, EachDrawLogsItsBindFailure) {
  UnboundPointFilter filter;
  Prepare(filter);
  // Prepare turned the external target on. It is turned off here so that the draws go through
  // BindFBO and meet the failing override.
  filter.m_bExternalFBO = false;
  const Vector2 points[3] = {{3.0f, 3.0f}, {28.0f, 3.0f}, {3.0f, 28.0f}};
  const uint16_t triangle[3] = {0, 1, 2};
  lvtest::LogCapture log;
  filter.DrawPoint(points, 3);
  filter.DrawMeshTriGrid(points, 3, triangle, 1);
  filter.DrawRectangle(points[0], points[1]);
  for (const char* line :
       {"GLPointFilter::DrawPoint::BindFBO fail", "GLPointFilter::DrawMeshTriGrid::BindFBO fail",
        "GLPointFilter::DrawRectangle::BindFBO fail"}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
  // The bind is tried before the points are uploaded, so a failed draw creates no buffer.
  EXPECT_EQ(filter.m_pVertexBuffer, nullptr);
}

// The shader files of the shader-name switch, with the readable names.
const char kPointVertexFile[] =
    "attribute vec3 a_position;\n"
    "uniform mat4 u_mvpMatrix;\n"
    "void main() {\n"
    "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
    "  gl_PointSize = 5.0;\n"
    "}\n";
// The alpha of 1 written here is what Drawn expects, and the colour must arrive under the readable
// uniform name.
const char kPointFragmentFile[] =
    "precision highp float;\n"
    "uniform vec3 u_drawColor;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(u_drawColor, 1.0);\n"
    "}\n";

TEST_F(GLPointFilterTest, WithTheShaderNameSwitchTheSignedFilesAndReadableNamesAreUsed) {
  lvtest::TempDir dir;
  // The names must match those the filter asks for. The same pair, vertex file first, is expected
  // in the log at the end.
  dir.File("BuildIn/OGL/1166466556_-1559577929", kPointVertexFile);
  dir.File("BuildIn/OGL/1166466556_-1396539215", kPointFragmentFile);
  m_context->GetPathService()->SetPath(dir.Path() + "/BuildIn", ServiceEngine::kPathTypeBuiltIn);
  // The path and the switch must be set before Prepare, because Initialize is where the program is
  // loaded.
  m_context->GetGlobalStateService()->m_bShaderName = true;
  GLPointFilter filter;
  // Capturing starts before Prepare so that the line with the file names, written while the
  // program is loaded, is kept.
  lvtest::LogCapture log;
  Prepare(filter);
  FloatTarget target(kSize, kSize);
  const Vector2 point(16.0f, 16.0f);
  filter.DrawPoint(&point, 1);
  EXPECT_TRUE(Drawn(target.Read(), 16, 16));
  EXPECT_FALSE(log.Contains("there is no uniform called"));
  EXPECT_TRUE(log.Contains("(1166466556_-1559577929, 1166466556_-1396539215)"));
}

}  // namespace
