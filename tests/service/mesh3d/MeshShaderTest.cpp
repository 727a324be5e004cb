// The 3D mesh programs on a flat quad that covers a float target, against CPU references of
// their blend modes, lighting, specular and Fresnel terms; the discard of transparent texels,
// dark lights, colour from the background, and a compile of every define list the renderer
// can ask for.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"

namespace {

using ServiceEngine::ShaderTable;

// At 16 pixels a side, a step of 17 levels per pixel runs from 0 to 15 * 17 = 255, so the grid
// images below reach both ends of a channel. Images of this size also map one texel to one target
// pixel on the full quad.
constexpr int kSize = 16;

// The CPU references compute in double, so the tolerances in the tests are left for the GPU's
// arithmetic and the half-float target.
struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Divides by the length, so a zero vector has no valid result; callers must pass a vector of
// non-zero length.
Vec3 Normalize(Vec3 a) { return a * (1.0 / std::sqrt(Dot(a, a))); }
double Sat(double v) { return std::min(1.0, std::max(0.0, v)); }

// Attribute and uniform names go through the shader table before they reach GL, so a lookup with
// the plain name could miss. Every location query in these tests uses this helper.
const char* Name(const char* full) { return ShaderTable::GetName("Mesh3D", full, false); }

// Returns 0 when a source is missing or the program does not build. The null checks use EXPECT
// because the fatal ASSERT macros need a function that returns void; the explicit return then
// keeps null away from the generator.
GLuint Compile(const std::string& defines, const char* vertex = "Mesh3DCommon_vertex",
               const char* fragment = "Mesh3DCommon_fragment") {
  const char* vs = ShaderTable::GetEmbeddedShader(vertex);
  const char* fs = ShaderTable::GetEmbeddedShader(fragment);
  EXPECT_NE(vs, nullptr);
  EXPECT_NE(fs, nullptr);
  if (vs == nullptr || fs == nullptr) return 0;
  return ServiceEngine::GLProgramDSP::GenerateFromShaderData(vs, fs, defines);
}

// A float target of kSize x kSize with a depth buffer.
class FloatTarget {
 public:
  // Leaves its framebuffer bound and the viewport set, so whatever is drawn next lands here. The
  // half-float format keeps values above 1, which lets the lighting tests compare sums without a
  // clamp. Depth starts at 1, the far end, so a first quad passes a depth test.
  FloatTarget() {
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, kSize, kSize, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenRenderbuffers(1, &m_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kSize, kSize);
    glGenFramebuffers(1, &m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, kSize, kSize);
    glClearColor(0, 0, 0, 0);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Binds framebuffer 0 before deleting, so no later draw refers to the deleted one. Pixels must
  // be read while the object still exists.
  ~FloatTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteRenderbuffers(1, &m_depth);
    glDeleteTextures(1, &m_texture);
  }
  // Rows come bottom first, as GL returns them. The quad's texture coordinates grow in the same
  // direction, so element (y * kSize + x) * 4 belongs to texel (x, y) of a kSize image.
  std::vector<float> Read() const {
    std::vector<float> pixels(kSize * kSize * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
  }

 private:
  GLuint m_texture = 0;
  GLuint m_depth = 0;
  GLuint m_fbo = 0;
};

// The whole-target quad at depth `z` with texture coordinates 0..1; the normal, tangent and
// binormal are the constants (0, 0, 1), (1, 0, 0), (0, 1, 0).
void DrawQuad(GLuint program, float z = 0.0f, const char* position = Name("a_position")) {
  const float positions[] = {-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z};
  const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
  glUseProgram(program);
  // Locations are looked up per program because the define list can change which attributes exist
  // and where they sit.
  const GLint p = glGetAttribLocation(program, position);
  const GLint t = glGetAttribLocation(program, Name("a_texCoord"));
  // A fatal failure here leaves DrawQuad only; the calling test carries on and reads whatever the
  // target held before.
  ASSERT_NE(p, -1);
  // With no array buffer bound, the attribute pointers are read as client memory. The local arrays
  // are enough because glDrawArrays consumes them before it returns.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(p);
  glVertexAttribPointer(p, 3, GL_FLOAT, GL_FALSE, 0, positions);
  if (t != -1) {
    glEnableVertexAttribArray(t);
    glVertexAttribPointer(t, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
  }
  const struct {
    const char* name;
    float v[3];
  } constants[] = {{"a_normal", {0, 0, 1}}, {"a_tangent", {1, 0, 0}}, {"a_binormal", {0, 1, 0}}};
  // These attributes have no array enabled, so GL feeds the current constant value to each vertex.
  // That value is context state and not part of the program, so it is set again for every draw. A
  // location of -1 means the program does not use the attribute.
  for (const auto& c : constants) {
    const GLint location = glGetAttribLocation(program, Name(c.name));
    if (location != -1) glVertexAttrib3f(location, c.v[0], c.v[1], c.v[2]);
  }
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  // An array left enabled would point at dead stack memory, and the next program might use the
  // same location for another attribute.
  glDisableVertexAttribArray(p);
  if (t != -1) glDisableVertexAttribArray(t);
}

// A sampler the program does not have yields location -1, which glUniform1i ignores, so callers
// may set textures that some define lists do not use. Unit 0 is made active again so that later
// plain glBindTexture calls do not disturb the other units.
void SetTexture(GLuint program, const char* sampler, int unit, GLuint texture,
                GLenum target = GL_TEXTURE_2D) {
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(target, texture);
  glUniform1i(glGetUniformLocation(program, Name(sampler)), unit);
  glActiveTexture(GL_TEXTURE0);
}

const float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Identity transforms, opacity 1, white model colour, the background of `background` at
// unit 0 and the texture `diffuse` at unit 1.
void SetCommon(GLuint program, GLuint background, GLuint diffuse, int useSource = -1) {
  // glUniform calls act on the current program, so it has to be bound first. It stays bound, which
  // is why tests can override single uniforms straight after this call.
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, Name("u_worldViewProjectionMatrix")), 1,
                     GL_FALSE, kIdentity4);
  glUniformMatrix4fv(glGetUniformLocation(program, Name("u_worldViewMatrix")), 1, GL_FALSE,
                     kIdentity4);
  glUniformMatrix3fv(glGetUniformLocation(program, Name("u_inverseTransposeWorldViewMatrix")), 1,
                     GL_FALSE, kIdentity3);
  glUniform1f(glGetUniformLocation(program, Name("u_fOpacity")), 1.0f);
  glUniform4f(glGetUniformLocation(program, Name("u_modelColor")), 1, 1, 1, 1);
  glUniform1i(glGetUniformLocation(program, Name("u_useSourceTexture")), useSource);
  // The value passed is the reciprocal of the size, 1/16 per axis, not the size itself.
  glUniform2f(glGetUniformLocation(program, Name("u_textureSize")), 1.0f / kSize, 1.0f / kSize);
  // Unit 0 still holds the target's own colour texture after FloatTarget is built; binding the
  // background there also avoids sampling the texture being drawn to.
  SetTexture(program, "u_sourceTexture", 0, background);
  SetTexture(program, "u_diffuseTexture", 1, diffuse);
}

// Pixel (x, y) centre in the quad's coordinates (z = 0).
Vec3 PixelPosition(int x, int y) {
  // Half a pixel is added to reach the centre: pixel 0 maps to 0.5 / 16 * 2 - 1 = -0.9375 and
  // pixel 15 to 0.9375. With identity transforms this is also the view-space position the lighting
  // references need.
  return {(x + 0.5) / kSize * 2.0 - 1.0, (y + 0.5) / kSize * 2.0 - 1.0, 0.0};
}

// The fixture owns the textures and programs made through its helpers and frees them after each
// test, so tests can pass handles around without deleting them.
class MeshShaderTest : public lvtest::GLTest {
 protected:
  // GL objects go before the base class is torn down. Deleting the program in use only marks it;
  // glUseProgram(0) then lets GL free it. A 0 stored after a failed build is ignored by
  // glDeleteProgram.
  void TearDown() override {
    for (GLuint texture : m_textures) glDeleteTextures(1, &texture);
    for (GLuint program : m_programs) glDeleteProgram(program);
    glUseProgram(0);
    lvtest::GLTest::TearDown();
  }
  GLuint Texture(const std::vector<uint8_t>& pixels, int width = kSize, int height = kSize) {
    m_textures.push_back(lvtest::MakeRgbaTexture(width, height, pixels));
    return m_textures.back();
  }
  // A 1 x 1 image gives the same colour at every texture coordinate, so a test using it does not
  // depend on how coordinates are computed.
  GLuint Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Texture({r, g, b, a}, 1, 1); }
  // Records the failure with its define list and returns 0, so a caller that needs the program
  // must still check the result.
  GLuint Program(const std::string& defines) {
    const GLuint program = Compile(defines);
    EXPECT_NE(program, 0u) << defines;
    m_programs.push_back(program);
    return program;
  }
  // The quad drawn by the program of `defines` over `background` with the mesh texture
  // `mesh`, read back from a fresh float target; empty when the program does not build.
  std::vector<float> DrawOver(const std::string& defines, GLuint background, GLuint mesh) {
    // Created first so that its framebuffer is bound for the draw. It lives until the return value
    // has been read.
    FloatTarget target;
    const GLuint program = Program(defines);
    if (program == 0) return {};
    SetCommon(program, background, mesh);
    DrawQuad(program);
    return target.Read();
  }
  std::vector<GLuint> m_textures;
  std::vector<GLuint> m_programs;
};

