// The copy filter on the shared surfaceless context: texture slots, draw preconditions, the
// BASE program with and without Catmull-Rom against CPU references, the projection, the
// rectangle draws from client memory and vertex buffers, and the filter's own target.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "service/core/ServiceContext.h"
#include "service/filter/GLBaseFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexBufferObject.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using ServiceEngine::GLBaseFilter;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLProgram;
using ServiceEngine::GLTexture;
using ServiceEngine::GLVertexBufferObject;

using Pixels = std::vector<uint8_t>;

// Exercises the copy filter from slot binding to finished pixels, mostly by drawing into a target
// the test binds and comparing bytes. The fixture supplies the service context, MakeFilter
// initialises a filter against it, and DrawInto binds the target, sets the external flag, runs the
// draw and unbinds. FirstMismatch turns an exact comparison into a readable message, while
// CatmullRomReference computes on the CPU what the bicubic program should give between texels.
// Refused draws are recognised by a captured log message together with a target that keeps its
// clear colour. Filters hold a plain pointer to the context, so the context has to outlive their
// use of it.
Pixels RandomPixels(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Pixels pixels(static_cast<size_t>(width) * height * 4);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(byte(rng));
  return pixels;
}

// Every pixel (r, g, b, a) as given; rows bottom first, as GL addresses them.
Pixels SolidPixels(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Pixels pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = a;
  }
  return pixels;
}

