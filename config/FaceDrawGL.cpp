/*
 * Converts landmarks and face boxes from pixels to device coordinates and draws them with
 * short-lived GL objects. The two texture functions work on a rotated copy of the features,
 * normalise each face's coordinates together with the image extents, and hand point lists to
 * DrawPoints or DrawLines. Both end in DrawList, which uploads, builds the program, draws and
 * cleans up. A GL context must be current on the calling thread throughout. Shader and program
 * failures travel up as 0, and DrawList then skips the draw but still releases its objects.
 */
#include "config/FaceDrawGL.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/GLInfoLog.h"

namespace LVCore {

namespace {

// DrawList passes stride 0, which tells GL that each vertex directly follows the last; padding in
// the struct would shift every point after the first.
static_assert(sizeof(GLPoint2f) == 2 * sizeof(float), "points are uploaded tightly packed");

// Positions arrive in device coordinates, so no matrix is applied. gl_PointSize matters for
// GL_POINTS only; lines take their width from glLineWidth.
constexpr const char* kMarkVertexShader =
    "#version 320 es\n"
    "precision mediump float;\n"
    "layout (location = 0) in vec2 position;\n"
    "uniform float pointSize;\n"
    "void main() {\n"
    "   gl_Position = vec4(position, 0.0, 1.0);\n"
    "   gl_PointSize = pointSize;\n"
    "}\n";

constexpr const char* kMarkFragmentShader =
    "#version 320 es\n"
    "precision mediump float;\n"
    "uniform vec3 color;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "   fragColor = vec4(color, 1.0);\n"
    "}\n";

constexpr GLColor3f kRed{255.0f, 0.0f, 0.0f};
constexpr GLColor3f kGreen{0.0f, 255.0f, 0.0f};
constexpr float kLandmarkSize = 10.0f;
constexpr float kBoxLineWidth = 3.0f;
constexpr float kVisibleThreshold = 0.5f;

// Min-max normalisation onto [-1, 1] in place; a set without spread maps to -1.
void NormalizeToDevice(std::vector<double>& values) {
  // minmax_element returns the end iterator for an empty list, which must not be dereferenced.
  if (values.empty()) return;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  // low and high point into the list that the loop overwrites, so minimum and range are copied out
  // first. For 0, 640 and 160 the result is -1, 1 and -0.5.
  const double minimum = *low;
  const double range = *high - minimum;
  for (double& v : values) v = range > 0.0 ? -1.0 + 2.0 * (v - minimum) / range : -1.0;
}

// The features re-expressed for an upright image; the caller's record is not touched.
Lucernova::FaceFeatures UprightCopy(const Lucernova::FaceFeatures& faces) {
  Lucernova::FaceFeatures upright;
  // A non-zero result counts as failure; the marks then come from the features as given.
  if (Lucernova::FaceFeatures::rotate(faces, upright, 1) != 0) upright = faces;
  return upright;
}

// Shared by points and lines. The caller's line width is put back, but the vertex array and array
// buffer bindings end at 0 and the texture stays bound, so a caller that depends on its own
// bindings must set them again.
void DrawList(GLenum mode, GLuint texture, const std::vector<GLPoint2f>& points, GLColor3f color,
              float size) {
  GLuint vertexArray = 0;
  GLuint buffer = 0;
  glGenVertexArrays(1, &vertexArray);
  // Bound before the attribute setup, because the vertex array records the attribute layout and
  // the buffer it reads from.
  glBindVertexArray(vertexArray);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(GLPoint2f)),
               points.empty() ? nullptr : points.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);

  glBindTexture(GL_TEXTURE_2D, texture);
  const GLuint program = CreateProgram(kMarkVertexShader, kMarkFragmentShader);

  GLfloat previousLineWidth = 1.0f;
  if (mode == GL_LINES) {
    // Line width is context state that outlives this call, so the old value is fetched for
    // restoring below.
    glGetFloatv(GL_LINE_WIDTH, &previousLineWidth);
    glLineWidth(size);
  }
  // Without a program there is nothing defined to draw: the target keeps its content.
  if (program != 0) {
    // glUniform calls act on the program in use, so this has to precede them.
    glUseProgram(program);
    glUniform1f(glGetUniformLocation(program, "pointSize"), size);
    glUniform3f(glGetUniformLocation(program, "color"), color.r, color.g, color.b);
    glDrawArrays(mode, 0, static_cast<GLsizei>(points.size()));
  }

  glBindVertexArray(0);
  glDisableVertexAttribArray(0);
  if (mode == GL_LINES) glLineWidth(previousLineWidth);
  // Not current any more, so the program is really deleted now.
  if (program != 0) glUseProgram(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // GL ignores a delete of 0, so a failed build needs no test here.
  glDeleteProgram(program);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vertexArray);
}

}  // namespace