// Separable modes: a is the background, b the mesh colour.
struct SeparableMode {
  const char* define;
  // Works on one channel, with inputs and result in 0..1.
  std::function<double(double, double)> mix;
};

// The test for 0 avoids the division and gives black. Otherwise, with a = 0.8 and b = 0.5, the
// result is 1 - 0.2 / 0.5 = 0.6; the floor at 0 catches a small b.
double Burn(double a, double b) { return b == 0.0 ? b : std::max(1.0 - (1.0 - a) / b, 0.0); }
// At b = 1 the divisor would be 0, so white is returned directly. With a = 0.2 and b = 0.5 the
// result is 0.2 / 0.5 = 0.4.
double Dodge(double a, double b) { return b == 1.0 ? b : std::min(a / (1.0 - b), 1.0); }
// Each half of b is stretched to the full range first: b = 0.25 burns with 0.5 and b = 0.75 dodges
// with 0.5.
double Vivid(double a, double b) { return b < 0.5 ? Burn(a, 2 * b) : Dodge(a, 2 * (b - 0.5)); }
// The branch depends on the background a. Hard light below is this same function with its
// arguments swapped, so it branches on the mesh colour.
double Overlay(double a, double b) { return a < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b); }
// Squares a, and guards b = 1 as Dodge does: a = b = 0.5 gives 0.25 / 0.5 = 0.5. Hard glow reuses
// it with the arguments swapped.
double HardReflect(double a, double b) { return b == 1.0 ? b : std::min(a * a / (1.0 - b), 1.0); }

// Built once on first use and shared by reference. A new mode needs a row here, a change to the
// count of 23 asserted by the test, and an entry in the compile test's own list of modes.
const std::vector<SeparableMode>& SeparableModes() {
  static const std::vector<SeparableMode> modes = {
      {"BLEND_MODE_NORMAL", [](double, double b) { return b; }},
      {"BLEND_MODE_LIGHTEN", [](double a, double b) { return std::max(a, b); }},
      {"BLEND_MODE_DARKEN", [](double a, double b) { return std::min(a, b); }},
      {"BLEND_MODE_MULTIPLY", [](double a, double b) { return a * b; }},
      {"BLEND_MODE_AVERAGE", [](double a, double b) { return (a + b) / 2; }},
      {"BLEND_MODE_ADD", [](double a, double b) { return std::min(a + b, 1.0); }},
      {"BLEND_MODE_SUBTRACT", [](double a, double b) { return std::max(a + b - 1, 0.0); }},
      {"BLEND_MODE_DIFFERENCE", [](double a, double b) { return std::fabs(a - b); }},
      {"BLEND_MODE_NEGATION", [](double a, double b) { return 1 - std::fabs(1 - a - b); }},
      {"BLEND_MODE_EXCLUSION", [](double a, double b) { return a + b - 2 * a * b; }},
      {"BLEND_MODE_SCREEN", [](double a, double b) { return 1 - (1 - a) * (1 - b); }},
      {"BLEND_MODE_OVERLAY", Overlay},
      {"BLEND_MODE_SOFT_LIGHT",
       [](double a, double b) {
         // The two formulas meet at b = 0.5, where both reduce to a, so the branch causes no jump.
         return b < 0.5 ? 2 * a * b + a * a * (1 - 2 * b)
                        : std::sqrt(a) * (2 * b - 1) + 2 * a * (1 - b);
       }},
      {"BLEND_MODE_HARD_LIGHT", [](double a, double b) { return Overlay(b, a); }},
      {"BLEND_MODE_COLOR_DODGE", Dodge},
      {"BLEND_MODE_COLOR_BURN", Burn},
      {"BLEND_MODE_LINEAR_LIGHT",
       [](double a, double b) {
         // Both branches are a + 2b - 1; they differ in the end they clamp. Below 0.5 the sum can
         // only fall under 0, from 0.5 up it can only pass 1.
         return b < 0.5 ? std::max(a + 2 * b - 1, 0.0) : std::min(a + 2 * (b - 0.5), 1.0);
       }},
      {"BLEND_MODE_VIVID_LIGHT", Vivid},
      {"BLEND_MODE_PIN_LIGHT",
       [](double a, double b) {
         // For a = 0.6, b = 0.2 gives min(0.6, 0.4) = 0.4 and b = 0.9 gives max(0.6, 0.8) = 0.8.
         return b < 0.5 ? std::min(a, 2 * b) : std::max(a, 2 * (b - 0.5));
       }},
      {"BLEND_MODE_HARD_MIX", [](double a, double b) { return Vivid(a, b) < 0.5 ? 0.0 : 1.0; }},
      {"BLEND_MODE_HARD_REFLECT", HardReflect},
      {"BLEND_MODE_HARD_GLOW", [](double a, double b) { return HardReflect(b, a); }},
      {"BLEND_MODE_HARD_PHOENIX",
       [](double a, double b) { return std::min(a, b) - std::max(a, b) + 1; }},
  };
  return modes;
}

