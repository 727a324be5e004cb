/*
 * Checks the conversion drawing in two halves: the texture coordinates computed for a pair of
 * orientations, and what RunConversion does to textures and GL state. The coordinate tests need no
 * GL context and compare the results with tables written out by hand. The drawing tests run on the
 * GL fixture and hand RunConversion a program that failed to build, no program at all, and a
 * working one. Besides the return value they check the log, the output pixels and the bindings
 * left behind, since a conversion must not disturb the GL state of its caller.
 */
#include "render/gl/ConversionOps.h"

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "render/gl/FormatConversionPrograms.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/render/gl/ConversionTestSupport.h"

namespace {

using Lucernova::ConversionTexture;
using Lucernova::TexCoordRect;

// The orientation pairs and corner arrangements as the conversion contract lists them.
constexpr int kExpectedArrangement[8][8] = {
    {1, 2, 3, 4, 5, 8, 7, 6}, {2, 1, 4, 3, 8, 5, 6, 7}, {3, 4, 1, 2, 7, 6, 5, 8},
    {4, 3, 2, 1, 6, 7, 8, 5}, {5, 6, 7, 8, 1, 4, 3, 2}, {6, 5, 8, 7, 4, 1, 2, 3},
    {7, 8, 5, 6, 3, 2, 1, 4}, {8, 7, 6, 5, 2, 3, 4, 1},
};

// "x0y1" style corner names for V1..V4 of each arrangement.
const char* const kExpectedCorners[8][4] = {
    {"x0y1", "x1y1", "x0y0", "x1y0"}, {"x1y1", "x0y1", "x1y0", "x0y0"},
    {"x1y0", "x0y0", "x1y1", "x0y1"}, {"x0y0", "x1y0", "x0y1", "x1y1"},
    {"x1y0", "x1y1", "x0y0", "x0y1"}, {"x1y1", "x1y0", "x0y1", "x0y0"},
    {"x0y1", "x0y0", "x1y1", "x1y0"}, {"x0y0", "x0y1", "x1y0", "x1y1"},
};

// Turns one row of corner names into eight floats, x before y for each vertex. Arrangements count
// from 1, hence the subtraction. For arrangement 5 the first name is "x1y0", which gives r.x1 and
// then r.y0.
std::vector<float> ExpectedCoords(int arrangement, const TexCoordRect& r) {
  std::vector<float> coords;
  for (const char* corner : kExpectedCorners[arrangement - 1]) {
    const std::string c(corner);
    coords.push_back(c.substr(0, 2) == "x0" ? r.x0 : r.x1);
    coords.push_back(c.substr(2, 2) == "y0" ? r.y0 : r.y1);
  }
  return coords;
}

std::vector<float> Built(int from, int to, const TexCoordRect& rect) {
  const std::array<float, 8> coords = Lucernova::BuildOrientationTexCoords(from, to, rect);
  return std::vector<float>(coords.begin(), coords.end());
}

TEST(ConversionOpsTest, EveryOrientationPairGetsItsArrangementOfTheRectangle) {
  // Four different values, so a swapped corner or axis cannot go unnoticed. All are exact in
  // binary, which allows comparison with plain equality.
  const TexCoordRect rect{0.125f, 0.25f, 0.75f, 0.875f};
  for (int from = 1; from <= 8; ++from) {
    for (int to = 1; to <= 8; ++to) {
      SCOPED_TRACE(testing::Message() << from << " -> " << to);
      // For example, 6 to 1 reads row 5, column 0 and gives arrangement 6, whose corners are x1y1,
      // x1y0, x0y1, x0y0.
      const int arrangement = kExpectedArrangement[from - 1][to - 1];
      EXPECT_EQ(Lucernova::OrientationArrangement(from, to), arrangement);
      EXPECT_EQ(Built(from, to, rect), ExpectedCoords(arrangement, rect));
    }
  }
}

TEST(ConversionOpsTest, OrientationsOutsideOneToEightCountAsOne) {
  const TexCoordRect rect{0.0f, 0.0f, 0.5f, 1.0f};
  // Covers both neighbours of the valid range, a negative value and a distant one, each tried as
  // source and as target.
  for (int odd : {0, 9, -1, 100}) {
    for (int other = 1; other <= 8; ++other) {
      SCOPED_TRACE(testing::Message() << odd << " with " << other);
      EXPECT_EQ(Built(odd, other, rect), Built(1, other, rect));
      EXPECT_EQ(Built(other, odd, rect), Built(other, 1, rect));
    }
  }
}

// A program whose fragment text does not compile.
class BrokenProgram : public Lucernova::GLShaderBase {
 public:
  // Succeeds although the fragment text cannot compile, so a caller learns of the failure from
  // IsLinked and not from the result.
  int Init() override {
    return InitProgram("in vec2 a_position; void main() { gl_Position = vec4(a_position, 0, 1); }",
                       "", "this is not a shader", {});
  }
  void Draw() override { DrawQuad(); }
  void SetProgramKey() override { m_strProgramKey = "shader_Broken"; }
};

class ConversionDrawTest : public lvtest::GLTest {};

TEST_F(ConversionDrawTest, ProgramThatDidNotBuildDrawsNothingAndSaysSo) {
  BrokenProgram program;
  {
    // Ends with its block, before the second capture starts, so the build errors do not count
    // towards the single entry expected from RunConversion.
    lvtest::LogCapture quiet;  // the compile and link failures are expected
    ASSERT_EQ(program.Init(), 0) << "a compile failure is only logged";
  }
  ASSERT_TRUE(program.IsInitialized());
  ASSERT_FALSE(program.IsLinked());

  const std::vector<uint8_t> input = lvtest::PatternRgba(4, 4, 1);
  // A different seed from the input, so any drawing into the output would change its pixels.
  const std::vector<uint8_t> before = lvtest::PatternRgba(4, 4, 90);
  const GLuint in = lvtest::MakeRgbaTexture(4, 4, input);
  const GLuint out = lvtest::MakeRgbaTexture(4, 4, before);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  lvtest::LogCapture log;
  const int result = Lucernova::RunConversion(
      &program, "ConvertRGBAToRGBA", ConversionTexture{in, 4, 4, GL_TEXTURE_2D, GL_RGBA},
      ConversionTexture{out, 4, 4, GL_TEXTURE_2D, GL_RGBA}, 1, 1, TexCoordRect{}, nullptr, true);
  EXPECT_LT(result, 0);
  // One entry and no more: the conversion reports the failure once, under the name of the calling
  // operation and with the program's key.
  ASSERT_EQ(log.Entries().size(), 1u);
  const lvtest::LogEntry entry = log.Entries()[0];
  EXPECT_EQ(entry.tag, "LucernovaSDK");
  EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(entry.text.rfind("[ConvertRGBAToRGBA][", 0), 0u) << entry.text;
  EXPECT_NE(entry.text.find("shader_Broken"), std::string::npos) << entry.text;

  EXPECT_EQ(lvtest::ReadRgba(out, 4, 4), before) << "the output is untouched";
  // Starts at -1 so that a query that wrote nothing would not pass for binding 0.
  GLint frameBuffer = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frameBuffer);
  EXPECT_EQ(frameBuffer, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

TEST_F(ConversionDrawTest, WithoutAProgramNothingHappensAndNothingIsLogged) {
  lvtest::LogCapture log;
  // A null program gives -1 without a log line, unlike a program that exists but did not link.
  EXPECT_EQ(Lucernova::RunConversion(nullptr, "ConvertRGBAToRGBA", ConversionTexture{},
                                     ConversionTexture{}, 1, 1, TexCoordRect{}, nullptr, true),
            -1);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ConversionDrawTest, DrawLeavesNoAttributeArrayOrBufferBehind) {
  Lucernova::RGBA2RGBAUtils program;
  ASSERT_EQ(program.Init(), 0);
  ASSERT_TRUE(program.IsLinked());
  const std::vector<uint8_t> input = lvtest::PatternRgba(3, 2, 5);
  const GLuint in = lvtest::MakeRgbaTexture(3, 2, input);
  const GLuint out = lvtest::MakeRgbaTexture(3, 2, {});

  // Both values of the last argument must give the same pixels and clean up attributes and array
  // buffer alike; they differ in the frame buffer left bound.
  for (bool unbind : {true, false}) {
    SCOPED_TRACE(unbind ? "unbind" : "leave bound");
    ASSERT_EQ(Lucernova::RunConversion(
                  &program, "ConvertRGBAToRGBA", ConversionTexture{in, 3, 2},
                  ConversionTexture{out, 3, 2}, 1, 1, TexCoordRect{}, nullptr, unbind),
              0);
    // An array left enabled would be picked up by the caller's next draw, which may have no data
    // for it.
    for (GLuint location : {0u, 1u}) {
      GLint enabled = -1;
      glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
      EXPECT_EQ(enabled, GL_FALSE) << "attribute " << location;
    }
    GLint arrayBuffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    EXPECT_EQ(arrayBuffer, 0);
    GLint frameBuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frameBuffer);
    // When unbinding is declined, the program's own frame buffer stays bound, so the expected name
    // comes from the program.
    EXPECT_EQ(frameBuffer, unbind ? 0 : static_cast<GLint>(program.GetFrameBuffer()));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Clears the binding that the second pass leaves on purpose, before the texture is read back.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Orientation 1 to 1 with the default rectangle is a plain copy, so the bytes must match
    // exactly.
    EXPECT_EQ(lvtest::ReadRgba(out, 3, 2), input);
  }
  lvtest::DeleteTexture(in);
  lvtest::DeleteTexture(out);
}

}  // namespace
