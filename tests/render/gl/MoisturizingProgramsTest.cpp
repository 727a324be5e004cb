// The three moisturizing programs on the surfaceless context: YUV frames are NV21 hardware
// buffers seen through external textures, results are read back from the buffers' planes
// or from 2D textures and compared with CPU references written from the formulas.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MoisturizingTestSupport.h"
#include "render/gl/GLTextureDesc.h"
#include "render/gl/GaussFilter.h"
#include "render/gl/RetouchMoisturizing.h"
#include "render/gl/YUVToGray.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::GaussFilter;
using Lucernova::GLShaderBase;
using Lucernova::RetouchMoisturizing;
using Lucernova::TextureHandle;
using Lucernova::YUVToGray;
using lvtest::GaussReference;
using lvtest::RetouchReference;
using lvtest::YuvFrame;

// Owns the programs and the two quad buffers of a test, so that tests work with plain references
// and clean up nothing themselves.
class MoisturizingProgramsTest : public lvtest::MoisturizingGLTest {
 protected:
  // Generating buffers needs a current context, so this follows the base SetUp.
  void SetUp() override {
    lvtest::MoisturizingGLTest::SetUp();
    glGenBuffers(2, m_nQuadBuffers);
  }
  void TearDown() override {
    // The context is made current first because deleting GL objects needs it. The programs and
    // buffers then go before the base class takes down its part.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    m_programs.clear();
    glDeleteBuffers(2, m_nQuadBuffers);
    lvtest::MoisturizingGLTest::TearDown();
  }

  template <typename Program>
  Program& Make(const std::string& resourcePath = "") {
    // The fixture keeps the program until TearDown. The vector holds pointers, so the returned
    // reference stays valid when later calls make the vector grow.
    auto program = std::make_unique<Program>();
    program->SetResourcePath(resourcePath);
    Program& ref = *program;
    m_programs.push_back(std::move(program));
    return ref;
  }