Pixels ReadFbo(GLFrameBufferObject& fbo) {
  Pixels pixels(static_cast<size_t>(fbo.m_nWidth) * fbo.m_nHeight * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.m_nFrameBufferId);
  // A row of RGBA bytes is a multiple of four long, so the default pack alignment adds no padding
  // and the vector's size fits exactly.
  glReadPixels(0, 0, fbo.m_nWidth, fbo.m_nHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

// Empty when equal; otherwise where the first byte differs, for a readable failure.
std::string FirstMismatch(const Pixels& actual, const Pixels& expected) {
  if (actual.size() != expected.size()) {
    return "size " + std::to_string(actual.size()) + " vs " + std::to_string(expected.size());
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      // Byte 13, for example, is reported as pixel 3, channel 1. The pixel number counts along the
      // rows, so dividing it by the width gives the row.
      return "pixel " + std::to_string(i / 4) + " channel " + std::to_string(i % 4) + ": " +
             std::to_string(actual[i]) + " vs " + std::to_string(expected[i]);
    }
  }
  return "";
}

// Leaves frame buffer 0 bound, so a test that draws without DrawInto has to bind its target after
// this call. The ASSERT ends just this helper, not the test that called it.
void ClearFbo(GLFrameBufferObject& fbo, float r, float g, float b, float a) {
  ASSERT_TRUE(fbo.Bind());
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Catmull-Rom weights of one axis at fraction f of the texel interval, taps -1, 0, 1, 2.
void CatmullRomWeights(double f, double w[4]) {
  // The four weights add up to 1 at every fraction. At f = 0 they are 0, 1, 0, 0, which returns
  // the texel itself; at f = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625. The negative outer
  // weights are why a result can leave the range of its inputs.
  w[0] = f * (-0.5 + f * (1.0 - 0.5 * f));
  w[1] = 1.0 + f * f * (-2.5 + 1.5 * f);
  w[2] = f * (0.5 + f * (2.0 - 1.5 * f));
  w[3] = f * f * (-0.5 + 0.5 * f);
}

// The sixteen-tap Catmull-Rom filter of the source at texture coordinate (u, v), texels
// clamped to the edge: the reference of the nine-tap shader on a grid of the source size.
void CatmullRomReference(const Pixels& src, int width, int height, double u, double v,
                         double out[4]) {
  // Texel centres lie at half-integers, so taking off 0.5 makes whole numbers fall on texels. With
  // a width of 32, u = 3.8 / 32 gives cx = 3.3: texel 3 and a fraction of 0.3.
  const double cx = u * width - 0.5;
  const double cy = v * height - 0.5;
  // floor keeps the fraction in [0, 1) left of the first centre as well: cx = -0.2 gives texel -1
  // and fraction 0.8, where a plain cast would give texel 0 and fraction -0.2.
  const int ix = static_cast<int>(std::floor(cx));
  const int iy = static_cast<int>(std::floor(cy));
  double wx[4];
  double wy[4];
  CatmullRomWeights(cx - ix, wx);
  CatmullRomWeights(cy - iy, wy);
  for (int c = 0; c < 4; ++c) out[c] = 0.0;
  for (int j = 0; j < 4; ++j) {
    // The taps run from one texel before the base to two after it. For iy = 31 and a height of 32
    // the rows 30, 31, 32, 33 become 30, 31, 31, 31, so the edge row collects the weight of those
    // outside.
    const int y = std::clamp(iy - 1 + j, 0, height - 1);
    for (int i = 0; i < 4; ++i) {
      const int x = std::clamp(ix - 1 + i, 0, width - 1);
      const uint8_t* texel = &src[(static_cast<size_t>(y) * width + x) * 4];
      // The sum stays in byte units and is not clamped; it can fall below 0 or rise above 255, and
      // the caller deals with that.
      for (int c = 0; c < 4; ++c) out[c] += wx[i] * wy[j] * texel[c];
    }
  }
}

class GLBaseFilterTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void TearDown() override {
    m_context.reset();
    lvtest::GLTest::TearDown();
  }

  // The switch is set before Initialize because the defines it controls decide which program is
  // fetched. Failure is reported with EXPECT, and the filter is returned either way.
  std::shared_ptr<GLBaseFilter> MakeFilter(bool catmullRom = false) {
    auto filter = std::make_shared<GLBaseFilter>();
    filter->m_pServiceContextRef = m_context.get();
    filter->SetCatMullRomSample(catmullRom);
    EXPECT_TRUE(filter->Initialize());
    return filter;
  }

  // Draws `filter` into `target`, which the test binds itself.
  template <typename Draw>
  void DrawInto(GLBaseFilter& filter, GLFrameBufferObject& target, Draw draw) {
    // If the target cannot be bound, the draw is not run and the external flag stays as it was.
    ASSERT_TRUE(target.Bind());
    filter.m_bExternalFBO = true;
    draw();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  std::unique_ptr<ServiceEngine::ServiceContext> m_context;
};

TEST_F(GLBaseFilterTest, SlotsOutsideTheRangeAreRefusedAndChangeNothing) {
  auto filter = MakeFilter();
  GLTexture texture(4, 4, nullptr, GL_RGBA);
  GLTexture other(4, 4, nullptr, GL_RGBA);
  // The three arrays get the texture in different slots, so a refused call that writes to the
  // wrong array or the wrong slot is seen below. Slot 14 also shows the highest index that is
  // still accepted.
  filter->BindSource(&texture, 0);
  filter->BindMaterial(&texture, 14);
  filter->BindMask(&texture, 3);
  struct Case {
    // A pointer to member lets one table drive the three bind methods, which share a signature.
    void (GLBaseFilter::*bind)(GLTexture*, int);
    const char* name;
    int slot;
  };
  const Case cases[] = {
      {&GLBaseFilter::BindSource, "BindSource", 15},
      {&GLBaseFilter::BindSource, "BindSource", -1},
      {&GLBaseFilter::BindMaterial, "BindMaterial", 15},
      {&GLBaseFilter::BindMaterial, "BindMaterial", -1},
      {&GLBaseFilter::BindMask, "BindMask", 15},
      {&GLBaseFilter::BindMask, "BindMask", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " slot " + std::to_string(c.slot));
    lvtest::LogCapture log;
    ((*filter).*c.bind)(&other, c.slot);
    // The text is built at run time with the same %p conversion, since the address changes between
    // runs and its spelling depends on the C library.
    char expected[128];
    std::snprintf(expected, sizeof(expected), "%s:: error parameters.(id:%p,slot:%d)", c.name,
                  static_cast<void*>(&other), c.slot);
    // This has to be an ASSERT, because the next lines index the first entry.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].text, expected);
    EXPECT_EQ(log.Entries()[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(log.Entries()[0].tag, "ServiceEngine");
    // The whole of each array is checked: the slot bound earlier must still hold the first
    // texture, and the others must still be null.
    for (int i = 0; i < GLBaseFilter::kTextureSlotCount; ++i) {
      EXPECT_EQ(filter->m_pSourceTextures[i], i == 0 ? &texture : nullptr);
      EXPECT_EQ(filter->m_pMaterialTextures[i], i == 14 ? &texture : nullptr);
      EXPECT_EQ(filter->m_pMaskTextures[i], i == 3 ? &texture : nullptr);
    }
  }
}

TEST_F(GLBaseFilterTest, NullSourceClearsTheSlotAndTheDrawStops) {
  auto filter = MakeFilter();
  const Pixels pixels = RandomPixels(8, 8, 1);
  GLTexture source(8, 8, pixels.data(), GL_RGBA);
  GLFrameBufferObject target(8, 8, GL_RGBA);
  ClearFbo(target, 0, 0, 1, 1);
  filter->SetCanvasSize(8, 8);
  // The slot is filled first, so the null bind has something to clear; starting from an empty slot
  // the test would prove nothing about clearing.
  filter->BindSource(&source, 0);
  filter->BindSource(nullptr, 0);
  EXPECT_EQ(filter->m_pSourceTextures[0], nullptr);
  lvtest::LogCapture log;
  DrawInto(*filter, target, [&] { filter->FilterWholeCanvasToFBO(); });
  EXPECT_TRUE(log.Contains("GLBaseFilter::CheckTexture::return false. Src Texture is nullptr!"));
  EXPECT_EQ(FirstMismatch(ReadFbo(target), SolidPixels(8, 8, 0, 0, 255, 255)), "");
}

// The filter gets no context, so Initialize cannot fetch a program. The source and canvas are then
// set properly, which leaves the missing program as the reason both draw forms stop.
TEST_F(GLBaseFilterTest, WithoutContextInitializeFailsAndEveryDrawStops) {
  GLBaseFilter filter;
  lvtest::LogCapture log;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_TRUE(log.Contains("GLBaseFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  EXPECT_EQ(filter.m_pRefProgram, nullptr);
  GLTexture source(8, 8, nullptr, GL_RGBA);
  filter.BindSource(&source, 0);
  filter.SetCanvasSize(8, 8);
  // Drops the message from Initialize, so the count below covers the two draws alone.
  log.Clear();
  filter.FilterWholeCanvasToFBO();
  const float positions[8] = {0, 0, 8, 0, 0, 8, 8, 8};
  filter.FilterRectangleToFBO(positions, nullptr);
  // std::count compares whole strings, and exactly two matches mean one message from each draw
  // form.
  const auto texts = log.Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "IsEnableRender::return false. m_pRefProgram is nullptr!"),
            2);
}

TEST_F(GLBaseFilterTest, CanvasWithoutSizeDrawsNothing) {
  const Pixels pixels = RandomPixels(8, 8, 2);
  GLTexture source(8, 8, pixels.data(), GL_RGBA);
  GLFrameBufferObject target(8, 8, GL_RGBA);
  // A zero in either dimension and a negative value are tried separately, so a check of just one
  // side, or one that only looks for zero, would fail a case.
  const int sizes[][2] = {{0, 480}, {640, 0}, {-1, 8}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    auto filter = MakeFilter();
    ClearFbo(target, 0, 1, 0, 1);
    filter->BindSource(&source, 0);
    filter->SetCanvasSize(size[0], size[1]);
    // Starting the capture after the setup ties the message to the draw.
    lvtest::LogCapture log;
    DrawInto(*filter, target, [&] { filter->FilterWholeCanvasToFBO(); });
    EXPECT_TRUE(log.Contains("IsEnableRender::return false. please call SetCanvasSize"));
    EXPECT_EQ(FirstMismatch(ReadFbo(target), SolidPixels(8, 8, 0, 255, 0, 255)), "");
    EXPECT_EQ(filter->m_pOutputFBO, nullptr);
  }
}

// Follows the switch from the defines through the registry key to the program pointer. Pointers
// are compared rather than program contents, because sharing one program between filters of the
// same key is the behaviour under test.
TEST_F(GLBaseFilterTest, CatmullRomSwitchSelectsTheDefineAndAProgramOfItsOwn) {
  auto plain = MakeFilter(false);
  auto bicubic = MakeFilter(true);
  EXPECT_EQ(plain->GetDefines(), "");
  EXPECT_EQ(bicubic->GetDefines(), "DEF_CATMULL_ROM");
  EXPECT_EQ(ServiceEngine::GLProgramService::GenerateProgramKey("BASE", plain->GetDefines()),
            "OGL_BASE");
  EXPECT_EQ(ServiceEngine::GLProgramService::GenerateProgramKey("BASE", bicubic->GetDefines()),
            "OGL_BASE_Define_DEF_CATMULL_ROM");
  ASSERT_NE(plain->m_pRefProgram, nullptr);
  ASSERT_NE(bicubic->m_pRefProgram, nullptr);
  EXPECT_NE(plain->m_pRefProgram, bicubic->m_pRefProgram);
  // Filters of one key share the registry's program, and a new Initialize asks again.
  EXPECT_EQ(MakeFilter(false)->m_pRefProgram, plain->m_pRefProgram);
  // The filter already holds the bicubic program here, so this Initialize must replace the pointer
  // rather than keep what it finds.
  bicubic->SetCatMullRomSample(false);
  EXPECT_TRUE(bicubic->Initialize());
  EXPECT_EQ(bicubic->m_pRefProgram, plain->m_pRefProgram);
}

// GL answers -1 for a name that is not active in the linked program, which includes one that is
// declared but optimised away. The Catmull-Rom variant is used, so the names are looked up in the
// program built with that define.
TEST_F(GLBaseFilterTest, BaseProgramDeclaresTheCompactedNames) {
  auto filter = MakeFilter(true);
  GLProgram* program = filter->m_pRefProgram;
  ASSERT_NE(program, nullptr);
  EXPECT_NE(program->GetAttribLocation("P"), -1);
  EXPECT_NE(program->GetAttribLocation("z"), -1);
  EXPECT_NE(program->GetUniformLocation("_"), -1);
  EXPECT_NE(program->GetUniformLocation("j"), -1);
  EXPECT_NE(program->GetUniformLocation("bw"), -1);
  EXPECT_NE(program->GetUniformLocation("bh"), -1);
}

// With canvas, target and source of one size, pixel x samples u = (x + 0.5) / 61, a texel centre.
// Linear filtering returns the texel there, and the Catmull-Rom weights are 0, 1, 0, 0, so both
// programs must give the source bytes back without tolerance. The odd, unequal sides would expose
// a swapped width and height.
TEST_F(GLBaseFilterTest, WholeCanvasDrawAtTheSourceSizeReproducesTheSource) {
  constexpr int kWidth = 61;
  constexpr int kHeight = 47;
  const Pixels pixels = RandomPixels(kWidth, kHeight, 3);
  GLTexture source(kWidth, kHeight, pixels.data(), GL_RGBA);
  for (bool catmullRom : {false, true}) {
    SCOPED_TRACE(catmullRom ? "Catmull-Rom" : "plain");
    auto filter = MakeFilter(catmullRom);
    GLFrameBufferObject target(kWidth, kHeight, GL_RGBA);
    ClearFbo(target, 0, 0, 0, 0);
    filter->SetCanvasSize(kWidth, kHeight);
    filter->BindSource(&source, 0);
    lvtest::LogCapture log;
    DrawInto(*filter, target, [&] { filter->FilterWholeCanvasToFBO(); });
    EXPECT_EQ(FirstMismatch(ReadFbo(target), pixels), "");
    // The streamed text is evaluated only when the expectation fails, so there is an entry to
    // index by then.
    EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].text;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// Float sources (UV maps, work textures) come through the BASE program at full precision;
// a half-precision read would turn 0.6 into 0.5996.
TEST_F(GLBaseFilterTest, FloatSourcesAreCopiedAtFullPrecision) {
  constexpr int kWidth = 5;
  constexpr int kHeight = 3;
  std::vector<float> values(static_cast<size_t>(kWidth) * kHeight * 4);
  // The 60 values climb from 0.6 to about 0.6073 in steps of 0.0001234. Half floats near 0.6 are
  // about 0.00049 apart, so several neighbours would collapse into one value and miss the
  // tolerance of 1e-6.
  for (size_t i = 0; i < values.size(); ++i) values[i] = 0.6f + 0.0001234f * static_cast<float>(i);
  GLTexture source(kWidth, kHeight, values.data(), GL_RGBA32F);
  auto filter = MakeFilter();
  GLFrameBufferObject target(kWidth, kHeight, GL_RGBA32F);
  filter->SetCanvasSize(kWidth, kHeight);
  filter->BindSource(&source, 0);
  DrawInto(*filter, target, [&] { filter->FilterWholeCanvasToFBO(); });
  // Filled with -1, which no source value comes near, so a read that returns nothing fails for
  // each element.
  std::vector<float> read(values.size(), -1.0f);
  // ReadFbo fetches bytes, which would round these values away, so the float target is read
  // directly.
  glBindFramebuffer(GL_FRAMEBUFFER, target.m_nFrameBufferId);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, read.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(read[i], values[i], 1e-6f) << i;
}

// The context is taken away after Initialize, so the program is still there when the pooled quad
// is not. Drawing into an external target matters too: without a resource service the filter could
// not make one of its own.
TEST_F(GLBaseFilterTest, WithoutThePooledQuadTheCanvasIsDrawnFromClientMemory) {
  const Pixels pixels = RandomPixels(20, 14, 11);
  GLTexture source(20, 14, pixels.data(), GL_RGBA);
  auto filter = MakeFilter();
  filter->SetCanvasSize(20, 14);
  filter->BindSource(&source, 0);
  filter->m_pServiceContextRef = nullptr;  // no resource service to ask for the quad
  GLFrameBufferObject target(20, 14, GL_RGBA);
  ClearFbo(target, 0, 0, 0, 0);
  DrawInto(*filter, target, [&] { filter->FilterWholeCanvasToFBO(); });
  EXPECT_EQ(FirstMismatch(ReadFbo(target), pixels), "");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLBaseFilterTest, CatmullRomBetweenTexelsMatchesTheSixteenTapFilter) {
  constexpr int kSize = 32;
  const Pixels pixels = RandomPixels(kSize, kSize, 4);
  GLTexture source(kSize, kSize, pixels.data(), GL_RGBA);
  auto filter = MakeFilter(true);
  GLFrameBufferObject target(kSize, kSize, GL_RGBA);
  filter->SetCanvasSize(kSize, kSize);
  filter->BindSource(&source, 0);
  // The whole canvas, sampled a fraction of a texel off the texel centres.
  const double du = 0.3 / kSize;
  const double dv = 0.65 / kSize;
  const float positions[8] = {0, 0, kSize, 0, 0, kSize, kSize, kSize};
  // Adding the offset to each corner shifts the whole picture without scaling it, so the fraction
  // is the same at every pixel. At the far edges the coordinates pass 1 and rely on clamping, as
  // the reference does.
  const float texcoords[8] = {float(du), float(dv), float(1 + du), float(dv),
                              float(du), float(1 + dv), float(1 + du), float(1 + dv)};
  DrawInto(*filter, target, [&] { filter->FilterRectangleToFBO(positions, texcoords); });
  const Pixels result = ReadFbo(target);
  int worst = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double expected[4];
      // The pixel centre plus the shift is what the rasteriser interpolates. Pixel 3 has u = (3 +
      // 0.5 + 0.3) / 32, which the reference resolves to texel 3 and fraction 0.3.
      CatmullRomReference(pixels, kSize, kSize, (x + 0.5) / kSize + du, (y + 0.5) / kSize + dv,
                          expected);
      for (int c = 0; c < 4; ++c) {
        // The negative weights can push the sum outside 0 to 255, while the RGBA8 target stores
        // the value clamped, so the reference is clamped before the comparison.
        const double clamped = std::clamp(expected[c], 0.0, 255.0);
        const int got = result[(static_cast<size_t>(y) * kSize + x) * 4 + c];
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(got - clamped))));
      }
    }
  }
  // Bilinear taps in fixed point: a few levels of 255.
  EXPECT_LE(worst, 3);
}