// Background and mesh colour per pixel: each channel runs over its own grid of (a, b), 0 and
// 1 included, so every mode meets both ends and both sides of 0.5.
uint8_t GridA(int x, int y, int c) {
  // Red runs along x and green along y, while GridB swaps the two, so red and green each meet all
  // 256 pairs of the 16 levels. Levels 7 * 17 = 119 and 8 * 17 = 136 lie on either side of one
  // half.
  return uint8_t(c == 0 ? x * 17 : c == 1 ? y * 17 : (x * 5 + y * 11) % 256);
}
uint8_t GridB(int x, int y, int c) {
  // Blue wraps here: at (15, 15) the sum is 195 + 105 + 128 = 428, which becomes 172. Its slopes
  // differ from GridA's, so blue is not tied to red and green.
  return uint8_t(c == 0 ? y * 17 : c == 1 ? x * 17 : (x * 13 + y * 7 + 128) % 256);
}

std::vector<uint8_t> GridImage(uint8_t (*grid)(int, int, int)) {
  // Alpha starts at 255 and the loops write three channels only, so the image is opaque and
  // blending is tested apart from transparency.
  std::vector<uint8_t> pixels(kSize * kSize * 4, 255);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (int c = 0; c < 3; ++c) pixels[(y * kSize + x) * 4 + c] = grid(x, y, c);
  return pixels;
}

TEST_F(MeshShaderTest, SeparableBlendModesFollowTheirFormulasPerChannel) {
  const auto& modes = SeparableModes();
  // Catches a row dropped from the table, which would otherwise just shorten the loop.
  ASSERT_EQ(modes.size(), 23u);
  const GLuint background = Texture(GridImage(GridA));
  const GLuint mesh = Texture(GridImage(GridB));
  for (const SeparableMode& mode : modes) {
    SCOPED_TRACE(mode.define);
    const std::vector<float> out = DrawOver(std::string("LV;") + mode.define, background, mesh);
    // DrawOver returns an empty vector when the build fails; stopping here keeps the indexing
    // below in range.
    ASSERT_EQ(out.size(), kSize * kSize * 4u);
    double worst = 0.0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        for (int c = 0; c < 3; ++c) {
          const double a = GridA(x, y, c) / 255.0;
          const double b = GridB(x, y, c) / 255.0;
          // Where a mode is steep or jumps (a division by 1 - b, the hard-mix threshold on a
          // tie) the reference spans its values for inputs within a quarter of a level.
          constexpr double kSlack = 0.25 / 255.0;
          // The reference becomes a range from the centre and four shifted corners. For hard mix
          // at a = 0.4, b = 0.6, Dodge(0.4, 0.2) is exactly on the 0.5 threshold, so the corners
          // give both 0 and 1 and either output is accepted.
          double low = mode.mix(a, b);
          double high = low;
          for (double da : {-kSlack, kSlack}) {
            for (double db : {-kSlack, kSlack}) {
              // The clamp keeps shifted inputs in 0..1; past 1 the divisor 1 - b would turn
              // negative and slip by the equality guards.
              const double v = mode.mix(std::clamp(a + da, 0.0, 1.0), std::clamp(b + db, 0.0, 1.0));
              low = std::min(low, v);
              high = std::max(high, v);
            }
          }
          const double got = out[(y * kSize + x) * 4 + c];
          // Zero anywhere inside the range, otherwise the distance to the nearer end.
          const double diff = got < low ? low - got : got > high ? got - high : 0.0;
          worst = std::max(worst, diff);
        }
        EXPECT_FLOAT_EQ(out[(y * kSize + x) * 4 + 3], 1.0f);
      }
    }
    // One check per mode on the worst of its 768 channel values, so a broken mode gives one
    // failure under its trace and not hundreds.
    EXPECT_LE(worst, 1.0 / 255.0);
  }
}