  // Positions of a width x height quad on attribute 0 and the whole texture on attribute 1,
  // as the programs' callers supply them.
  void BindQuad(int width, int height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Positions are in pixels, and y = height pairs with v = 1, so row 0 of the source lands in
    // row 0 of the target.
    const float positions[8] = {0, h, w, h, 0, 0, w, 0};
    const float coords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    const float* data[2] = {positions, coords};
    for (GLuint attribute = 0; attribute < 2; ++attribute) {
      glBindBuffer(GL_ARRAY_BUFFER, m_nQuadBuffers[attribute]);
      // Both arrays hold 8 floats, so the size of `positions` fits either one. The size of
      // `data[attribute]` would be that of a pointer.
      glBufferData(GL_ARRAY_BUFFER, sizeof(positions), data[attribute], GL_STATIC_DRAW);
      // The null pointer is offset 0 into the buffer bound at this moment. The attribute remembers
      // that buffer, so unbinding it after the loop does no harm.
      glVertexAttribPointer(attribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
      glEnableVertexAttribArray(attribute);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

  // One draw of `program` into `target`, its inputs bound by the caller's `bind`.
  template <typename Bind>
  void DrawInto(GLShaderBase& program, const TextureHandle& target, int width, int height,
                Bind bind) {
    // The target is bound before `bind` runs and the draw follows at once, so the input textures
    // are the last thing bound before it.
    BindQuad(width, height);
    program.bindFBOWithColor(target, 0);
    program.SetSize(width, height);
    bind();
    program.Draw();
    program.unbindFBOWithColor(0);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    // The inputs may leave a higher unit active, unit 3 for the retouch program. Going back to
    // unit 0 keeps later texture calls from changing that unit's binding.
    glActiveTexture(GL_TEXTURE0);
  }

 private:
  // Zeros are ignored by glDeleteBuffers, so TearDown also works when no buffers were generated.
  GLuint m_nQuadBuffers[2] = {};
  std::vector<std::unique_ptr<GLShaderBase>> m_programs;
};

// Two simple monotone curves for the retouch tests: a steep S and a lift.
std::vector<uint8_t> TestHardLight() {
  // Flat at 0 up to i = 64, then slope 2 until it clips: i = 100 gives 72, i = 191 gives 254, and
  // i = 192 gives 256, cut to 255. The clamp runs before the cast, which would otherwise wrap.
  std::vector<uint8_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(std::clamp(2 * (i - 64), 0, 255));
  return curve;
}
// A square root keeps both ends and raises what lies between: 0 stays 0, 64 becomes 128 and 255
// stays 255.
std::vector<uint8_t> TestBeauty() {
  std::vector<uint8_t> curve(256);
  for (int i = 0; i < 256; ++i)
    curve[i] = static_cast<uint8_t>(std::lround(255.0 * std::sqrt(i / 255.0)));
  return curve;
}

// ---- tests ----

TEST_F(MoisturizingProgramsTest, EachProgramBuildsFromItsBuiltInTextsUnderItsKey) {
  // Opened before the programs are built, so that it catches messages from all three builds.
  lvtest::LogCapture log;
  struct Case {
    GLShaderBase* program;
    const char* key;
  };
  // The key also names the binary file a program looks for, so changing one would cut it off from
  // files already saved.
  const Case cases[] = {{&Make<YUVToGray>(), "shader_YUVTOGRAY"},
                        {&Make<GaussFilter>(), "GaussFilter"},
                        {&Make<RetouchMoisturizing>(), "RetouchMoisturizing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_FALSE(c.program->IsInitialized());
    EXPECT_EQ(c.program->Init(), 0);
    EXPECT_TRUE(c.program->IsInitialized());
    EXPECT_TRUE(c.program->IsLinked());
    EXPECT_EQ(c.program->GetProgramKey(), c.key);
    EXPECT_EQ(c.program->GetShaderProgram().GetFragmentSource().rfind("#version 320 es\n", 0), 0u);
    EXPECT_EQ(c.program->Init(), 0) << "a second Init changes nothing";
  }
  EXPECT_FALSE(log.Contains("Fail")) << "no compile or link failure";
}

TEST_F(MoisturizingProgramsTest, GaussFilterSetsItsNineWeightsInInit) {
  GaussFilter& blur = Make<GaussFilter>();
  EXPECT_EQ(blur.m_fCoordOffsetX, 0.0f);
  EXPECT_EQ(blur.m_fCoordOffsetY, 0.0f);
  // The centre weight differs before and after Init, 0.18 against 0.1802. Another test uses this
  // to see that a failed Init left the weights alone.
  EXPECT_EQ(blur.m_fCurWeight, 0.18f);

  ASSERT_EQ(blur.Init(), 0);
  EXPECT_EQ(blur.m_fCurWeight, 0.1802f);
  // The list is symmetric about the centre tap. One side sums to 0.4099, so both sides and the
  // centre give 0.8198 + 0.1802 = 1, which is what keeps the overall brightness.
  const float neighbours[8] = {0.0498f, 0.0901f, 0.1199f, 0.1501f,
                               0.1501f, 0.1199f, 0.0901f, 0.0498f};
  double sum = blur.m_fCurWeight;
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(blur.m_fNeighborWeight[k], neighbours[k]) << k;
    sum += blur.m_fNeighborWeight[k];
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST_F(MoisturizingProgramsTest, GaussFilterLeavesAUniformGreyUnchanged) {
  GaussFilter& blur = Make<GaussFilter>();
  ASSERT_EQ(blur.Init(), 0);
  constexpr int kW = 40;
  constexpr int kH = 24;
  const std::vector<uint8_t> grey(4 * kW * kH, 117);
  const TextureHandle& source = Texture2D(GL_RGBA, kW, kH, grey.data());
  const TextureHandle& target = Texture2D(GL_RGBA, kW, kH, nullptr);
  // Offsets are in texture coordinates, so 1.5 texels are divided by the size along the blurred
  // axis: 1.5 / 40 = 0.0375 across. The other axis stays 0.
  const float offsets[2][2] = {{1.5f / kW, 0.0f}, {0.0f, 1.5f / kH}};
  for (const auto& offset : offsets) {
    blur.m_fCoordOffsetX = offset[0];
    blur.m_fCoordOffsetY = offset[1];
    DrawInto(blur, target, kW, kH, [&] { Lucernova::bindSource(source, 0); });
    const std::vector<uint8_t> out = Read2D(target);
    // With weights that sum to 1 a flat 117 must come back as 117; the tolerance of 1 leaves room
    // for rounding.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 117, 1) << i;
  }
}

// A pattern that varies along both axes, blurred along each axis in turn; the channels
// carry different patterns, and all four are filtered.
TEST_F(MoisturizingProgramsTest, GaussFilterBlursAlongItsOffsetLikeTheNineTapReference) {
  GaussFilter& blur = Make<GaussFilter>();
  ASSERT_EQ(blur.Init(), 0);
  constexpr int kW = 48;
  constexpr int kH = 20;
  std::vector<uint8_t> pixels(4 * kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &pixels[4 * (y * kW + x)];
      // Red is a checkerboard of 5 x 3 blocks, green changes at every pixel, blue has one edge
      // across x and alpha one across y. A blur along the wrong axis therefore changes at least
      // one channel visibly.
      p[0] = (x / 5 + y / 3) % 2 ? 230 : 20;
      p[1] = static_cast<uint8_t>((37 * x + 91 * y) % 256);
      p[2] = x < kW / 2 ? 0 : 255;
      p[3] = y < kH / 2 ? 255 : 60;
    }
  const TextureHandle& source = Texture2D(GL_RGBA, kW, kH, pixels.data());
  const TextureHandle& target = Texture2D(GL_RGBA, kW, kH, nullptr);

  for (const bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
    blur.m_fCoordOffsetX = horizontal ? 1.5f / kW : 0.0f;
    blur.m_fCoordOffsetY = horizontal ? 0.0f : 1.5f / kH;
    DrawInto(blur, target, kW, kH, [&] { Lucernova::bindSource(source, 0); });
    const std::vector<uint8_t> out = Read2D(target);
    float worst = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 4; ++c) {
          // Collects one channel of the row or column through the pixel, so the one-dimensional
          // reference serves both directions; the pixel's place in it is x or y.
          std::vector<float> line;
          if (horizontal) {
            for (int i = 0; i < kW; ++i) line.push_back(pixels[4 * (y * kW + i) + c]);
          } else {
            for (int i = 0; i < kH; ++i) line.push_back(pixels[4 * (i * kW + x) + c]);
          }
          const float expected = GaussReference(line, horizontal ? x : y);
          worst = std::max(worst, std::fabs(out[4 * (y * kW + x) + c] - expected));
        }
    // Only the largest deviation is kept and checked once per direction, instead of a failure for
    // each of the 3840 values.
    EXPECT_LE(worst, 1.5f);
  }
}

TEST_F(MoisturizingProgramsTest, YUVToGrayWritesTheLumaIntoTheRedChannel) {
  YUVToGray& gray = Make<YUVToGray>();
  ASSERT_EQ(gray.Init(), 0);
  constexpr int kW = 32;
  constexpr int kH = 16;
  // Luma runs from 40 to 40 + 155 + 45 = 240 and so doesn't wrap in a byte. The chroma planes vary
  // too, so chroma mixed into the result would show.
  YuvFrame& frame = Frame(
      kW, kH, [](int x, int y) { return static_cast<uint8_t>(40 + 5 * x + 3 * y); },
      [](int x, int) { return static_cast<uint8_t>(120 + x / 4); },
      [](int, int y) { return static_cast<uint8_t>(136 - y / 2); });
  const TextureHandle& target = Texture2D(GL_R8, kW, kH, nullptr);
  DrawInto(gray, target, kW, kH, [&] { Lucernova::bindSource(frame.record, 0); });
  // The target has one channel, but the read-back has four bytes per pixel; the luma is the first
  // of each four.
  const std::vector<uint8_t> out = Read2D(target);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_NEAR(out[4 * (y * kW + x)], frame.Y(x, y), 2) << x << "," << y;
}

TEST_F(MoisturizingProgramsTest, RetouchWithDegreeZeroReturnsTheInputLumaAndChroma) {
  RetouchMoisturizing& retouch = Make<RetouchMoisturizing>();
  ASSERT_EQ(retouch.Init(), 0);
  constexpr int kW = 32;
  constexpr int kH = 16;
  YuvFrame& input = Frame(
      kW, kH, [](int x, int y) { return static_cast<uint8_t>(30 + 6 * x + y); },
      [](int x, int) { return static_cast<uint8_t>(110 + x); },
      [](int, int y) { return static_cast<uint8_t>(140 - y); });
  // The output starts with luma 0 while the input has at least 30, so a draw that did nothing
  // can't pass.
  YuvFrame& output = UniformFrame(kW, kH, 0, 128, 128);
  const std::vector<uint8_t> hardLight = TestHardLight();
  const std::vector<uint8_t> beauty = TestBeauty();
  const TextureHandle& hardLightMap = Texture2D(GL_LUMINANCE, 256, 1, hardLight.data());
  const TextureHandle& beautyMap = Texture2D(GL_LUMINANCE, 256, 1, beauty.data());
  // The blur value 40 differs from most of the input luma, so a blur or curve that still had an
  // effect at degree 0 would move the result.
  const std::vector<uint8_t> blurValues(kW * kH, 40);
  const TextureHandle& blur = Texture2D(GL_R8, kW, kH, blurValues.data());

  retouch.SetDegree(0.0f);
  DrawInto(retouch, output.record, kW, kH, [&] {
    // The unit numbers are fixed by the program: frame on 0, hard-light curve on 1, beauty curve
    // on 2 and blurred luma on 3. Swapping the two curves would go unnoticed by GL.
    Lucernova::bindSource(input.record, 0);
    Lucernova::bindSource(hardLightMap, 1);
    Lucernova::bindSource(beautyMap, 2);
    Lucernova::bindSource(blur, 3);
  });
  // The drawn planes are fetched from the buffer before Y, Cr and Cb are compared.
  output.Download();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      ASSERT_NEAR(output.Y(x, y), input.Y(x, y), 2) << x << "," << y;
      ASSERT_NEAR(output.Cr(x, y), input.Cr(x, y), 2) << x << "," << y;
      ASSERT_NEAR(output.Cb(x, y), input.Cb(x, y), 2) << x << "," << y;
    }
}

// Columns of different luma against rows of different blur: every pixel takes another
// path through the two curves, at degrees 1 and 0.5.
TEST_F(MoisturizingProgramsTest, RetouchLiftsTheLumaThroughBothCurvesLikeTheReference) {
  RetouchMoisturizing& retouch = Make<RetouchMoisturizing>();
  ASSERT_EQ(retouch.Init(), 0);
  constexpr int kW = 32;
  constexpr int kH = 8;
  // Runs from 20 to 20 + 7 * 31 = 237, so no column wraps. The reference below uses the same
  // function as the input frame.
  const auto lumaOf = [](int x, int) { return static_cast<uint8_t>(20 + 7 * x); };
  YuvFrame& input = Frame(
      kW, kH, lumaOf, [](int, int) { return uint8_t{128}; }, [](int, int) { return uint8_t{128}; });
  YuvFrame& output = UniformFrame(kW, kH, 0, 128, 128);
  const std::vector<uint8_t> hardLight = TestHardLight();
  const std::vector<uint8_t> beauty = TestBeauty();
  const TextureHandle& hardLightMap = Texture2D(GL_LUMINANCE, 256, 1, hardLight.data());
  const TextureHandle& beautyMap = Texture2D(GL_LUMINANCE, 256, 1, beauty.data());
  std::vector<uint8_t> blurValues(kW * kH);
  // Each row has one blur value, from 10 to 10 + 34 * 7 = 248, so every pair of luma and blur
  // occurs once.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) blurValues[y * kW + x] = static_cast<uint8_t>(10 + 34 * y);
  const TextureHandle& blur = Texture2D(GL_R8, kW, kH, blurValues.data());

  // The degree is changed between draws without another Init, so it has to take effect at the next
  // draw.
  for (const float degree : {1.0f, 0.5f}) {
    SCOPED_TRACE(degree);
    retouch.SetDegree(degree);
    DrawInto(retouch, output.record, kW, kH, [&] {
      Lucernova::bindSource(input.record, 0);
      Lucernova::bindSource(hardLightMap, 1);
      Lucernova::bindSource(beautyMap, 2);
      Lucernova::bindSource(blur, 3);
    });
    output.Download();
    float worst = 0.0f;
    float largestChange = 0.0f;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float expected = RetouchReference(hardLight.data(), beauty.data(), lumaOf(x, y),
                                                blurValues[y * kW + x], degree);
        worst = std::max(worst, std::fabs(output.Y(x, y) - expected));
        // Measures how far the reference itself moves the luma. If it hardly did, a program that
        // only copied its input would pass the comparison above.
        largestChange = std::max(largestChange, std::fabs(expected - lumaOf(x, y)));
        ASSERT_NEAR(output.Cr(x, y), 128, 1);
        ASSERT_NEAR(output.Cb(x, y), 128, 1);
      }
    EXPECT_LE(worst, 2.5f);
    EXPECT_GT(largestChange, 20.0f) << "the case exercises the curves";
  }
}

// These programs have no compile-from-source fallback: a binary file that does not load
// fails Init, and the program draws nothing.
TEST_F(MoisturizingProgramsTest, ABinaryThatDoesNotLoadFailsInitAndDrawsNothing) {
  const std::string dir = ResourceDir();
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"GaussFilter.bin", std::vector<uint8_t>(64, 0x5a)},  // refused by the driver
      {"GaussFilter.bin", {1, 2}},                          // shorter than its format word
      {"GaussFilter.bin", {}},
  };
  constexpr int kW = 16;
  constexpr int kH = 16;
  const std::vector<uint8_t> grey(4 * kW * kH, 200);
  const TextureHandle& source = Texture2D(GL_RGBA, kW, kH, grey.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    // Each round overwrites the same file, and a new program reads it, because a second Init on
    // the old one would do nothing.
    WriteFile(dir + "binShaders64/" + c.file, c.bytes);
    GaussFilter& blur = Make<GaussFilter>(dir);
    lvtest::LogCapture log;
    EXPECT_LT(blur.Init(), 0);
    EXPECT_FALSE(blur.IsLinked());
    EXPECT_EQ(blur.m_fCurWeight, 0.18f) << "the weights are set only by a successful Init";
    EXPECT_TRUE(blur.GetShaderProgram().GetFragmentSource().empty()) << "not compiled";

    // The target starts with zeros in all four channels and the source is 200 throughout, so
    // anything drawn would raise the maximum above 0.
    const std::vector<uint8_t> black(4 * kW * kH, 0);
    const TextureHandle& target = Texture2D(GL_RGBA, kW, kH, black.data());
    blur.m_fCoordOffsetX = 1.5f / kW;
    DrawInto(blur, target, kW, kH, [&] { Lucernova::bindSource(source, 0); });
    const std::vector<uint8_t> out = Read2D(target);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0) << "nothing drawn";
  }
}