TEST_F(GLBaseFilterTest, SmallerProjectionStretchesTheLowerLeftQuarter) {
  constexpr int kSize = 64;
  // Red in the lower-left quarter (as GL addresses it), blue elsewhere.
  Pixels pixels = SolidPixels(kSize, kSize, 0, 0, 255, 255);
  for (int y = 0; y < kSize / 2; ++y) {
    for (int x = 0; x < kSize / 2; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
      p[0] = 255;
      p[2] = 0;
    }
  }
  GLTexture source(kSize, kSize, pixels.data(), GL_RGBA);
  auto filter = MakeFilter();
  GLFrameBufferObject target(kSize, kSize, GL_RGBA);
  filter->SetCanvasSize(kSize, kSize);
  // The quad still spans 64 units, but 32 units now fill the target, so pixel x shows the source
  // at (x + 0.5) / 2 texels. Pixel 61 lands at 30.75 and blends texels 30 and 31, both red; pixel
  // 63 lands at 31.75 and blends in texel 32, which is blue.
  filter->SetProjectionSize(kSize / 2, kSize / 2);
  filter->BindSource(&source, 0);
  DrawInto(*filter, target, [&] { filter->FilterWholeCanvasToFBO(); });
  const Pixels result = ReadFbo(target);
  // The last column and row blend with the texels just past the quarter.
  for (int y = 0; y < kSize - 2; ++y) {
    for (int x = 0; x < kSize - 2; ++x) {
      const uint8_t* p = &result[(static_cast<size_t>(y) * kSize + x) * 4];
      // ASSERT stops at the first wrong pixel; an EXPECT could print thousands of lines for one
      // fault.
      ASSERT_EQ(p[0], 255) << x << "," << y;
      ASSERT_EQ(p[2], 0) << x << "," << y;
    }
  }
}