void DrawLandmarksOnTexture(GLuint& texture, int width, int height,
                            const Lucernova::FaceFeatures& faces) {
  Lucernova::FaceFeatures upright = UprightCopy(faces);
  for (size_t i = 0; i < upright.getFaceCount(); ++i) {
    const Lucernova::IVector<Lucernova::IPoint_<float>>* landmarks = upright.getFaceLandmark2D(i);
    const Lucernova::IVector<float>* visibility = upright.getFaceLandmark2DVisable(i);
    const size_t count = landmarks != nullptr ? landmarks->size() : 0;

    // 0 and the image size join each set, so marks inside the image keep their place.
    std::vector<double> xs{0.0, static_cast<double>(width)};
    std::vector<double> ys{0.0, static_cast<double>(height)};
    xs.reserve(count + 2);
    ys.reserve(count + 2);
    for (size_t j = 0; j < count; ++j) {
      xs.push_back((*landmarks)[j].x);
      ys.push_back((*landmarks)[j].y);
    }
    // Each face is normalised by itself. A mark outside the image widens the range and moves the
    // others: with width 100 and a point at x 150, a point at x 50 lands at -0.33 instead of 0.
    NormalizeToDevice(xs);
    NormalizeToDevice(ys);

    std::vector<GLPoint2f> visible;
    std::vector<GLPoint2f> hidden;
    for (size_t j = 0; j < count; ++j) {
      // The first two entries are the image extents, so landmark j sits at j + 2.
      const GLPoint2f point{static_cast<float>(xs[j + 2]), static_cast<float>(ys[j + 2])};
      // A point past the end of a short visibility list counts as visible.
      const bool isVisible =
          visibility == nullptr || j >= visibility->size() || (*visibility)[j] >= kVisibleThreshold;
      (isVisible ? visible : hidden).push_back(point);
    }
    DrawPoints(texture, visible, kRed, kLandmarkSize);
    // Drawn second, so a hidden mark covers a visible one at the same place.
    DrawPoints(texture, hidden, kGreen, kLandmarkSize);
  }
}

void DrawFaceBoxesOnTexture(GLuint& texture, int width, int height,
                            const Lucernova::FaceFeatures& faces) {
  Lucernova::FaceFeatures upright = UprightCopy(faces);
  for (size_t i = 0; i < upright.getFaceCount(); ++i) {
    const Lucernova::Rect_<float> box = upright.getFaceBox(i);
    // The order is fixed: index 1 and 2 are read back below as the box edges, with the image
    // extents around them.
    std::vector<double> xs{0.0, box.x, static_cast<double>(box.x) + box.width,
                           static_cast<double>(width)};
    std::vector<double> ys{0.0, box.y, static_cast<double>(box.y) + box.height,
                           static_cast<double>(height)};
    NormalizeToDevice(xs);
    NormalizeToDevice(ys);
    const float left = static_cast<float>(xs[1]);
    const float right = static_cast<float>(xs[2]);
    // For a box of positive height, top is the smaller image row and so also the smaller device y.
    const float top = static_cast<float>(ys[1]);
    const float bottom = static_cast<float>(ys[2]);
    // Left, bottom, right and top edges.
    const std::vector<GLPoint2f> segments{{left, top},     {left, bottom},  {left, bottom},
                                          {right, bottom}, {right, bottom}, {right, top},
                                          {right, top},    {left, top}};
    // GL_LINES joins separate pairs, which is why each corner appears twice among the eight
    // points.
    DrawLines(texture, segments, kGreen, kBoxLineWidth);
  }
}

void DrawPoints(GLuint texture, const std::vector<GLPoint2f>& points, GLColor3f color, float size) {
  DrawList(GL_POINTS, texture, points, color, size);
}

void DrawLines(GLuint texture, const std::vector<GLPoint2f>& points, GLColor3f color, float width) {
  DrawList(GL_LINES, texture, points, color, width);
}

GLuint CreateProgram(const char* vertexSource, const char* fragmentSource) {
  const GLuint vertexShader = CompileShader(GL_VERTEX_SHADER, vertexSource);
  // Compiled even if the vertex shader failed, so one run prints the logs of both.
  const GLuint fragmentShader = CompileShader(GL_FRAGMENT_SHADER, fragmentSource);
  GLuint program = glCreateProgram();
  // A shader that failed is left out; the link then fails.
  if (vertexShader != 0) glAttachShader(program, vertexShader);
  if (fragmentShader != 0) glAttachShader(program, fragmentShader);
  glLinkProgram(program);
  // An attached shader is only marked here and goes away with the program; 0 is ignored.
  glDeleteShader(vertexShader);
  glDeleteShader(fragmentShader);
  // Starts as false so that a query that fails, for instance on program 0, also counts as not
  // linked.
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_FALSE) {
    // The link log is read and dropped: this drawer reports nothing of a failed link.
    ProgramInfoLog(program);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

GLuint CompileShader(GLenum type, const char* source) {
  if (source == nullptr) return 0;
  const GLuint shader = glCreateShader(type);
  if (shader == 0) return 0;
  // The null length array makes GL read up to the terminating zero, so source must be
  // null-terminated.
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_FALSE) {
    // Fetched before the shader is deleted, since the log belongs to it.
    const std::string log = ShaderInfoLog(shader);
    std::printf("%s\t%d\n", "CompileShader", __LINE__);
    if (!log.empty()) std::printf("%s\n", log.c_str());
    std::fflush(stdout);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace LVCore