// The non-separable modes with the luminosity weights and the gamut clip.
std::array<double, 3> ClipColor(std::array<double, 3> c) {
  // The weights add up to 1 and both branches scale the channels about l, so clipping keeps the
  // luminosity. For (-0.1, 0.5, 0.5), l is 0.32; red moves to 0 and the others to about 0.457.
  const double l = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  // The divisors cannot be 0 here: callers ask for a luminosity between 0 and 1, so l - n is
  // positive when n < 0, and x - l is positive when x > 1.
  if (n < 0)
    for (double& v : c) v = l + (v - l) * l / (l - n);
  if (x > 1)
    for (double& v : c) v = l + (v - l) * (1 - l) / (x - l);
  return c;
}
double Lum(const std::array<double, 3>& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
std::array<double, 3> SetLum(std::array<double, 3> c, double l) {
  // Adding the same d to each channel shifts the luminosity by d, because the weights sum to 1.
  // The shift can push channels out of 0..1, hence the clip afterwards.
  const double d = l - Lum(c);
  for (double& v : c) v += d;
  return ClipColor(c);
}
double SatOf(const std::array<double, 3>& c) {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}
std::array<double, 3> SetSat(std::array<double, 3> c, double s) {
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  // Maps the smallest channel to 0, the largest to s and the middle one in proportion: (0.2, 0.4,
  // 0.6) with s = 0.8 becomes (0, 0.4, 0.8). A grey colour has no spread to scale and would divide
  // 0 by 0, so it becomes black.
  for (double& v : c) v = x > n ? (v - n) * s / (x - n) : 0.0;
  return c;
}

TEST_F(MeshShaderTest, NonSeparableBlendModesMixHueSaturationAndLuminosity) {
  using Color = std::array<double, 3>;
  // In each mix, a is the background and b the mesh colour, as in the separable table. These mixes
  // need the whole colour because each result channel depends on all three inputs.
  const struct {
    const char* define;
    std::function<Color(const Color&, const Color&)> mix;
  } modes[] = {
      {"BLEND_MODE_HUE",
       [](const Color& a, const Color& b) { return SetLum(SetSat(b, SatOf(a)), Lum(a)); }},
      {"BLEND_MODE_SATURATION",
       [](const Color& a, const Color& b) { return SetLum(SetSat(a, SatOf(b)), Lum(a)); }},
      {"BLEND_MODE_COLOR", [](const Color& a, const Color& b) { return SetLum(b, Lum(a)); }},
      {"BLEND_MODE_LUMINOSITY", [](const Color& a, const Color& b) { return SetLum(a, Lum(b)); }},
  };
  ASSERT_EQ(std::size(modes), 4u);
  const GLuint background = Texture(GridImage(GridA));
  const GLuint mesh = Texture(GridImage(GridB));
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.define);
    const std::vector<float> out = DrawOver(std::string("LV;") + mode.define, background, mesh);
    ASSERT_EQ(out.size(), kSize * kSize * 4u);
    double worst = 0.0;
    // Set once some channel differs from the plain mesh colour by more than 0.05, so a program
    // that ignores the define and outputs the mesh texture is reported explicitly.
    bool changed = false;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        Color a, b;
        for (int c = 0; c < 3; ++c) {
          a[c] = GridA(x, y, c) / 255.0;
          b[c] = GridB(x, y, c) / 255.0;
        }
        const Color expected = mode.mix(a, b);
        for (int c = 0; c < 3; ++c) {
          const double got = out[(y * kSize + x) * 4 + c];
          worst = std::max(worst, std::fabs(got - expected[c]));
          changed = changed || std::fabs(got - b[c]) > 0.05;
          EXPECT_GE(got, -1e-3);
          EXPECT_LE(got, 1.0 + 1e-3);
        }
      }
    }
    // Twice the tolerance of the separable modes, since here the reference is a single value and
    // not a range.
    EXPECT_LE(worst, 2.0 / 255.0);
    EXPECT_TRUE(changed);
  }
}

TEST_F(MeshShaderTest, WithoutABlendModeTheMeshColourIsKept) {
  // The background is a full grid and not black, so any leak of it into the result would show.
  const std::vector<float> out =
      DrawOver("LV", Texture(GridImage(GridA)), Texture(GridImage(GridB)));
  ASSERT_EQ(out.size(), kSize * kSize * 4u);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(out[(y * kSize + x) * 4 + c], GridB(x, y, c) / 255.0, 1e-3);
}

struct Light {
  // The way the light travels, not the way to the light; LightDir turns it round. It need not have
  // unit length.
  std::array<float, 3> direction;
  // Red, green and blue, then the intensity in the fourth element, which the references multiply
  // in separately.
  std::array<float, 4> color;
};

// One lighting case: its defines, uniforms and the CPU value of a pixel.
struct LightingCase {
  const char* name;
  std::string defines;
  // At most four entries take effect, because SetLighting fills four slots.
  std::vector<Light> lights;
  // Gives the unclamped colour, which may exceed 1 as the float target can.
  std::function<Vec3(Vec3 position, const std::vector<Light>& lights)> expected;
};

constexpr uint8_t kGrey = 64;  // the grey mesh texture
constexpr double kBase = kGrey / 255.0;
// In view space, off the axis on purpose: the view vector changes across the quad, so the
// view-dependent terms vary from pixel to pixel.
const Vec3 kCamera = {0.2, -0.1, 2.0};
const Vec3 kAmbient = {0.1, 0.05, 0.0};
const Vec3 kSpecularColor = {0.9, 0.8, 0.7};
// The Phong exponent is 15 times this, so 30. The Cook-Torrance case sends kRoughness through the
// same uniform.
constexpr double kDegree = 2.0;
constexpr double kRoughness = 0.5;
const Vec3 kFresnelColor = {0.6, 0.7, 0.8};
const Vec3 kF0 = {0.04, 0.05, 0.06};
// Must match the constant a_normal that DrawQuad sets; the identity normal matrix leaves it
// unchanged.
const Vec3 kNormal = {0, 0, 1};

Vec3 LightDir(const Light& l) {
  // A light with direction (0, 0, 1) gives (0, 0, -1), which is behind a surface facing +z.
  return Normalize(Vec3{-l.direction[0], -l.direction[1], -l.direction[2]});
}
Vec3 Rgb(const Light& l) { return {l.color[0], l.color[1], l.color[2]}; }
Vec3 Mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

double CookTorrance(Vec3 n, Vec3 l, Vec3 b, double m) {
  // The roughness is squared in a divisor below, so 0 has to leave before it.
  if (m <= 0) return 0;
  const Vec3 h = Normalize(b + l);
  const double t = std::max(Dot(n, l), 0.0);
  const double s = std::max(Dot(n, b), 0.0);
  // The floor keeps the division by e * e finite when the half vector lies in the surface.
  const double e = std::max(Dot(n, h), 1e-7);
  const double g = std::min(1.0, 2 * e / std::max(Dot(b, h), 0.0) * std::min(s, t));
  // The lobe narrows as m shrinks. With n, l and b all equal and m = 0.5, d is 1 / 0.25 / 4 = 1
  // and g is 1, so the result is 1 / 2 * 1 * 1 / 1, about 0.5.
  const double d = std::exp((e * e - 1) / (m * m * e * e)) / (m * m * e * e) / (4 * e * e);
  // The small constant avoids a division by 0 when the light or the viewer is at a grazing angle,
  // and the cap at 1 limits the large values that can follow.
  return std::min(1.0, 1 / (1 + s) * g * d / (s * t + 1e-7));
}