TEST_F(GLBaseFilterTest, RectangleWithoutTexcoordsSamplesTheWholeSource) {
  constexpr int kSize = 32;
  // Left half red, right half green.
  Pixels pixels = SolidPixels(kSize, kSize, 0, 255, 0, 255);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize / 2; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
      p[0] = 255;
      p[1] = 0;
    }
  }
  GLTexture source(kSize, kSize, pixels.data(), GL_RGBA);
  auto filter = MakeFilter();
  GLFrameBufferObject target(kSize, kSize, GL_RGBA);
  // Black is neither of the source colours, so the undrawn left half can be told apart from both.
  ClearFbo(target, 0, 0, 0, 1);
  filter->SetCanvasSize(kSize, kSize);
  filter->BindSource(&source, 0);
  // The right half of the canvas; the strip's corners in the default coordinates' order.
  const float positions[8] = {16, 0, 32, 0, 16, 32, 32, 32};
  DrawInto(*filter, target, [&] { filter->FilterRectangleToFBO(positions, nullptr); });
  const Pixels result = ReadFbo(target);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* p = &result[(static_cast<size_t>(y) * kSize + x) * 4];
      // Each target column of the right half averages two source columns of one colour.
      const int expectedRed = x >= 16 && x < 24 ? 255 : 0;
      // Column 23 averages source columns 14 and 15, both red, and column 24 averages 16 and 17,
      // both green. Left of column 16 nothing is drawn and both expected values are 0, the clear
      // colour.
      const int expectedGreen = x >= 24 ? 255 : 0;
      ASSERT_EQ(p[0], expectedRed) << x << "," << y;
      ASSERT_EQ(p[1], expectedGreen) << x << "," << y;
    }
  }
}