TEST_F(MoisturizingProgramsTest, EachProgramFailsOnItsOwnDamagedBinaryOnly) {
  const std::string dir = ResourceDir();
  // Only two of the three keys get a file. 32 bytes are longer than the format word, so these
  // files are refused for their contents and not for their length.
  WriteFile(dir + "binShaders64/shader_YUVTOGRAY.bin", std::vector<uint8_t>(32, 7));
  WriteFile(dir + "binShaders64/RetouchMoisturizing.bin", std::vector<uint8_t>(32, 7));
  lvtest::LogCapture log;
  EXPECT_LT(Make<YUVToGray>(dir).Init(), 0);
  EXPECT_LT(Make<RetouchMoisturizing>(dir).Init(), 0);
  // A missing file is no failure, unlike a damaged one: the program is then built from its texts.
  EXPECT_EQ(Make<GaussFilter>(dir).Init(), 0) << "no GaussFilter.bin: built from its texts";
}

TEST_F(MoisturizingProgramsTest, ASavedBinaryIsLoadedByTheNextProgramOfTheKey) {
  // OpenGL ES allows a driver to offer no binary formats, and then there is nothing to save or
  // load.
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  if (formats == 0) GTEST_SKIP() << "the driver offers no program binaries";
  const std::string dir = ResourceDir();
  // No file for the key exists in the directory yet, so this program is compiled and its texts are
  // kept. The loaded one is told apart by its empty text.
  GaussFilter& built = Make<GaussFilter>(dir);
  ASSERT_EQ(built.Init(), 0);
  ASSERT_FALSE(built.GetShaderProgram().GetFragmentSource().empty()) << "built from its texts";
  built.SaveBinary(dir);

  GaussFilter& loaded = Make<GaussFilter>(dir);
  ASSERT_EQ(loaded.Init(), 0);
  EXPECT_TRUE(loaded.IsLinked());
  EXPECT_TRUE(loaded.GetShaderProgram().GetFragmentSource().empty()) << "loaded, not compiled";
  // The weights are members of the object and not part of the file, so Init has to set them on the
  // loading path as well.
  EXPECT_EQ(loaded.m_fCurWeight, 0.1802f);

  // The loaded program blurs like the built one.
  constexpr int kW = 24;
  constexpr int kH = 8;
  std::vector<uint8_t> pixels(4 * kW * kH);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 53) % 251);
  const TextureHandle& source = Texture2D(GL_RGBA, kW, kH, pixels.data());
  const TextureHandle& first = Texture2D(GL_RGBA, kW, kH, nullptr);
  const TextureHandle& second = Texture2D(GL_RGBA, kW, kH, nullptr);
  // Both programs get the same source and offset; the vertical offset keeps its initial 0, so both
  // blur along x. Each draws into its own target.
  for (GaussFilter* blur : {&built, &loaded}) {
    blur->m_fCoordOffsetX = 1.5f / kW;
    DrawInto(*blur, blur == &built ? first : second, kW, kH,
             [&] { Lucernova::bindSource(source, 0); });
  }
  // The same shader on the same driver and input must give the same bytes, so no tolerance is
  // used.
  EXPECT_EQ(Read2D(first), Read2D(second));
}

}  // namespace