std::vector<LightingCase> LightingCases() {
  // Both lights shine towards -z and so reach the front of the quad. Their differing colours and
  // intensities expose a mixed-up channel or slot.
  const std::vector<Light> two = {{{0.3f, -0.2f, -1.0f}, {0.8f, 0.6f, 0.4f, 0.9f}},
                                  {{-0.5f, 0.4f, -0.6f}, {0.2f, 0.5f, 0.9f, 0.7f}}};
  const std::vector<Light> one = {{{0.2f, 0.1f, -1.0f}, {0.9f, 0.9f, 0.8f, 1.0f}}};
  return {
      {"Lambert", "LV;DIRECTIONAL_LIGHT_COUNT 4;LIGHT_EFFECT_TEXTURE", two,
       [](Vec3, const std::vector<Light>& lights) {
         // The position is not used, so this reference is the same for the whole quad; the test's
         // spread check leaves Lambert out for that reason.
         Vec3 am = kAmbient;
         for (const Light& l : lights)
           am = am + Rgb(l) * (std::max(0.0, Dot(kNormal, LightDir(l))) * l.color[3]);
         return am * kBase;
       }},
      {"HalfLambert", "LV;DIRECTIONAL_LIGHT_COUNT 4;LIGHT_EFFECT_TEXTURE;HALFLAMBER", two,
       [](Vec3 p, const std::vector<Light>& lights) {
         const Vec3 v = Normalize(kCamera - p);
         Vec3 am = kAmbient;
         for (const Light& l : lights) {
           // The normal is compared with the normalised difference of the light and view vectors,
           // not with the light direction alone as in Lambert.
           const double f = Sat(Dot(kNormal, Normalize(LightDir(l) - v))) * l.color[3] * 0.5;
           // The 0.23 is added once per light and is not scaled by colour or intensity: two lights
           // add 0.46 to every channel before the texture is multiplied in.
           am = am + Rgb(l) * f + Vec3{0.23, 0.23, 0.23};
         }
         return am * kBase;
       }},
      {"Phong", "LV;DIRECTIONAL_LIGHT_COUNT 4;SPECULAR", two,
       [](Vec3 p, const std::vector<Light>& lights) {
         const Vec3 v = Normalize(kCamera - p);
         Vec3 k = {0, 0, 0};
         for (const Light& l : lights) {
           const Vec3 ld = LightDir(l);
           const double u = Dot(kNormal, ld);
           // Reflects the light direction about the normal, 2(n.l)n - l, and compares it with the
           // view direction. The floor at 0 comes before the power, since an even exponent would
           // turn a negative cosine into a highlight.
           const double r = std::max(0.0, Dot(Normalize(kNormal * (2 * u) - ld), v));
           k = k + Mul(kSpecularColor, Rgb(l)) * (std::pow(r, 15 * kDegree) * l.color[3]);
         }
         // Without LIGHT_EFFECT_TEXTURE the mesh colour is not multiplied by the light or the
         // ambient term; the highlight is added on top of it.
         return Vec3{kBase, kBase, kBase} + k;
       }},
      {"CookTorrance", "LV;DIRECTIONAL_LIGHT_COUNT 4;SPECULAR;COOK_TORRANCE", two,
       [](Vec3 p, const std::vector<Light>& lights) {
         const Vec3 v = Normalize(kCamera - p);
         Vec3 k = {0, 0, 0};
         for (const Light& l : lights) {
           k = k + Mul(kSpecularColor, Rgb(l)) *
                       (CookTorrance(kNormal, LightDir(l), v, kRoughness) * l.color[3]);
         }
         return Vec3{kBase, kBase, kBase} + k;
       }},
      {"FresnelHighlight", "LV;DIRECTIONAL_LIGHT_COUNT 4;FRENSNEL_EFFECT", one,
       [](Vec3 p, const std::vector<Light>& lights) {
         const Vec3 v = Normalize(kCamera - p);
         Vec3 y = {0, 0, 0};
         for (const Light& l : lights) {
           const Vec3 ld = LightDir(l);
           const double x = Sat(Dot(Normalize(v + ld), v));
           // Schlick's approximation: the weight is 0 when the half vector meets the view
           // direction, leaving kF0. At x = 0.5 it is 0.03125, which lifts red from 0.04 to 0.07.
           const double s = std::pow(1 - x, 5);
           const Vec3 f = {kF0.x + (1 - kF0.x) * s, kF0.y + (1 - kF0.y) * s,
                           kF0.z + (1 - kF0.z) * s};
           // Stays above 0 for this case, as its light and the camera are both in front of the
           // surface. The light's colour and intensity do not enter this sum.
           const double d = 4 * std::max(Dot(kNormal, v), 0.0) * std::max(Dot(kNormal, ld), 0.0);
           y = y + Mul(f, kFresnelColor) * (1.0 / d);
         }
         return Vec3{kBase, kBase, kBase} + y;
       }},
  };
}

// Fills four slots whatever the number of lights, to match DIRECTIONAL_LIGHT_COUNT 4 in the define
// lists.
void SetLighting(GLuint program, const std::vector<Light>& lights, double degree) {
  glUseProgram(program);
  float directions[12];
  float colors[16] = {};
  for (int i = 0; i < 4; ++i) {
    // An absent slot gets zero colour and intensity but a direction of length 1, since a zero
    // vector cannot be normalised. The half-Lambert reference counts the given lights only, so it
    // matches only if empty slots contribute nothing, not even the 0.23.
    const bool present = i < static_cast<int>(lights.size());
    for (int k = 0; k < 3; ++k)
      directions[i * 3 + k] = present ? lights[i].direction[k] : (k == 2 ? 1.0f : 0.0f);
    for (int k = 0; k < 4 && present; ++k) colors[i * 4 + k] = lights[i].color[k];
  }
  glUniform3fv(glGetUniformLocation(program, Name("u_directionalLightDirection")), 4, directions);
  glUniform4fv(glGetUniformLocation(program, Name("u_directionalLightColor")), 4, colors);
  glUniform3f(glGetUniformLocation(program, Name("u_ambientColor")), kAmbient.x, kAmbient.y,
              kAmbient.z);
  glUniform3f(glGetUniformLocation(program, Name("u_cameraPosition")), kCamera.x, kCamera.y,
              kCamera.z);
  // Carries the Phong degree or the Cook-Torrance roughness, depending on the program; the caller
  // picks the value.
  glUniform1f(glGetUniformLocation(program, Name("u_specularDegree")), static_cast<float>(degree));
  glUniform3f(glGetUniformLocation(program, Name("u_specularColor")), kSpecularColor.x,
              kSpecularColor.y, kSpecularColor.z);
  glUniform3f(glGetUniformLocation(program, Name("u_fresnelEffectColor")), kFresnelColor.x,
              kFresnelColor.y, kFresnelColor.z);
  glUniform3f(glGetUniformLocation(program, Name("u_f0")), kF0.x, kF0.y, kF0.z);
}