// Draws the same quad three ways: from client arrays, from one buffer holding both attributes and
// from two separate buffers. The client-array picture serves as the reference, so the buffer forms
// must agree with it byte for byte.
TEST_F(GLBaseFilterTest, VertexBufferFormsDrawWhatTheClientArraysDraw) {
  constexpr int kSize = 24;
  const Pixels pixels = RandomPixels(kSize, kSize, 5);
  GLTexture source(kSize, kSize, pixels.data(), GL_RGBA);
  auto filter = MakeFilter();
  filter->SetCanvasSize(kSize, kSize);
  filter->BindSource(&source, 0);
  // A mirrored quad over the middle of the canvas, so order and offsets matter.
  const float positions[8] = {4, 4, 20, 4, 4, 20, 20, 20};
  // The left corners have u = 1 and the right ones u = 0, which mirrors the picture. Texture
  // coordinates read in the wrong order or from the wrong offset would therefore change the
  // result.
  const float texcoords[8] = {1, 0, 0, 0, 1, 1, 0, 1};
  GLFrameBufferObject expected(kSize, kSize, GL_RGBA);
  ClearFbo(expected, 0, 0, 0, 0);
  DrawInto(*filter, expected, [&] { filter->FilterRectangleToFBO(positions, texcoords); });

  // The single buffer holds the four positions first and the four texture coordinates after them,
  // starting at float 8, which is byte 32. The attributes are not interleaved.
  float both[16];
  std::copy(positions, positions + 8, both);
  std::copy(texcoords, texcoords + 8, both + 8);
  GLVertexBufferObject one(-1);
  ASSERT_EQ(one.FillData(sizeof(both), both, 8, 8, 1, GL_STATIC_DRAW), 0);
  GLVertexBufferObject first(-1);
  GLVertexBufferObject second(-1);
  ASSERT_EQ(first.FillData(sizeof(positions), positions, 8, 4, 1, GL_STATIC_DRAW), 0);
  ASSERT_EQ(second.FillData(sizeof(texcoords), texcoords, 8, 4, 1, GL_STATIC_DRAW), 0);

  GLFrameBufferObject fromOne(kSize, kSize, GL_RGBA);
  ClearFbo(fromOne, 0, 0, 0, 0);
  DrawInto(*filter, fromOne, [&] { filter->FilterRectangleToFBO(&one); });
  GLFrameBufferObject fromTwo(kSize, kSize, GL_RGBA);
  ClearFbo(fromTwo, 0, 0, 0, 0);
  DrawInto(*filter, fromTwo, [&] { filter->FilterRectangleToFBO(&first, &second); });

  const Pixels reference = ReadFbo(expected);
  // Guards the two comparisons below: three targets that were all left blank would be equal too.
  EXPECT_NE(FirstMismatch(reference, SolidPixels(kSize, kSize, 0, 0, 0, 0)), "");
  EXPECT_EQ(FirstMismatch(ReadFbo(fromOne), reference), "");
  EXPECT_EQ(FirstMismatch(ReadFbo(fromTwo), reference), "");
}

