/*
 * Draws face boxes, landmarks, lines and points into a small offscreen texture and checks the
 * result pixel by pixel. The fixture attaches the texture to a framebuffer that stays bound, so
 * after a draw call ReadBack copies the target into memory, where At, ColumnsOf, RowsOf and Count
 * examine it. Those helpers see the last copy, not the live target, so ReadBack must follow the
 * drawing and precede the checks. Further tests cover the GL state left behind by drawing and the
 * results of shader and program creation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Lucernova/FaceFeatures.h"
#include "config/FaceDrawGL.h"
#include "support/GLTestEnvironment.h"

namespace {

using Lucernova::FaceFeatures;
using Lucernova::IPoint_;
using Lucernova::IVector;
using LVCore::CompileShader;
using LVCore::CreateProgram;
using LVCore::DrawFaceBoxesOnTexture;
using LVCore::DrawLandmarksOnTexture;
using LVCore::DrawLines;
using LVCore::DrawPoints;

// Used both as the side of the target and as the detection shape, so one image unit is one pixel,
// or 0.02 in device coordinates. Image x 30 becomes device -0.4, which is column 30.
constexpr int kSize = 100;

// ReadBack lets glReadPixels write straight into an array of these, so the four bytes must stay in
// r, g, b, a order with nothing added between or after them.
struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// GoogleTest uses this to print pixels in failure messages. The casts to int matter because a
// uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const Rgba& p) {
  return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

// A 100 x 100 RGBA8 target, bound as the draw framebuffer and cleared to opaque black.
// Read-back row 0 is device y -1, which is image row 0 of the marks.
class FaceDrawGLTest : public lvtest::GLTest {
 protected:
  // The base class is set up first and torn down last, so the texture and framebuffer exist only
  // between those two steps.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    // A fatal failure here keeps GoogleTest from running the test body against a target that
    // cannot be drawn to.
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, kSize, kSize);
    // Alpha 1 makes a cleared pixel equal to kBlack in all four channels. The clear colour stays
    // set, so a test can wipe the target with glClear alone.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(1, &m_texture);
    lvtest::GLTest::TearDown();
  }

  void ReadBack() {
    // The vector must have its full size before GL writes through data(). A row is 400 bytes, a
    // multiple of the default pack alignment of 4, so rows follow each other without padding.
    m_pixels.assign(kSize * kSize, kBlack);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
  }
  // There is no range check, so callers keep x and y within 0 to 99. At(30, 70) reads element
  // 7030.
  Rgba At(int x, int y) const { return m_pixels[y * kSize + x]; }
  // Columns of row y holding the colour.
  std::vector<int> ColumnsOf(int y, Rgba colour) const {
    std::vector<int> columns;
    for (int x = 0; x < kSize; ++x)
      if (At(x, y) == colour) columns.push_back(x);
    return columns;
  }
  std::vector<int> RowsOf(int x, Rgba colour) const {
    std::vector<int> rows;
    for (int y = 0; y < kSize; ++y)
      if (At(x, y) == colour) rows.push_back(y);
    return rows;
  }
  // Matches are exact, so a pixel blended between two colours is counted for neither.
  int Count(Rgba colour) const {
    int n = 0;
    for (const Rgba& p : m_pixels) n += p == colour ? 1 : 0;
    return n;
  }

  GLuint m_texture = 0;
  GLuint m_framebuffer = 0;
  std::vector<Rgba> m_pixels;
};

// One upright 100 x 100 face with 142 landmarks at `rest`, the first few replaced by
// `points`; visibilities are set only when given.
FaceFeatures OneFace(const std::vector<IPoint_<float>>& points, IPoint_<float> rest,
                     const std::vector<float>& visibility = {}) {
  FaceFeatures faces;
  faces.setFaceCount(1);
  faces.setFaceConfidence(0, 0.99f);
  IVector<IPoint_<float>> landmarks(142, rest);
  // At most 142 points may be passed, as the index is not checked against the landmark count.
  for (size_t j = 0; j < points.size(); ++j) landmarks[j] = points[j];
  faces.setFaceLandmark2D(0, &landmarks);
  // With no visibilities given the field is left unset, which lets a test cover the default.
  if (!visibility.empty()) {
    // The last given value fills the remainder: {0.9, 0.2} gives landmark 0 the value 0.9 and the
    // other 141 landmarks 0.2.
    IVector<float> values(142, visibility.back());
    for (size_t j = 0; j < visibility.size(); ++j) values[j] = visibility[j];
    faces.setFaceLandmark2DVisable(0, &values);
  }
  faces.setDetectionShape(kSize, kSize, 1);
  return faces;
}

// Columns/rows in [from, to].
bool AllWithin(const std::vector<int>& values, int from, int to) {
  // An empty list passes, so this alone does not show that anything was drawn.
  for (int v : values)
    if (v < from || v > to) return false;
  return true;
}
bool AnyWithin(const std::vector<int>& values, int from, int to) {
  for (int v : values)
    if (v >= from && v <= to) return true;
  return false;
}

TEST_F(FaceDrawGLTest, BoxOutlineRunsAlongItsEdgesInGreen) {
  FaceFeatures faces;
  faces.setFaceCount(1);
  faces.setFaceConfidence(0, 0.99f);
  // The arguments are x, y, width and height, so the box ends at x 40 and y 60.
  Lucernova::Rect_<float> box(10.0f, 20.0f, 30.0f, 40.0f);
  faces.setFaceBox(0, box);
  faces.setDetectionShape(kSize, kSize, 1);
  DrawFaceBoxesOnTexture(m_texture, kSize, kSize, faces);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ReadBack();

  // Device x -0.8 and -0.2 are columns 10 and 40, device y -0.6 and 0.2 rows 20 and 60; the
  // 3-pixel lines sit on pixel boundaries, so each covers its column +-1 (2 to 3 pixels).
  for (int y = 24; y <= 56; ++y) {
    const std::vector<int> green = ColumnsOf(y, kGreen);
    EXPECT_TRUE(AllWithin(green, 8, 12) || AllWithin(green, 38, 42) ||
                (AnyWithin(green, 8, 12) && AnyWithin(green, 38, 42)))
        << "row " << y;
    EXPECT_TRUE(AnyWithin(green, 9, 11)) << "row " << y;
    EXPECT_TRUE(AnyWithin(green, 39, 41)) << "row " << y;
    for (int x : green)
      EXPECT_TRUE((x >= 8 && x <= 12) || (x >= 38 && x <= 42)) << "row " << y << " col " << x;
  }
  // Columns 14 to 36 likewise avoid the vertical edges at 10 and 40, leaving just the top and
  // bottom lines to be found.
  for (int x = 14; x <= 36; ++x) {
    const std::vector<int> green = RowsOf(x, kGreen);
    EXPECT_TRUE(AnyWithin(green, 19, 21)) << "col " << x;
    EXPECT_TRUE(AnyWithin(green, 59, 61)) << "col " << x;
    for (int y : green)
      EXPECT_TRUE((y >= 18 && y <= 22) || (y >= 58 && y <= 62)) << "col " << x << " row " << y;
  }
  EXPECT_EQ(At(25, 40), kBlack) << "the inside stays";
  EXPECT_EQ(At(70, 80), kBlack);
  EXPECT_EQ(Count(kRed), 0);
}

TEST_F(FaceDrawGLTest, LandmarksLandWhereTheImageMappingPutsThem) {
  struct Case {
    const char* name;
    IPoint_<float> point;  // landmark 0; the others sit at (80, 80)
    int x, y;              // centre of its 10-pixel square on the target
  };
  const Case cases[] = {
      {"Centre", {50.0f, 50.0f}, 50, 50},
      {"Origin", {0.0f, 0.0f}, 0, 0},
      {"Inside", {30.0f, 70.0f}, 30, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one target, so the marks of the previous case have to go first.
    glClear(GL_COLOR_BUFFER_BIT);
    const FaceFeatures faces = OneFace({c.point}, IPoint_<float>(80.0f, 80.0f));
    DrawLandmarksOnTexture(m_texture, kSize, kSize, faces);
    ReadBack();
    // Without visibilities every point is visible: red.
    EXPECT_EQ(Count(kGreen), 0);
    // A 10-pixel point centred on a pixel boundary covers centre - 5 to centre + 4. For 50 that is
    // 45 to 54, so the checks below expect 55 and 44 to be black.
    for (int dy = -5; dy < 5; ++dy)
      for (int dx = -5; dx < 5; ++dx) {
        const int x = c.x + dx;
        const int y = c.y + dy;
        // The point at the origin loses everything at negative coordinates to the edge of the
        // target; just columns and rows 0 to 4 remain.
        if (x < 0 || y < 0) continue;
        EXPECT_EQ(At(x, y), kRed) << x << ", " << y;
      }
    if (c.x + 5 < kSize) {
      EXPECT_EQ(At(c.x + 5, c.y), kBlack) << "a 10-pixel point";
    }
    // For the origin, column -6 does not exist and At would index outside the copy.
    if (c.x - 6 >= 0) {
      EXPECT_EQ(At(c.x - 6, c.y), kBlack);
    }
    EXPECT_EQ(At(80, 80), kRed);
  }
}

TEST_F(FaceDrawGLTest, HiddenLandmarksAreGreenAndVisibleOnesRed) {
  // Landmark 0 visible, every other landmark hidden (0.2 < 0.5).
  const FaceFeatures faces =
      OneFace({IPoint_<float>(30.0f, 30.0f)}, IPoint_<float>(70.0f, 60.0f), {0.9f, 0.2f});
  DrawLandmarksOnTexture(m_texture, kSize, kSize, faces);
  ReadBack();
  EXPECT_EQ(At(30, 30), kRed);
  EXPECT_EQ(At(70, 60), kGreen);
  // Each colour fills one 10 x 10 square. The 141 hidden landmarks lie exactly on top of each
  // other and so add no further pixels.
  EXPECT_EQ(Count(kRed), 100);
  EXPECT_EQ(Count(kGreen), 100);
}

TEST_F(FaceDrawGLTest, LandmarkLeftOfTheImageShiftsTheWholeFace) {
  // x set {0, 100, -100, 50, ...}: -100 becomes -1 and 50 becomes device 0.5 (column 75).
  const FaceFeatures faces =
      OneFace({IPoint_<float>(-100.0f, 50.0f)}, IPoint_<float>(50.0f, 50.0f));
  DrawLandmarksOnTexture(m_texture, kSize, kSize, faces);
  ReadBack();
  // The x range now runs from -100 to 100, so 50 lies at (50 + 100) / 200 = 0.75 of the width,
  // which is column 75.
  EXPECT_EQ(At(75, 50), kRed);
  EXPECT_EQ(At(50, 50), kBlack) << "not where the image mapping alone would put it";
  // The left end is device -1, column 0, so only columns 0 to 4 of that square are on the target,
  // and column 2 is inside it.
  EXPECT_EQ(At(2, 50), kRed) << "the outside landmark is the new left end";
}

TEST_F(FaceDrawGLTest, FacesWithoutMarksDrawNothing) {
  FaceFeatures faces;
  faces.setFaceCount(2);
  faces.setDetectionShape(kSize, kSize, 1);
  // Covers faces that exist but have no landmarks; the calls after it pass an object with no faces
  // at all.
  DrawLandmarksOnTexture(m_texture, kSize, kSize, faces);
  DrawLandmarksOnTexture(m_texture, kSize, kSize, FaceFeatures());
  DrawFaceBoxesOnTexture(m_texture, kSize, kSize, FaceFeatures());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ReadBack();
  EXPECT_EQ(Count(kBlack), kSize * kSize);
}

// The caller's state before the draw is not zero, so a restore can be told from a reset:
// the line width comes back; the program, array buffer and vertex array the drawing bound are
// unbound (0), while the caller's objects, its vertex array's contents, its target and its
// viewport are left as they were.
TEST_F(FaceDrawGLTest, DrawingRestoresTheStateItChanged) {
  const char* vertex = "#version 320 es\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fragment =
      "#version 320 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const GLuint callerProgram = CreateProgram(vertex, fragment);
  ASSERT_NE(callerProgram, 0u);
  GLuint callerBuffer = 0;
  GLuint callerArray = 0;
  glGenBuffers(1, &callerBuffer);
  glGenVertexArrays(1, &callerArray);
  glBindVertexArray(callerArray);
  // The buffer must be bound before glVertexAttribPointer, which stores the current array buffer
  // in the vertex array's attribute.
  glBindBuffer(GL_ARRAY_BUFFER, callerBuffer);
  glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  // Size 3, stride 12 and offset 4 differ from GL's initial attribute values, so a reset or
  // overwrite of the caller's attribute 0 would be noticed below.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, reinterpret_cast<const void*>(4));
  glEnableVertexAttribArray(0);
  glUseProgram(callerProgram);
  // 2 differs both from GL's default of 1 and from the 3 used for drawing, so a width that was
  // reset or left over would fail.
  glLineWidth(2.0f);
  glViewport(0, 0, kSize, kSize);

  // Positions are device coordinates: the line runs along row 50 from column 25 to 75, and the
  // point sits at column 50, row 75. The two pixels read at the end lie on these marks.
  DrawLines(m_texture, {{-0.5f, 0.0f}, {0.5f, 0.0f}}, {0.0f, 0.0f, 1.0f}, 3.0f);
  DrawPoints(m_texture, {{0.0f, 0.5f}}, {0.0f, 0.0f, 1.0f}, 4.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  GLfloat width = 0.0f;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 2.0f) << "the line width is restored";
  GLint value = -1;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  EXPECT_EQ(value, 0);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(value, static_cast<GLint>(m_framebuffer));
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], kSize);
  EXPECT_EQ(viewport[3], kSize);

  EXPECT_EQ(glIsProgram(callerProgram), GLboolean(GL_TRUE));
  EXPECT_EQ(glIsBuffer(callerBuffer), GLboolean(GL_TRUE));
  EXPECT_EQ(glIsVertexArray(callerArray), GLboolean(GL_TRUE));
  // Attribute queries read the vertex array that is bound, and the drawing left 0 bound.
  glBindVertexArray(callerArray);
  GLint enabled = 0, size = 0, stride = 0, buffer = 0;
  void* pointer = nullptr;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
  glGetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  EXPECT_EQ(enabled, GL_TRUE);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(stride, 12);
  EXPECT_EQ(buffer, static_cast<GLint>(callerBuffer));
  EXPECT_EQ(pointer, reinterpret_cast<void*>(4));
  glBindVertexArray(0);

  ReadBack();
  // Colours go to the shader as they are: blue (0, 0, 1) draws pure blue.
  EXPECT_EQ(At(50, 75), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(30, 50), (Rgba{0, 0, 255, 255}));

  // Puts GL's default width back, since the caller's value of 2 was restored by the drawing.
  glLineWidth(1.0f);
  glDeleteVertexArrays(1, &callerArray);
  glDeleteBuffers(1, &callerBuffer);
  glDeleteProgram(callerProgram);
}

TEST_F(FaceDrawGLTest, BadShaderSourceGivesZeroAndPrintsItsLog) {
  // The compile log goes to standard output. Each capture has to be ended by GetCapturedStdout
  // before the next one may start.
  testing::internal::CaptureStdout();
  const GLuint shader = CompileShader(GL_FRAGMENT_SHADER, "#version 320 es\nnot glsl at all\n");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shader, 0u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(printed.rfind("CompileShader\t", 0), 0u) << printed;
  EXPECT_GT(printed.size(), std::string("CompileShader\t0\n").size()) << "llvmpipe gives a log";
  EXPECT_EQ(printed.back(), '\n');

  testing::internal::CaptureStdout();
  // The vertex source is valid and the fragment source is not, so one bad stage must be enough to
  // give 0.
  const GLuint program =
      CreateProgram("#version 320 es\nvoid main() { gl_Position = vec4(0.0); }\n", "broken");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(program, 0u);
  EXPECT_EQ(CompileShader(GL_VERTEX_SHADER, nullptr), 0u);
  // Reads error flags until none is left, so that errors raised here do not reach a later
  // glGetError check.
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST_F(FaceDrawGLTest, GoodSourcesLinkIntoAProgram) {
  const char* vertex = "#version 320 es\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fragment =
      "#version 320 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const GLuint program = CreateProgram(vertex, fragment);
  ASSERT_NE(program, 0u);
  EXPECT_EQ(glIsProgram(program), GLboolean(GL_TRUE));
  GLint attached = -1;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
  EXPECT_EQ(attached, 2) << "flagged for deletion, freed with the program";
  glDeleteProgram(program);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