TEST_F(MeshShaderTest, LightingSpecularAndFresnelTermsMatchTheirReferences) {
  const std::vector<LightingCase> cases = LightingCases();
  ASSERT_EQ(cases.size(), 5u);
  for (const LightingCase& c : cases) {
    SCOPED_TRACE(c.name);
    FloatTarget target;
    const GLuint program = Program(c.defines);
    ASSERT_NE(program, 0u);
    SetCommon(program, Solid(0, 0, 0, 255), Solid(kGrey, kGrey, kGrey, 255));
    // Taken from the define list, so the uniform carries the same constant the case's CPU
    // reference uses.
    const bool cook = c.defines.find("COOK_TORRANCE") != std::string::npos;
    SetLighting(program, c.lights, cook ? kRoughness : kDegree);
    DrawQuad(program);
    const std::vector<float> out = target.Read();
    double worst = 0.0;
    double spread = 0.0;
    // Red at this corner is compared with red at every other pixel to show that the reference
    // really varies, so a match is not just agreement on one constant colour.
    const Vec3 corner = c.expected(PixelPosition(0, 0), c.lights);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const Vec3 e = c.expected(PixelPosition(x, y), c.lights);
        const double want[3] = {e.x, e.y, e.z};
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::fabs(out[(y * kSize + x) * 4 + k] - want[k]));
        spread = std::max(spread, std::fabs(e.x - corner.x));
      }
    }
    EXPECT_LE(worst, 2.0 / 255.0);
    if (std::string(c.name) != "Lambert") {
      EXPECT_GT(spread, 0.0);
    }
  }
}

TEST_F(MeshShaderTest, AFlatNormalMapLightsAsTheVertexNormalDoes) {
  // The tangent frame is the view frame and the map holds the surface normal: the lights,
  // turned into tangent space, light the texture as without the map.
  const std::vector<Light> lights = LightingCases()[0].lights;
  // Frame 0 is drawn without the map and frame 1 with it; everything else is the same.
  std::vector<float> frames[2];
  for (int bumped = 0; bumped < 2; ++bumped) {
    SCOPED_TRACE(bumped);
    FloatTarget target;
    const GLuint program = Program(std::string("LV;DIRECTIONAL_LIGHT_COUNT 4;") +
                                   (bumped ? "BUMPED;" : "") + "LIGHT_EFFECT_TEXTURE");
    ASSERT_NE(program, 0u);
    SetCommon(program, Solid(0, 0, 0, 255), Solid(kGrey, kGrey, kGrey, 255));
    SetLighting(program, lights, kDegree);
    // Texel 128 decodes under the usual 2t - 1 to about 0.004 and 255 to 1, so the mapped normal
    // is a hair off (0, 0, 1); the two-level tolerance covers that.
    SetTexture(program, "u_normalmapTexture", 2, Solid(128, 128, 255, 255));
    DrawQuad(program);
    frames[bumped] = target.Read();
  }
  // Ties the unmapped frame to the CPU value, so two equally wrong frames cannot pass. Row 0 of
  // LightingCases has to stay the Lambert case, as its lights and reference are both taken by
  // index.
  const Vec3 expected = LightingCases()[0].expected(PixelPosition(0, 0), lights);
  ASSERT_NEAR(frames[0][0], expected.x, 2.0 / 255.0);
  for (size_t i = 0; i < frames[0].size(); ++i)
    ASSERT_NEAR(frames[1][i], frames[0][i], 2.0 / 255.0) << i;
}

TEST_F(MeshShaderTest, EachHalfLambertLightAddsAtLeast023) {
  // The first light is black, behind the surface and at half intensity, so its own term is 0 and
  // what remains is the constant. The intensities 0.5, 1 and 0.2 show that the constant does not
  // scale with them.
  const std::vector<Light> lights = {{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.5f}},  // from behind
                                     {{0.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
                                     {{1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.2f}}};
  FloatTarget target;
  const GLuint program = Program("LV;DIRECTIONAL_LIGHT_COUNT 4;LIGHT_EFFECT_TEXTURE;HALFLAMBER");
  ASSERT_NE(program, 0u);
  SetCommon(program, Solid(0, 0, 0, 255), Solid(255, 255, 255, 255));
  SetLighting(program, lights, 1.0);
  // Has to follow SetLighting, which writes kAmbient; with ambient 0 and a white texture, the
  // lights alone must reach 3 * 0.23 = 0.69.
  glUniform3f(glGetUniformLocation(program, Name("u_ambientColor")), 0, 0, 0);
  DrawQuad(program);
  const std::vector<float> out = target.Read();
  for (size_t i = 0; i < out.size(); i += 4)
    for (int c = 0; c < 3; ++c) ASSERT_GE(out[i + c], 3 * 0.23f - 1e-3f) << i / 4;
}

TEST_F(MeshShaderTest, ALightOfIntensityZeroAddsNothing) {
  // Lambert, Phong and the Fresnel highlight at once, with a bright light switched off by its
  // intensity: only the ambient term lights the texture.
  const std::vector<Light> dark = {{{0.1f, 0.1f, -1.0f}, {1.0f, 1.0f, 1.0f, 0.0f}}};
  // The variants swap in the other specular and diffuse paths, so each must drop a dark light,
  // including the 0.23 of half-Lambert.
  for (const char* extra : {"", ";COOK_TORRANCE", ";HALFLAMBER"}) {
    SCOPED_TRACE(extra);
    FloatTarget target;
    const GLuint program = Program(std::string("LV;DIRECTIONAL_LIGHT_COUNT 4;SPECULAR;"
                                               "LIGHT_EFFECT_TEXTURE;FRENSNEL_EFFECT") +
                                   extra);
    ASSERT_NE(program, 0u);
    SetCommon(program, Solid(0, 0, 0, 255), Solid(200, 100, 50, 255));
    SetLighting(program, dark, kDegree);
    DrawQuad(program);
    const std::vector<float> out = target.Read();
    const double base[3] = {200 / 255.0, 100 / 255.0, 50 / 255.0};
    const double ambient[3] = {kAmbient.x, kAmbient.y, kAmbient.z};
    // Red, for example, must be 0.1 * 200 / 255, about 0.078, and blue 0 because the ambient blue
    // is 0.
    for (size_t i = 0; i < out.size(); i += 4)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[i + c], ambient[c] * base[c], 1e-3) << i / 4;
  }
}