// Runs the whole-canvas draw, the client-array draw and both buffer forms, and checks after each
// that attribute arrays, array buffer and blending are off. An array left enabled could make a
// later draw read memory that is gone.
TEST_F(GLBaseFilterTest, DrawsLeaveNoAttributeArrayOrBufferBound) {
  constexpr int kSize = 8;
  GLTexture source(kSize, kSize, nullptr, GL_RGBA);
  auto filter = MakeFilter();
  filter->SetCanvasSize(kSize, kSize);
  filter->BindSource(&source, 0);
  const float positions[8] = {0, 0, 8, 0, 0, 8, 8, 8};
  GLVertexBufferObject vbo(-1);
  float both[16] = {0, 0, 8, 0, 0, 8, 8, 8, 0, 0, 1, 0, 0, 1, 1, 1};
  ASSERT_EQ(vbo.FillData(sizeof(both), both, 8, 8, 1, GL_STATIC_DRAW), 0);
  GLFrameBufferObject target(kSize, kSize, GL_RGBA);
  GLint maxAttributes = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
  // The two-buffer form gets the same buffer twice, since the state left behind is checked here
  // and not the picture. The lambdas capture by reference and must not outlive this test's locals.
  const std::vector<std::pair<const char*, std::function<void()>>> draws = {
      {"whole canvas", [&] { filter->FilterWholeCanvasToFBO(); }},
      {"client arrays", [&] { filter->FilterRectangleToFBO(positions, nullptr); }},
      {"one buffer", [&] { filter->FilterRectangleToFBO(&vbo); }},
      {"two buffers", [&] { filter->FilterRectangleToFBO(&vbo, &vbo); }},
  };
  for (const auto& draw : draws) {
    SCOPED_TRACE(draw.first);
    DrawInto(*filter, target, draw.second);
    for (GLint i = 0; i < maxAttributes; ++i) {
      // Starts as enabled, so a query that writes nothing counts as a failure.
      GLint enabled = GL_TRUE;
      glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
      EXPECT_EQ(enabled, GL_FALSE) << "attribute " << i;
    }
    GLint arrayBuffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    EXPECT_EQ(arrayBuffer, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(GLBaseFilterTest, VertexBufferThatCannotBindSkipsTheDraw) {
  constexpr int kSize = 8;
  const Pixels pixels = RandomPixels(kSize, kSize, 6);
  GLTexture source(kSize, kSize, pixels.data(), GL_RGBA);
  auto filter = MakeFilter();
  filter->SetCanvasSize(kSize, kSize);
  filter->BindSource(&source, 0);
  GLVertexBufferObject unfilled(-1);
  GLVertexBufferObject filled(-1);
  const float positions[8] = {0, 0, 8, 0, 0, 8, 8, 8};
  ASSERT_EQ(filled.FillData(sizeof(positions), positions, 8, 4, 1, GL_STATIC_DRAW), 0);
  GLFrameBufferObject target(kSize, kSize, GL_RGBA);
  // The last case has a good position buffer and fails on the second one, so the filter has to
  // undo what it set up for the positions before it skips the draw.
  const std::vector<std::pair<const char*, std::function<void()>>> draws = {
      {"one unfilled buffer", [&] { filter->FilterRectangleToFBO(&unfilled); }},
      {"null buffer",
       [&] { filter->FilterRectangleToFBO(static_cast<GLVertexBufferObject*>(nullptr)); }},
      {"unfilled positions", [&] { filter->FilterRectangleToFBO(&unfilled, &filled); }},
      {"unfilled texcoords", [&] { filter->FilterRectangleToFBO(&filled, &unfilled); }},
  };
  for (const auto& draw : draws) {
    SCOPED_TRACE(draw.first);
    // Repainted for each case, so a stray draw of one case cannot hide in or spoil the next.
    ClearFbo(target, 1, 0, 1, 1);
    lvtest::LogCapture log;
    DrawInto(*filter, target, draw.second);
    EXPECT_TRUE(log.Contains("GLBaseFilter::FilterRectangleToFBO::vertex buffer is not bound, "
                             "draw skipped."));
    EXPECT_EQ(FirstMismatch(ReadFbo(target), SolidPixels(kSize, kSize, 255, 0, 255, 255)), "");
    GLint enabled = GL_TRUE;
    // The position attribute is the one that may already be enabled when a later step fails.
    const GLint position = filter->m_pRefProgram->GetAttribLocation("P");
    glGetVertexAttribiv(static_cast<GLuint>(position), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // The loop looked for the filter's message; this draw is repeated to see that the buffer logs
  // its own reason as well.
  lvtest::LogCapture log;
  DrawInto(*filter, target, [&] { filter->FilterRectangleToFBO(&unfilled); });
  EXPECT_TRUE(log.Contains("GLVertexBufferObject::Bind failed, vbo data is not filled."));
  log.Clear();
  DrawInto(*filter, target, [&] {
    // The cast selects the client-array form. Two bare nulls would fit the form that takes two
    // vertex buffers just as well, and the call would be ambiguous.
    filter->FilterRectangleToFBO(static_cast<const float*>(nullptr), nullptr);
  });
  EXPECT_TRUE(log.Contains("GLBaseFilter::FilterRectangleToFBO::positions is nullptr!"));
}

// The external flag is not set here, so both draw forms try to bind an output of their own.
// Program, canvas and source are in place, which leaves the target as the step that fails, and
// each form names itself in its message.
TEST_F(GLBaseFilterTest, UnboundTargetFailsTheDrawWithItsMessage) {
  GLTexture source(8, 8, nullptr, GL_RGBA);
  auto filter = MakeFilter();
  filter->SetCanvasSize(8, 8);
  filter->BindSource(&source, 0);
  // Without the context's resource service the filter has no target of its own.
  filter->m_pServiceContextRef = nullptr;
  lvtest::LogCapture log;
  filter->FilterWholeCanvasToFBO();
  const float positions[8] = {0, 0, 8, 0, 0, 8, 8, 8};
  filter->FilterRectangleToFBO(positions, nullptr);
  EXPECT_TRUE(log.Contains("GLBaseFilter::FilterWholeCanvasToFBO::BindFBO fail"));
  EXPECT_TRUE(log.Contains("GLBaseFilter::FilterRectangleToFBO::BindFBO fail"));
}

TEST_F(GLBaseFilterTest, ExternalTargetIsNeitherMadeNorUnbound) {
  const Pixels pixels = RandomPixels(16, 16, 7);
  GLTexture source(16, 16, pixels.data(), GL_RGBA);
  auto filter = MakeFilter();
  GLFrameBufferObject target(16, 16, GL_RGBA);
  filter->SetCanvasSize(16, 16);
  filter->BindSource(&source, 0);
  // Bound by hand instead of through DrawInto, which binds frame buffer 0 after the draw and would
  // hide whether the filter had unbound the target.
  ASSERT_TRUE(target.Bind());
  filter->m_bExternalFBO = true;
  filter->FilterWholeCanvasToFBO();
  // Zero is the failing value here, since the target's id is expected.
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), target.m_nFrameBufferId);
  EXPECT_EQ(filter->m_pOutputFBO, nullptr);
  EXPECT_EQ(FirstMismatch(ReadFbo(target), pixels), "");
}

TEST_F(GLBaseFilterTest, OwnTargetIsMadeOnceAndFollowsTheCanvas) {
  // The filter's own target depends on this service, so without it the rest of the test could not
  // run.
  ASSERT_NE(m_context->GetGLResourceService(), nullptr);
  const Pixels large = RandomPixels(64, 48, 8);
  const Pixels small = RandomPixels(32, 24, 9);
  GLTexture largeSource(64, 48, large.data(), GL_RGBA);
  GLTexture smallSource(32, 24, small.data(), GL_RGBA);
  auto filter = MakeFilter();
  filter->SetCanvasSize(64, 48);
  filter->BindSource(&largeSource, 0);
  filter->FilterWholeCanvasToFBO();
  ASSERT_NE(filter->m_pOutputFBO, nullptr);
  // A plain pointer is kept for comparing identity later. A second shared pointer would keep the
  // old object alive and change its ownership.
  GLFrameBufferObject* own = filter->m_pOutputFBO.get();
  EXPECT_EQ(own->m_nWidth, 64);
  EXPECT_EQ(own->m_nHeight, 48);
  EXPECT_EQ(own->m_nFormat, GL_RGBA);
  // Starts at -1, so the expected 0 has to come from GL.
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(FirstMismatch(ReadFbo(*own), large), "");

  // The canvas shrinks and the source changes with it, so each draw is again one texel per pixel.
  // The same object must come back with the new size, and the exact comparison shows that its
  // storage was resized along with its fields.
  filter->SetCanvasSize(32, 24);
  filter->BindSource(&smallSource, 0);
  filter->FilterWholeCanvasToFBO();
  EXPECT_EQ(filter->m_pOutputFBO.get(), own);
  EXPECT_EQ(own->m_nWidth, 32);
  EXPECT_EQ(own->m_nHeight, 24);
  EXPECT_EQ(FirstMismatch(ReadFbo(*own), small), "");
  filter.reset();
}

// A clip-space program drawn with the rester quad: texture coordinate (position + 1) / 2.
class ResterCopyFilter : public GLBaseFilter {
 public:
  // The context must be set before this call, because it is used at once to reach the program
  // service. The program is registered under a key of its own, which keeps it apart from the BASE
  // programs in the registry.
  bool Initialize() override {
    m_pRefProgram = m_pServiceContextRef->GetGLProgramService()->RegisterProgramByChose(
        "OGL_TEST_RESTER_COPY", "", "",
        "attribute vec2 P;\n"
        "varying vec2 v_texcoord;\n"
        "void main() { v_texcoord = (P + 1.0) * 0.5; gl_Position = vec4(P, 0.0, 1.0); }\n",
        "precision highp float;\n"
        "uniform sampler2D j;\n"
        "varying vec2 v_texcoord;\n"
        "void main() { gl_FragColor = texture2D(j, v_texcoord); }\n",
        "");
    return m_pRefProgram != nullptr;
  }
  // The vertex shader passes its positions straight to clip space, so there is no projection or
  // canvas size to hand over.
  void SetUniforms(GLProgram*) override {}
  void FilterWholeCanvasToFBO() override {
    // The render check comes first, so a refused draw binds no frame buffer. Once BindFBO has
    // succeeded, the method runs through to UnbindFBO and the two stay paired.
    if (!IsEnableRender() || !BindFBO()) return;
    // Clip space from -1 to 1 is spread over the viewport, so the viewport alone decides that the
    // quad covers the canvas.
    glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
    glUseProgram(m_pRefProgram->m_nProgramHandle);
    BindTextures();
    ProcessWholeCanvasRester(m_pRefProgram);
    UnbindFBO();
  }
};

// With a canvas of the source's size, position -1 maps to texture coordinate 0 and 1 maps to 1, so
// pixel centres meet texel centres and the copy must be exact. The test also expects an empty log
// and the position array to be disabled afterwards.
TEST_F(GLBaseFilterTest, ResterQuadCoversTheCanvasInClipSpace) {
  const Pixels pixels = RandomPixels(20, 12, 10);
  GLTexture source(20, 12, pixels.data(), GL_RGBA);
  ResterCopyFilter filter;
  // MakeFilter builds the plain filter, so this one is set up by hand in the same order: context,
  // Initialize, canvas, source.
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  filter.SetCanvasSize(20, 12);
  filter.BindSource(&source, 0);
  GLFrameBufferObject target(20, 12, GL_RGBA);
  lvtest::LogCapture log;
  DrawInto(filter, target, [&] { filter.FilterWholeCanvasToFBO(); });
  EXPECT_EQ(FirstMismatch(ReadFbo(target), pixels), "");
  EXPECT_TRUE(log.Entries().empty()) << log.Entries()[0].text;
  GLint enabled = GL_TRUE;
  glGetVertexAttribiv(static_cast<GLuint>(filter.m_pRefProgram->GetAttribLocation("P")),
                      GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, GL_FALSE);
}

}  // namespace