TEST_F(MeshShaderTest, AFresnelHighlightFromBehindTheSurfaceAddsNothing) {
  // The highlight divides by the cosine towards the light, which is 0 or below for a light
  // behind the surface: such a light adds nothing rather than an infinite colour.
  const std::vector<Light> behind = {{{0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
                                     {{1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}}};
  FloatTarget target;
  const GLuint program = Program("LV;DIRECTIONAL_LIGHT_COUNT 4;FRENSNEL_EFFECT");
  ASSERT_NE(program, 0u);
  SetCommon(program, Solid(0, 0, 0, 255), Solid(kGrey, kGrey, kGrey, 255));
  SetLighting(program, behind, kDegree);
  DrawQuad(program);
  const std::vector<float> out = target.Read();
  // Each channel is asserted directly, and ASSERT_NEAR also fails on an infinite or NaN value.
  for (size_t i = 0; i < out.size(); i += 4)
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[i + c], kBase, 1e-3) << i / 4;
}

TEST_F(MeshShaderTest, FresnelMixPullsTheReflectionTowardsItsColour) {
  // A one-texel reflection image, so the sphere-map coordinate does not matter.
  FloatTarget target;
  const GLuint program = Program("LV;REFLECT;FRENSNEL");
  ASSERT_NE(program, 0u);
  SetCommon(program, Solid(0, 0, 0, 255), Solid(64, 64, 64, 255));
  // REFLECT without the cube-map define, so a 2D image is bound. It is pure green, which keeps its
  // share apart from the red and blue of the Fresnel colour.
  SetTexture(program, "u_newReflactionTexture", 3, Solid(0, 255, 0, 255));
  const double tric = 0.3;
  const double factor = 0.75;
  const Vec3 color = {1.0, 0.0, 0.5};
  glUseProgram(program);
  glUniform1f(glGetUniformLocation(program, Name("u_reflectionFactor")), factor);
  glUniform1f(glGetUniformLocation(program, Name("u_fresnelTric")), tric);
  glUniform3f(glGetUniformLocation(program, Name("u_fresnelColor")), color.x, color.y, color.z);
  glUniform3f(glGetUniformLocation(program, Name("u_cameraPosition")), kCamera.x, kCamera.y,
              kCamera.z);
  DrawQuad(program);
  const std::vector<float> out = target.Read();
  double worst = 0.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const Vec3 v = Normalize(kCamera - PixelPosition(x, y));
      // The weight grows as the view lines up with the normal: 0.3 when they are perpendicular, 1
      // when they coincide.
      const double j = tric + (1 - tric) * std::pow(Sat(Dot(v, kNormal)), 5);
      const Vec3 q = Vec3{0, 1, 0} * (1 - j) + color * j;
      // Two mixes in a row: first green towards the Fresnel colour by j, then the grey mesh
      // towards that by 0.75. At j = 1, red is 0.25 * 64 / 255 + 0.75, about 0.81.
      const Vec3 e = Vec3{64 / 255.0, 64 / 255.0, 64 / 255.0} * (1 - factor) + q * factor;
      const double want[3] = {e.x, e.y, e.z};
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::fabs(out[(y * kSize + x) * 4 + c] - want[c]));
    }
  }
  EXPECT_LE(worst, 2.0 / 255.0);
}

TEST_F(MeshShaderTest, TransparentTexelsWriteNeitherColourNorDepth) {
  // Left half of the mesh texture transparent. A second, farther quad shows only where the
  // first wrote no depth.
  std::vector<uint8_t> texels(kSize * kSize * 4, 200);
  // Clears alpha in columns 0 to 7 and leaves their colour at 200, so a texel drawn by mistake
  // would show in the colour.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize / 2; ++x) texels[(y * kSize + x) * 4 + 3] = 0;
  FloatTarget target;
  // A clear colour unlike either quad makes untouched pixels recognisable. Depth needs no second
  // clear because FloatTarget has already set it to 1.
  glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Under the default less-than test, the first quad stores depth 0.5 and the second arrives at
  // 0.75: it fails against 0.5 on the right and passes against the cleared 1 on the left.
  glEnable(GL_DEPTH_TEST);
  const GLuint program = Program("LV");
  ASSERT_NE(program, 0u);
  SetCommon(program, Solid(0, 0, 0, 255), Texture(texels));
  DrawQuad(program, 0.0f);
  // Read before the second draw, which covers the left half and would hide the evidence that the
  // first quad wrote no colour there.
  const std::vector<float> first = target.Read();
  SetCommon(program, Solid(0, 0, 0, 255), Solid(0, 255, 0, 255));
  DrawQuad(program, 0.5f);
  glDisable(GL_DEPTH_TEST);
  const std::vector<float> second = target.Read();
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float* a = &first[(y * kSize + x) * 4];
      const float* b = &second[(y * kSize + x) * 4];
      if (x < kSize / 2) {
        EXPECT_NEAR(a[0], 0.1f, 1e-3);
        EXPECT_NEAR(a[3], 0.4f, 1e-3);
        EXPECT_NEAR(b[1], 1.0f, 1e-3) << x << "," << y;  // no depth was written
      } else {
        EXPECT_NEAR(a[0], 200 / 255.0f, 1e-3);
        EXPECT_NEAR(b[0], 200 / 255.0f, 1e-3) << x << "," << y;  // the nearer quad stays
      }
    }
  }
}

TEST_F(MeshShaderTest, UseSourceTextureColoursTheMeshFromTheBackground) {
  const GLuint background = Texture(GridImage(GridA));
  for (const char* mode : {"", ";BLEND_MODE_MULTIPLY"}) {
    SCOPED_TRACE(mode);
    FloatTarget target;
    const GLuint program = Program(std::string("LV") + mode);
    ASSERT_NE(program, 0u);
    // The red mesh texture must not appear: with the last argument at 1, the background stands in
    // for the mesh colour.
    SetCommon(program, background, Solid(255, 0, 0, 255), 1);
    DrawQuad(program);
    const std::vector<float> out = target.Read();
    const bool multiply = *mode != '\0';
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        for (int c = 0; c < 3; ++c) {
          const double a = GridA(x, y, c) / 255.0;
          // With multiply, the background is both inputs of the blend, so 0.4 becomes 0.16;
          // without a mode it passes through unchanged.
          ASSERT_NEAR(out[(y * kSize + x) * 4 + c], multiply ? a * a : a, 1.0 / 255.0);
        }
      }
    }
  }
}

TEST_F(MeshShaderTest, OpacityAndModelColourScaleTheOutput) {
  FloatTarget target;
  const GLuint program = Program("LV");
  ASSERT_NE(program, 0u);
  SetCommon(program, Solid(0, 0, 0, 255), Solid(255, 128, 64, 200));
  // These overrides must come after SetCommon, which sets opacity to 1 and the model colour to
  // white.
  glUniform1f(glGetUniformLocation(program, Name("u_fOpacity")), 0.5f);
  glUniform4f(glGetUniformLocation(program, Name("u_modelColor")), 0.5f, 1.0f, 1.0f, 1.0f);
  DrawQuad(program);
  const std::vector<float> out = target.Read();
  // Red is halved by the model colour alone; opacity leaves the colour as it is and scales alpha,
  // 0.5 * 200 / 255 or about 0.392. One pixel is enough because every input is uniform.
  EXPECT_NEAR(out[0], 0.5, 1e-3);
  EXPECT_NEAR(out[1], 128 / 255.0, 1e-3);
  EXPECT_NEAR(out[3], 0.5 * 200 / 255.0, 1e-3);
}

TEST_F(MeshShaderTest, TheOccluderProgramDrawsItsFlatColour) {
  FloatTarget target;
  // Compiled directly because the fixture's Program always uses the common mesh shaders; the
  // handle is then added to the fixture's list so that TearDown deletes it.
  const GLuint program = Compile("", "Mesh3DHead_vertex", "Mesh3DHead_fragment");
  ASSERT_NE(program, 0u);
  m_programs.push_back(program);
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, Name("u_mvpMatrix")), 1, GL_FALSE, kIdentity4);
  glUniform4f(glGetUniformLocation(program, Name("u_color")), 1.0f, 0.0f, 1.0f, 1.0f);
  DrawQuad(program);
  const std::vector<float> out = target.Read();
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_FLOAT_EQ(out[i], 1.0f);
    ASSERT_FLOAT_EQ(out[i + 1], 0.0f);
    ASSERT_FLOAT_EQ(out[i + 2], 1.0f);
  }
}

// Every define list the renderer can build: the switches in the renderer's order, the blend
// modes on a plain and on a fully lit list.
TEST_F(MeshShaderTest, EveryDefineListTheRendererAsksForCompiles) {
  std::vector<std::string> lists;
  // The 23 separable and 4 non-separable modes. The list is kept apart from the reference tables,
  // so a mode added there has to be added here too.
  const char* modes[] = {
      "BLEND_MODE_NORMAL",     "BLEND_MODE_LIGHTEN",      "BLEND_MODE_DARKEN",
      "BLEND_MODE_MULTIPLY",   "BLEND_MODE_AVERAGE",      "BLEND_MODE_ADD",
      "BLEND_MODE_SUBTRACT",   "BLEND_MODE_DIFFERENCE",   "BLEND_MODE_NEGATION",
      "BLEND_MODE_EXCLUSION",  "BLEND_MODE_SCREEN",       "BLEND_MODE_OVERLAY",
      "BLEND_MODE_SOFT_LIGHT", "BLEND_MODE_HARD_LIGHT",   "BLEND_MODE_COLOR_DODGE",
      "BLEND_MODE_COLOR_BURN", "BLEND_MODE_LINEAR_LIGHT", "BLEND_MODE_VIVID_LIGHT",
      "BLEND_MODE_PIN_LIGHT",  "BLEND_MODE_HARD_MIX",     "BLEND_MODE_HARD_REFLECT",
      "BLEND_MODE_HARD_GLOW",  "BLEND_MODE_HARD_PHOENIX", "BLEND_MODE_HUE",
      "BLEND_MODE_SATURATION", "BLEND_MODE_COLOR",        "BLEND_MODE_LUMINOSITY"};
  // Ten switches give 1024 combinations, of which 360 survive the filter below: 5 for the lighting
  // group, 3 for reflection, 3 for bits 8 and 9, and 8 for the three free bits.
  for (int bits = 0; bits < (1 << 10); ++bits) {
    const auto on = [bits](int bit) { return (bits >> bit) & 1; };
    const bool lighting = on(1);
    const bool reflecting = on(4);
    // Bumping and specular need lighting; the cube map and add mode follow reflection; the
    // fetch define is never sent with the face-reconstructor one.
    if ((!lighting && (on(2) || on(3))) || (!reflecting && on(5)) || (on(8) && on(9))) continue;
    // Each combination is tried without and with the remaining defines. Only the second round
    // holds REFLECT_MODE_ADD, and then only if reflection is on.
    for (int rest = 0; rest < 2; ++rest) {
      std::string l = "LV";
      if (on(0)) l += ";SKINNING";
      if (lighting) l += ";DIRECTIONAL_LIGHT_COUNT 4";
      if (on(2)) l += ";BUMPED";
      if (reflecting) l += rest ? ";REFLECT;REFLECT_MODE_ADD" : ";REFLECT";
      if (on(5)) l += ";REFLECT_CUBE_MAP";
      if (on(3)) l += ";SPECULAR";
      if (rest) l += ";COOK_TORRANCE;LIGHT_EFFECT_TEXTURE;FRENSNEL;FRENSNEL_EFFECT";
      if (on(6)) l += ";MATCAP";
      // The exclusive or flips the meaning of bit 7 in the second round; as the bit takes both
      // values, each round still compiles with and without this define.
      if (rest ^ on(7)) l += ";HALFLAMBER";
      if (on(8)) l += ";DFACERECONSTRUCTOR";
      if (on(9)) l += ";LV_USE_GL_EXT_shader_framebuffer_fetch";
      lists.push_back(l);
    }
  }
  // Each mode gets two lists, which adds 54 to the 720 above for 774 in all.
  for (const char* mode : modes) {
    lists.push_back(std::string("LV;") + mode);
    lists.push_back(std::string("LV;SKINNING;DIRECTIONAL_LIGHT_COUNT 4;BUMPED;REFLECT;"
                                "REFLECT_CUBE_MAP;SPECULAR;COOK_TORRANCE;LIGHT_EFFECT_TEXTURE;") +
                    mode +
                    ";FRENSNEL;FRENSNEL_EFFECT;MATCAP;HALFLAMBER;"
                    "LV_USE_GL_EXT_shader_framebuffer_fetch");
  }
  // Guards the filter: a condition that rejects too much would otherwise let the test pass on a
  // handful of lists.
  ASSERT_GT(lists.size(), 300u);
  int failures = 0;
  for (const std::string& defines : lists) {
    const GLuint program = Compile(defines);
    if (program == 0) {
      ADD_FAILURE() << defines;
      // Stops at the sixth failure, since one broken shader source would otherwise print hundreds
      // of define lists.
      if (++failures > 5) break;
    }
    // Deleted at once and kept out of the fixture's list, so hundreds of programs do not pile up
    // until TearDown.
    glDeleteProgram(program);
  }
}

}  // namespace
