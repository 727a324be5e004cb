// The Gaussian blur filters: the two-pass kernel, its generated texts and its draws, the 3x3
// and 9-tap line kernels, and the mask-weighted line kernels, against CPU references on
// float targets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/filter/GLFixGaussKernel1DFilter.h"
#include "service/filter/GLFixGaussKernelWithMask1DByExtraCoordFilter.h"
#include "service/filter/GLFixGaussKernelWithMask1DFilter.h"
#include "service/filter/GLGaussTwoPassFilter.h"
#include "service/filter/GLSimpleGaussFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLFixGaussKernel1DFilter;
using ServiceEngine::GLFixGaussKernelWithMask1DByExtraCoordFilter;
using ServiceEngine::GLFixGaussKernelWithMask1DFilter;
using ServiceEngine::GLGaussTwoPassFilter;
using ServiceEngine::GLSimpleGaussFilter;

// One level of an 8-bit target, the intermediate of the two-pass blur.
constexpr float kByteLevel = 1.0f / 255.0f;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// This text is logged when a filter sets a uniform that its program does not have. Its absence
// shows that the names sent and the names in the shader agree.
bool LoggedMissingName(const lvtest::LogCapture& log) {
  return log.Contains("there is no uniform called");
}

// Models storing a value in a normalised 8-bit channel: clamp to 0..1, then round to the nearest
// of 256 levels. For example 0.5 * 255 = 127.5 rounds to 128 and comes back as 0.50196.
float Quantize8(float v) {
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return std::round(v * 255.0f) / 255.0f;
}

// The symmetric kernel w[|j|] along (dx, dy) texels, edges clamped.
FloatImage Convolve1D(const FloatImage& source, const std::vector<float>& weights, int dx, int dy) {
  FloatImage out(source.width, source.height);
  // The list holds the centre and one side, so five weights mean radius 4 and nine taps.
  const int radius = static_cast<int>(weights.size()) - 1;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      for (int c = 0; c < 4; ++c) {
        // Summing in double keeps the reference's own rounding far below the tolerances of the
        // tests.
        double sum = 0.0;
        for (int j = -radius; j <= radius; ++j) {
          // Taps -2 and +2 share weights[2]. Reads past the border take the nearest edge texel.
          sum += weights[std::abs(j)] * source.Clamped(x + j * dx, y + j * dy, c);
        }
        out.At(x, y, c) = static_cast<float>(sum);
      }
  return out;
}

class GaussianBlurFilterTest : public lvtest::FilterTest {
 protected:
  ServiceEngine::GLProgramService* Programs() { return m_context->GetGLProgramService(); }

  // The program registered under a key; asking with empty texts builds nothing that could
  // be mistaken for it.
  ServiceEngine::GLProgram* Registered(const std::string& key) {
    return Programs()->RegisterProgramFromShaderData(key, "", "", "");
  }

  // The image is used for its size alone and is not bound. Values that Initialize reads, such as
  // m_fSigma, must be set before this call. Values that it overwrites, such as the line kernels'
  // weights, must be set after it.
  template <typename Filter>
  void Prepare(Filter& filter, const FloatImage& image) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(image.width, image.height);
    filter.m_bExternalFBO = true;
  }

  // Blurs `source` with a two-pass filter of `sigma` whose intermediate starts at
  // middleWidth x middleHeight; expects no missing-name log and gives the largest difference
  // from the CPU kernel along x, stored at 8 bits, then along y. `check` sees the filter after
  // the draw.
  template <typename Check>
  float TwoPassDifference(const FloatImage& source, float sigma, int middleWidth, int middleHeight,
                          Check check) {
    // The filter is handed a raw pointer, so the texture has to outlive the draw.
    auto texture = lvtest::MakeTexture(source);
    GLGaussTwoPassFilter filter;
    filter.m_fSigma = sigma;
    Prepare(filter, source);
    ProvideMiddleFbo(filter.m_pMiddleFbo, middleWidth, middleHeight);
    // One kernel step is one texel, the spacing that Convolve1D uses for the reference.
    filter.m_fSampleStep = 1.0f;
    filter.BindSource(texture.get(), 0);
    // The filter draws into the framebuffer that is bound at the call, so the target is made after
    // the source and the intermediate.
    FloatTarget target(source.width, source.height);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_FALSE(LoggedMissingName(log));
    check(filter);
    // The reference takes the filter's own weights. This comparison therefore tests the two draws
    // and the merging of taps, while the weights are tested separately.
    FloatImage horizontal = Convolve1D(source, filter.m_vecKernelWeights, 1, 0);
    // The first pass goes through the 8-bit intermediate, so its result is rounded before the
    // second pass reads it.
    for (float& v : horizontal.pixels) v = Quantize8(v);
    const FloatImage expected = Convolve1D(horizontal, filter.m_vecKernelWeights, 0, 1);
    return lvtest::MaxDifference(target.Read(), expected);
  }
};

// ---- Two-pass Gaussian ---------------------------------------------------------------

TEST_F(GaussianBlurFilterTest, TwoPassKernelFollowsTheCappedRoundedSigma) {
  struct Case {
    float requested;
    bool initialised;
    float sigma;
    int radius;
    int pairs;
    const char* key;
  };
  // 0.4 rounds to 0 and is refused, 0.5 and 1.5 round up to 1 and 2, and 10 is capped at 2. The
  // last three rows share one key because the key is made from the resulting sigma, not the
  // requested one. The pair count is half the radius.
  const Case cases[] = {
      {0.4f, false, 0.0f, 0, 0, nullptr},
      {0.5f, true, 1.0f, 4, 2, "OGL_GAUSS_1D_SIGMA_1.000000_RADIUS_4"},
      {1.5f, true, 2.0f, 6, 3, "OGL_GAUSS_1D_SIGMA_2.000000_RADIUS_6"},
      {2.0f, true, 2.0f, 6, 3, "OGL_GAUSS_1D_SIGMA_2.000000_RADIUS_6"},
      {10.0f, true, 2.0f, 6, 3, "OGL_GAUSS_1D_SIGMA_2.000000_RADIUS_6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    GLGaussTwoPassFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    filter.m_fSigma = c.requested;
    EXPECT_EQ(filter.Initialize(), c.initialised);
    // Sigma and radius are checked for the refused request too: both must read 0 and not the
    // requested value.
    EXPECT_FLOAT_EQ(filter.m_fKernelSigma, c.sigma);
    EXPECT_EQ(filter.m_nKernelRadius, c.radius);
    if (!c.initialised) {
      EXPECT_EQ(filter.m_pRefProgram, nullptr);
      EXPECT_TRUE(filter.m_vecKernelWeights.empty());
      continue;
    }
    EXPECT_EQ(filter.m_nOffsetPairCount, c.pairs);
    // The list has one entry for the centre and one for each distance up to the radius.
    ASSERT_EQ(filter.m_vecKernelWeights.size(), static_cast<std::size_t>(c.radius) + 1);
    // The centre counts once and the other weights twice, because the stored half stands for both
    // sides.
    double sum = filter.m_vecKernelWeights[0];
    for (int j = 1; j <= c.radius; ++j) sum += 2.0 * filter.m_vecKernelWeights[j];
    EXPECT_NEAR(sum, 1.0, 1e-6);
    ASSERT_NE(filter.m_pRefProgram, nullptr);
    // Looking the key up must give the very program the filter holds, which ties the key's text to
    // the rounded sigma and the radius.
    EXPECT_EQ(Registered(c.key), filter.m_pRefProgram);
  }
}

TEST_F(GaussianBlurFilterTest, TwoPassTooSmallSigmaKeepsAnEarlierProgram) {
  GLGaussTwoPassFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  filter.m_fSigma = 1.0f;
  ASSERT_TRUE(filter.Initialize());
  ServiceEngine::GLProgram* program = filter.m_pRefProgram;
  // 0.3 rounds to 0, which would be refused on a new filter.
  filter.m_fSigma = 0.3f;
  // The result is true because the earlier program is still there. The weights are emptied and the
  // radius is 0 all the same, so a true result alone does not mean that a kernel is present.
  EXPECT_TRUE(filter.Initialize());
  EXPECT_EQ(filter.m_pRefProgram, program);
  EXPECT_TRUE(filter.m_vecKernelWeights.empty());
  EXPECT_EQ(filter.m_nKernelRadius, 0);
}

TEST_F(GaussianBlurFilterTest, TwoPassTextsCarryTheMergedTapsWithSixDecimals) {
  struct Case {
    float sigma;
    std::vector<std::string> vertexParts;
    std::vector<std::string> fragmentParts;
  };
  // Two neighbouring taps merge into one linear read at their weighted mean position. For sigma 1,
  // taps 1 and 2 weigh about 0.24197 and 0.05399: the sum is 0.29596 and the offset (0.24197 + 2 *
  // 0.05399) / 0.29596 = 1.1824. The array holds the centre and two coordinates for each pair, so
  // two pairs give 5 and three give 7.
  const Case cases[] = {
      {0.5f,  // rounded up to sigma 1
       {"v_sample_texcoords[5]", "* 1.182426", "* 3.029312"},
       {"v_sample_texcoords[5]", "* 0.398943", "* 0.295963", "* 0.004566"}},
      {2.0f,
       {"v_sample_texcoords[7]", "* 1.407333", "* 3.294215", "* 5.201813"},
       {"* 0.199676", "* 0.297323", "* 0.091848", "* 0.010991"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sigma);
    GLGaussTwoPassFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    filter.m_fSigma = c.sigma;
    ASSERT_TRUE(filter.Initialize());
    // The generators are static and work from the arguments alone, so the text can be rebuilt here
    // from the values that Initialize left in the filter.
    const std::string vertex = GLGaussTwoPassFilter::GenerateVertexShader(
        filter.m_vecKernelWeights, filter.m_nKernelRadius, filter.m_nOffsetPairCount);
    const std::string fragment = GLGaussTwoPassFilter::GenerateFragmentShader(
        filter.m_vecKernelWeights, filter.m_nKernelRadius, filter.m_nOffsetPairCount);
    for (const std::string& part : c.vertexParts) EXPECT_TRUE(Contains(vertex, part)) << part;
    for (const std::string& part : c.fragmentParts) EXPECT_TRUE(Contains(fragment, part)) << part;
    // Full names only, also with the shader-name switch off.
    for (const char* name : {"a_position", "a_texcoord", "u_mvpMatrix", "u_hor_offset"}) {
      EXPECT_TRUE(Contains(vertex, name)) << name;
    }
    EXPECT_TRUE(Contains(fragment, "uniform sampler2D s_texture;"));
    EXPECT_TRUE(Contains(fragment, "lowp vec4 sum"));
    EXPECT_LT(vertex.size(), 3000u);
    EXPECT_LT(fragment.size(), 3000u);
  }
}

TEST_F(GaussianBlurFilterTest, TwoPassFragmentReadsPairsBeyondTheVaryingsItself) {
  // Radius 18 needs nine pairs; seven travel as varyings, two are computed in the fragment.
  std::vector<float> weights(19, 0.01f);
  // The last argument is the number of pairs passed as varyings. It may be smaller than the radius
  // needs, and the generator then has to cover the rest itself.
  const std::string fragment = GLGaussTwoPassFilter::GenerateFragmentShader(weights, 18, 7);
  // One centre and two sides for each of the seven pairs: 1 + 2 * 7 = 15.
  EXPECT_TRUE(Contains(fragment, "v_sample_texcoords[15]"));
  EXPECT_TRUE(Contains(fragment, "vec2 sample_step = vec2(u_hor_offset, u_ver_offset);"));
  // Taps 15, 16 and 17, 18 of equal weight merge at 15.5 and 17.5.
  EXPECT_TRUE(Contains(fragment, "v_sample_texcoords[0] + sample_step * 15.500000) * 0.020000"));
  // The weight is the sum of the merged pair, 0.01 + 0.01. The line above checks one extra pair on
  // the plus side and this one checks the other pair on the minus side.
  EXPECT_TRUE(Contains(fragment, "v_sample_texcoords[0] - sample_step * 17.500000) * 0.020000"));
}

TEST_F(GaussianBlurFilterTest, TwoPassWithStepZeroReturnsTheSource) {
  // Bytes as floats: the 8-bit intermediate holds them exactly.
  FloatImage source = lvtest::RandomImage(24, 16, 7);
  for (float& v : source.pixels) v = Quantize8(v);
  const FloatImage& expected = source;
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  GLGaussTwoPassFilter filter;
  // Sigma is set before Prepare because Initialize derives the kernel from it.
  filter.m_fSigma = 2.0f;
  Prepare(filter, source);
  // The intermediate starts smaller than the canvas. Unless the draw enlarged it, the fine detail
  // of the source would be lost and the comparison would fail.
  ProvideMiddleFbo(filter.m_pMiddleFbo, 4, 4);
  // With step 0 all taps read the centre texel, so the result is the source times the sum of the
  // weights.
  filter.m_fSampleStep = 0.0f;
  filter.BindSource(texture.get(), 0);
  FloatTarget target(source.width, source.height);
  filter.FilterWholeCanvasToFBO();
  // The weights sum to 1 within the six decimals of the text; the sum is kept at low
  // precision (half floats on this driver), a few thousandths at most.
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 2e-3f);
}

TEST_F(GaussianBlurFilterTest, TwoPassBlursAlongXThenYLikeTheCpuKernel) {
  // Width and height differ, so a mix-up of the two axes shows in the result.
  const FloatImage source = lvtest::RandomImage(32, 24, 11);
  // The two sigmas give radii 4 and 6, so both kernels that the cap allows are drawn.
  for (float sigma : {1.0f, 2.0f}) {
    SCOPED_TRACE(sigma);
    // The intermediate is resized to the canvas by the draw.
    const float difference = TwoPassDifference(source, sigma, 4, 4, [&](auto& filter) {
      EXPECT_EQ(filter.m_pMiddleFbo->m_nWidth, source.width);
      EXPECT_EQ(filter.m_pMiddleFbo->m_nHeight, source.height);
    });
    // One 8-bit level for the intermediate plus the driver's bilinear weight precision.
    EXPECT_LT(difference, 1.5f * kByteLevel);
  }
}

TEST_F(GaussianBlurFilterTest, TwoPassUsesFullNamesAlsoWithTheShaderNameSwitchOn) {
  // The switch is set before the filter is initialised inside TwoPassDifference. The generated
  // texts hold full names in either state, so the filter must send full names in either state too.
  m_context->GetGlobalStateService()->m_bShaderName = true;
  const FloatImage source = lvtest::RandomImage(16, 16, 3);
  EXPECT_LT(TwoPassDifference(source, 1.0f, source.width, source.height, [](auto&) {}),
            1.5f * kByteLevel);
}

TEST_F(GaussianBlurFilterTest, TwoPassDrawsIntoTheOwnersTargetAndLeavesItBound) {
  // A blur whose weights sum to 1 leaves a constant image as it is, so the source itself serves as
  // the reference at the end.
  const FloatImage source(8, 8, 0.5f);
  auto texture = lvtest::MakeTexture(source);
  GLGaussTwoPassFilter filter;
  filter.m_fSigma = 1.0f;
  Prepare(filter, source);
  ProvideMiddleFbo(filter.m_pMiddleFbo, 8, 8);
  filter.m_fSampleStep = 1.0f;
  filter.BindSource(texture.get(), 0);
  FloatTarget target(8, 8);
  filter.FilterWholeCanvasToFBO();
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  // The first pass draws into the intermediate, so the filter has to find its way back to the
  // caller's framebuffer for the second pass and leave it bound.
  EXPECT_EQ(static_cast<GLuint>(bound), target.Id());
  // The expected value is 0, so the variable starts at something else.
  GLint arrayBuffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  EXPECT_EQ(arrayBuffer, 0);
  for (GLuint attribute = 0; attribute < 4; ++attribute) {
    GLint enabled = GL_TRUE;
    glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE) << attribute;
  }
  // 0.5 is stored in the intermediate as 128/255 = 0.50196. That is half a level off and leaves
  // some room for the rounding of the weights.
  EXPECT_LT(lvtest::MaxDifference(target.Read(), source), kByteLevel);
}

TEST_F(GaussianBlurFilterTest, TwoPassRefusesToDrawWithoutItsInputs) {
  lvtest::LogCapture log;
  GLGaussTwoPassFilter noContext;
  EXPECT_FALSE(noContext.Initialize());
  EXPECT_TRUE(log.Contains("GLGaussTwoPassFilter::Initialize:: m_pServiceContextRef is nullptr!"));

  auto texture = lvtest::MakeTexture(FloatImage(8, 8, 0.5f));
  GLGaussTwoPassFilter noProgram;
  noProgram.m_pServiceContextRef = m_context.get();
  // 0.2 rounds to 0 and this filter has no earlier program, so Initialize fails here where it
  // succeeded for the filter that was initialised before.
  noProgram.m_fSigma = 0.2f;
  EXPECT_FALSE(noProgram.Initialize());
  noProgram.SetCanvasSize(8, 8);
  noProgram.BindSource(texture.get(), 0);
  noProgram.m_bExternalFBO = true;
  // The capture still holds the earlier messages. It is emptied so that the next check sees the
  // draw's message alone.
  log.Clear();
  noProgram.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Contains("IsEnableRender::return false. m_pRefProgram is nullptr!"));

  GLGaussTwoPassFilter noSource;
  // No sigma is set, so the default one must already yield a program for Prepare to succeed.
  Prepare(noSource, FloatImage(8, 8));
  ProvideMiddleFbo(noSource.m_pMiddleFbo, 8, 8);
  // The target is filled with 0.25 so that a clear or a draw would be noticed.
  FloatTarget target(8, 8, 0.25f);
  log.Clear();
  noSource.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Contains("GLBaseFilter::CheckTexture::return false. Src Texture is nullptr!"));
  EXPECT_LT(lvtest::MaxDifference(target.Read(), FloatImage(8, 8, 0.25f)), 1e-6f);
}

// ---- 3x3 and 9-tap line kernels --------------------------------------------------------

FloatImage SimpleGaussReference(const FloatImage& s, float cur, float con4, float con8) {
  // The CPU form of the 3x3 kernel: one weight for the centre, one for the four edge neighbours
  // and one for the four corners, with reads past the border clamped.
  FloatImage out(s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float edges = s.Clamped(x - 1, y, c) + s.Clamped(x + 1, y, c) +
                            s.Clamped(x, y - 1, c) + s.Clamped(x, y + 1, c);
        const float corners = s.Clamped(x + 1, y + 1, c) + s.Clamped(x - 1, y - 1, c) +
                              s.Clamped(x - 1, y + 1, c) + s.Clamped(x + 1, y - 1, c);
        out.At(x, y, c) = cur * s.At(x, y, c) + con4 * edges + con8 * corners;
      }
      // The filter does not blur alpha but writes 1, whatever the source holds.
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

TEST_F(GaussianBlurFilterTest, SimpleGaussWeighsCentreEdgesAndCornersAndWritesAlphaOne) {
  const FloatImage source = lvtest::RandomImage(20, 12, 5);
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  struct Weights {
    float cur, con4, con8;
  };
  // Both sets sum to 1: 0.25 + 4 * 0.125 + 4 * 0.0625 and 0.5 + 4 * 0.1 + 4 * 0.025. The second
  // differs from the defaults, which shows that the fields reach the shader.
  for (const Weights& w : {Weights{0.25f, 0.125f, 0.0625f}, Weights{0.5f, 0.1f, 0.025f}}) {
    GLSimpleGaussFilter filter;
    Prepare(filter, source);
    // Offsets are in texture coordinates, so one texel is 1/20 across and 1/12 up for this image.
    filter.m_fCoordOffset[0] = 1.0f / source.width;
    filter.m_fCoordOffset[1] = 1.0f / source.height;
    filter.m_fCurWeight = w.cur;
    filter.m_f4ConWeight = w.con4;
    filter.m_f8ConWeight = w.con8;
    filter.BindSource(texture.get(), 0);
    FloatTarget target(source.width, source.height);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    // No matrix: the program has none to take.
    EXPECT_FALSE(LoggedMissingName(log));
    EXPECT_LT(
        lvtest::MaxDifference(target.Read(), SimpleGaussReference(source, w.cur, w.con4, w.con8)),
        1e-4f);
  }
}

TEST_F(GaussianBlurFilterTest, SimpleGaussDefaultsAndMessages) {
  GLSimpleGaussFilter filter;
  // These are read before Initialize, so they are the values the constructor gives.
  EXPECT_FLOAT_EQ(filter.m_fCurWeight, 0.25f);
  EXPECT_FLOAT_EQ(filter.m_f4ConWeight, 0.125f);
  EXPECT_FLOAT_EQ(filter.m_f8ConWeight, 0.0625f);
  lvtest::LogCapture log;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_TRUE(log.Contains("GLSimpleGaussFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  // The same object can be initialised after a failed attempt once it has its context.
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  EXPECT_EQ(Registered("OGL_GAUSS_SIMPLE"), filter.m_pRefProgram);
  // Without the owner's target and without a resource service there is nothing to bind.
  if (m_context->GetGLResourceService() == nullptr) {
    auto texture = lvtest::MakeTexture(FloatImage(4, 4));
    filter.SetCanvasSize(4, 4);
    filter.BindSource(texture.get(), 0);
    log.Clear();
    filter.FilterWholeCanvasToFBO();
    EXPECT_TRUE(log.Contains("GLSimpleGaussFilter::FilterWholeCanvasToFBO::BindFBO fail"));
  }
}

TEST_F(GaussianBlurFilterTest, LineKernelLoadsItsDefaultWeightsAtEveryInitialize) {
  GLFixGaussKernel1DFilter filter;
  // The constructor's centre weight is 0.18 while Initialize sets 0.1802, so the two stages can be
  // told apart.
  EXPECT_FLOAT_EQ(filter.m_fCurWeight, 0.18f);
  filter.m_pServiceContextRef = m_context.get();
  // Both changes must be lost. A caller who wants other weights has to set them after Initialize.
  filter.m_fCurWeight = 0.5f;
  filter.m_fNeighborWeight[3] = 0.7f;
  ASSERT_TRUE(filter.Initialize());
  EXPECT_EQ(Registered("OGL_GAUSS_FIX_KERNEL_1D"), filter.m_pRefProgram);
  // Entries 0 to 3 belong to taps -4 to -1 and entries 4 to 7 to taps +1 to +4, so the list rises
  // towards the centre and falls again.
  const float expected[8] = {0.0498f, 0.0901f, 0.1199f, 0.1501f,
                             0.1501f, 0.1199f, 0.0901f, 0.0498f};
  EXPECT_FLOAT_EQ(filter.m_fCurWeight, 0.1802f);
  float sum = filter.m_fCurWeight;
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(filter.m_fNeighborWeight[i], expected[i]);
    sum += filter.m_fNeighborWeight[i];
  }
  // 0.1802 + 2 * (0.0498 + 0.0901 + 0.1199 + 0.1501) = 1, so a constant image keeps its value.
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

TEST_F(GaussianBlurFilterTest, LineKernelBlursColourAndAlphaAlongItsStep) {
  const FloatImage source = lvtest::RandomImage(24, 20, 9);
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  struct Direction {
    int dx, dy;
  };
  // One texel along x, one along y and two along x. The last shows that the step scales the
  // distance: tap 4 then lies eight texels away.
  for (const Direction& d : {Direction{1, 0}, Direction{0, 1}, Direction{2, 0}}) {
    SCOPED_TRACE(d.dx * 10 + d.dy);
    GLFixGaussKernel1DFilter filter;
    Prepare(filter, source);
    // Uneven weights show that taps -k and +k are not swapped.
    const float neighbors[8] = {0.01f, 0.02f, 0.05f, 0.3f, 0.1f, 0.07f, 0.04f, 0.01f};
    // The weights are copied after Prepare, since Initialize would put the defaults back. With the
    // centre of 0.4 they sum to 0.38 + 0.22 + 0.4 = 1.
    std::copy(neighbors, neighbors + 8, filter.m_fNeighborWeight);
    filter.m_fCurWeight = 0.4f;
    // The step is a fraction of the image, so two texels of a width of 24 are 2/24.
    filter.m_fCoordOffset[0] = static_cast<float>(d.dx) / source.width;
    filter.m_fCoordOffset[1] = static_cast<float>(d.dy) / source.height;
    filter.BindSource(texture.get(), 0);
    FloatTarget target(source.width, source.height);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_FALSE(LoggedMissingName(log));

    FloatImage expected(source.width, source.height);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x)
        for (int c = 0; c < 4; ++c) {
          float sum = 0.4f * source.At(x, y, c);
          for (int k = 1; k <= 4; ++k) {
            // For k = 1 this is entry 3 for the left tap, and the next line takes entry 4 for the
            // right one. For k = 4 they are entries 0 and 7.
            sum += neighbors[4 - k] * source.Clamped(x - k * d.dx, y - k * d.dy, c);
            sum += neighbors[3 + k] * source.Clamped(x + k * d.dx, y + k * d.dy, c);
          }
          expected.At(x, y, c) = sum;
        }
    EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-4f);
  }
}

TEST_F(GaussianBlurFilterTest, LineKernelAndFullMaskKeepAConstantImage) {
  const FloatImage source(16, 16, 0.625f);
  const FloatImage fullMask(16, 16, 1.0f);
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  auto mask = lvtest::MakeTexture(fullMask, GL_RGBA32F);
  GLFixGaussKernel1DFilter line;
  Prepare(line, source);
  // One component is enough, because the taps of a constant image agree in any direction.
  line.m_fCoordOffset[0] = 1.0f / 16;
  line.BindSource(texture.get(), 0);
  FloatTarget lineTarget(16, 16);
  line.FilterWholeCanvasToFBO();
  EXPECT_LT(lvtest::MaxDifference(lineTarget.Read(), source), 1e-4f);

  GLFixGaussKernelWithMask1DFilter masked;
  Prepare(masked, source);
  masked.m_fCoordOffset[1] = 1.0f / 16;
  masked.BindSource(texture.get(), 0);
  masked.BindMask(mask.get(), 0);
  FloatTarget maskedTarget(16, 16);
  masked.FilterWholeCanvasToFBO();
  // The line kernel keeps the source's alpha of 0.625, but the masked one writes alpha 1, so its
  // reference differs in that channel.
  FloatImage expected = source;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) expected.At(x, y, 3) = 1.0f;
  EXPECT_LT(lvtest::MaxDifference(maskedTarget.Read(), expected), 1e-4f);
}

// The alpha-only kernel on an 8-bit source of the canvas size: one texel apart along either
// axis the gathers give the nine taps' alpha exactly, uneven weights included, with the colour
// left 0, and the stored result is the nine-tap one; another whole or half number of texels
// apart, texel fetches and linear reads between texels give the taps' alpha to the bit, the
// colour left 0; taps along both axes, a canvas of another size or the option off blur all
// four channels with the taps.
TEST_F(GaussianBlurFilterTest, AlphaOnlyKernelGathersTheTapsExactly) {
  // Both sizes are odd and they differ, so swapped axes and rows of the wrong length show up.
  const int width = 37;
  const int height = 23;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  // A fixed start value gives the same noise in each run. The multiplication wraps at 32 bits,
  // which is defined for unsigned types.
  uint32_t state = 7u;
  for (uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(state >> 24);
  }
  FloatImage source(width, height);
  // Division by 255 gives the value the shader reads from a normalised 8-bit texel, so source and
  // texture agree.
  for (std::size_t i = 0; i < bytes.size(); ++i) source.pixels[i] = bytes[i] / 255.0f;
  ServiceEngine::GLTexture texture(width, height, bytes.data(), GL_RGBA);
  ASSERT_TRUE(texture.m_bIsValid);
  // Uneven weights show that taps -k and +k are not swapped and that no tap is dropped.
  const float neighbors[8] = {0.01f, 0.02f, 0.05f, 0.3f, 0.1f, 0.07f, 0.04f, 0.01f};
  // The last two fields say which path the draw must take: gathers, texel fetches or, when both
  // are false, the plain taps.
  struct Case {
    float stepX, stepY;
    int canvasWidth;
    bool alphaOnly;
    bool gathers;
    bool texels;
  };
  // A step of 1.25 is neither a whole nor a half number of texels, so it falls back to the plain
  // taps although the option is on.
  const std::vector<Case> cases = {
      {1.0f, 0.0f, width, true, true, false},   {0.0f, 1.0f, width, true, true, false},
      {1.5f, 0.0f, width, true, false, true},   {0.0f, 2.0f, width, true, false, true},
      {0.0f, 1.5f, width, true, false, true},   {2.5f, 0.0f, width, true, false, true},
      {0.5f, 0.0f, width, true, false, true},   {0.0f, 3.0f, width, true, false, true},
      {1.25f, 0.0f, width, true, false, false}, {1.0f, 0.0f, width, false, false, false},
      {1.0f, 1.0f, width, true, false, false},  {1.0f, 0.0f, width - 1, true, false, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stepX << " " << c.stepY << " " << c.canvasWidth << " "
                                    << c.alphaOnly);
    GLFixGaussKernel1DFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    // The option is set before Initialize here, yet the branches below switch it off on the same
    // filter without a further Initialize and the next draw follows it.
    filter.m_bAlphaOnly = c.alphaOnly;
    ASSERT_TRUE(filter.Initialize());
    std::copy(neighbors, neighbors + 8, filter.m_fNeighborWeight);
    filter.m_fCurWeight = 0.4f;
    filter.SetCanvasSize(c.canvasWidth, height);
    filter.m_bExternalFBO = true;
    // The step is measured against the canvas. With a canvas of 36 over a texture of 37 texels,
    // 1/36 is no longer one texel of the source.
    filter.m_fCoordOffset[0] = c.stepX / c.canvasWidth;
    filter.m_fCoordOffset[1] = c.stepY / height;
    filter.BindSource(&texture, 0);
    // The 0.5 fill makes the colour checks meaningful: a channel reads 0 only if the draw wrote
    // it.
    FloatTarget target(c.canvasWidth, height, 0.5f);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_FALSE(LoggedMissingName(log));
    EXPECT_FALSE(log.Contains("Could not"));
    // The path is asked for directly, because a correct picture alone would not show which one
    // produced it.
    EXPECT_EQ(filter.GatheredLastDraw(), c.gathers);
    EXPECT_EQ(filter.FetchedTexelsLastDraw(), c.texels);
    const FloatImage drawn = target.Read();
    if (c.gathers) {
      FloatImage expected(width, height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          float sum = 0.4f * source.At(x, y, 3);
          for (int k = 1; k <= 4; ++k) {
            // The casts lose nothing, since the gathering cases have steps of exactly 0 or 1.
            sum += neighbors[4 - k] *
                   source.Clamped(x - k * static_cast<int>(c.stepX), y - k * static_cast<int>(c.stepY), 3);
            sum += neighbors[3 + k] *
                   source.Clamped(x + k * static_cast<int>(c.stepX), y + k * static_cast<int>(c.stepY), 3);
          }
          expected.At(x, y, 3) = sum;
        }
      // The last two arguments are the first and last channel compared, here alpha alone. The next
      // check takes 0 to 2, the colour.
      EXPECT_LT(lvtest::MaxDifference(drawn, expected, 3, 3), 1e-6f);
      EXPECT_EQ(lvtest::MaxDifference(drawn, FloatImage(width, height, 0.0f), 0, 2), 0.0f);
      // Stored at 8 bits, alpha is the nine-tap kernel's to the level.
      ServiceEngine::GLFrameBufferObject gathered(width, height, GL_RGBA);
      ServiceEngine::GLFrameBufferObject tapped(width, height, GL_RGBA);
      // The filter draws into the bound framebuffer, so binding another one redirects the next
      // draw without touching the filter.
      ASSERT_TRUE(gathered.Bind());
      filter.FilterWholeCanvasToFBO();
      // Switching the option on the same filter keeps the uneven weights, which a new Initialize
      // would replace with the defaults.
      filter.m_bAlphaOnly = false;
      ASSERT_TRUE(tapped.Bind());
      filter.FilterWholeCanvasToFBO();
      EXPECT_FALSE(filter.GatheredLastDraw());
      EXPECT_EQ(lvtest::MaxDifference(lvtest::ReadRgba8(gathered), lvtest::ReadRgba8(tapped), 3, 3),
                0.0f);
    } else if (c.texels) {
      EXPECT_EQ(lvtest::MaxDifference(drawn, FloatImage(width, height, 0.0f), 0, 2), 0.0f);
      filter.m_bAlphaOnly = false;
      FloatTarget tapped(width, height, 0.5f);
      filter.FilterWholeCanvasToFBO();
      EXPECT_FALSE(filter.FetchedTexelsLastDraw());
      // The fetched result must equal the plain taps exactly, so there is no tolerance. The second
      // target has the same float format, which hides no difference by rounding.
      EXPECT_EQ(lvtest::MaxDifference(drawn, tapped.Read(), 3, 3), 0.0f);
      // The taps moved the noise, so the comparison holds something.
      EXPECT_GT(lvtest::MaxDifference(drawn, source, 3, 3), 0.05f);
    } else {
      // The taps blur colour too: a noisy source leaves no channel at 0 or at the clear value.
      EXPECT_GT(lvtest::MaxDifference(drawn, FloatImage(c.canvasWidth, height, 0.5f), 0, 2), 0.05f);
    }
  }
}

// ---- Mask-weighted line kernels --------------------------------------------------------

// Source taps at (x, y) + k (dx, dy) texels; `maskAt(x, y, k)` gives the mask at tap k.
FloatImage MaskedReference(const FloatImage& s, const float weights[9], int dx, int dy,
                           const std::function<float(int, int, int)>& maskAt) {
  FloatImage out(s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      // Sums the mask-scaled weights so that the colour can be divided by them. A tap whose mask
      // is 0 adds to neither sum.
      double weightSum = 0.0;
      double colour[3] = {0.0, 0.0, 0.0};
      for (int k = -4; k <= 4; ++k) {
        // Tap k runs from -4 to 4 and its weight sits at k + 4, so the centre weight is entry 4.
        const double c = maskAt(x, y, k) * weights[k + 4];
        weightSum += c;
        for (int ch = 0; ch < 3; ++ch) colour[ch] += s.Clamped(x + k * dx, y + k * dy, ch) * c;
      }
      // The mask is used twice: at the taps it scales the weights, and at the centre it decides
      // how much of the blur replaces the source.
      const double centreMask = maskAt(x, y, 0);
      for (int ch = 0; ch < 3; ++ch) {
        // The small addend keeps the division defined when all taps are masked out. The colour is
        // then 0 / 0.00001 = 0, and the centre mask of 0 leaves the source.
        double blurred = colour[ch] / (weightSum + 0.00001);
        blurred = blurred < 0.0 ? 0.0 : (blurred > 1.0 ? 1.0 : blurred);
        out.At(x, y, ch) =
            static_cast<float>(s.At(x, y, ch) * (1.0 - centreMask) + blurred * centreMask);
      }
      // As in the 3x3 kernel, alpha is written as 1 and not blurred.
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

TEST_F(GaussianBlurFilterTest, MaskWeightedKernelAgainstTheCpuReference) {
  const FloatImage source = lvtest::RandomImage(24, 16, 21);
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  // Masks: zeros leave the source, ones give the normalised blur, random mixes both, and a
  // hole next to the centre drops out of both sums instead of darkening.
  FloatImage zeros(24, 16, 0.0f);
  FloatImage ones(24, 16, 1.0f);
  FloatImage random = lvtest::RandomImage(24, 16, 22);
  FloatImage hole(24, 16, 1.0f);
  // The hole is the whole column 11, so pixels up to four columns away on both sides have one tap
  // masked out.
  for (int y = 0; y < 16; ++y)
    for (int c = 0; c < 4; ++c) hole.At(11, y, c) = 0.0f;
  // The first list sums to 1 and the second to 3.3. The same reference fits both because the
  // filter divides by the weights it used.
  const float lists[2][9] = {{0.016261142f, 0.052012403f, 0.119340986f, 0.19642612f, 0.23191871f,
                              0.19642612f, 0.119340986f, 0.052012403f, 0.016261142f},
                             {0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 0.4f, 0.3f, 0.2f}};
  int index = 0;
  for (const FloatImage* maskImage : {&zeros, &ones, &random, &hole}) {
    for (const float* weights : {lists[0], lists[1]}) {
      // The trace runs from 0 to 7: half of it, rounded down, is the mask and the remainder is the
      // weight list. Trace 5, for example, is the random mask with the second list.
      SCOPED_TRACE(index++);
      auto mask = lvtest::MakeTexture(*maskImage, GL_RGBA32F);
      GLFixGaussKernelWithMask1DFilter filter;
      Prepare(filter, source);
      // The list is set after Prepare, because Initialize loads the default one.
      filter.SetWeightList(weights);
      filter.m_fCoordOffset[0] = 1.0f / source.width;
      filter.BindSource(texture.get(), 0);
      filter.BindMask(mask.get(), 0);
      FloatTarget target(source.width, source.height);
      lvtest::LogCapture log;
      filter.FilterWholeCanvasToFBO();
      EXPECT_FALSE(LoggedMissingName(log));
      const FloatImage expected = MaskedReference(source, weights, 1, 0, [&](int x, int y, int k) {
        // The mask is read at the tap's own texel with the same step as the source, clamped at the
        // border. One channel is enough.
        return maskImage->Clamped(x + k, y, 0);
      });
      EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-4f);
    }
  }
}

TEST_F(GaussianBlurFilterTest, MaskWeightedKernelDividesByTheWeightSumPlusATenThousandth) {
  // A lone centre weight of 0.00001 under a full mask: the blurred colour is half the centre.
  const FloatImage source = lvtest::RandomImage(8, 8, 4);
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  auto mask = lvtest::MakeTexture(FloatImage(8, 8, 1.0f), GL_RGBA32F);
  GLFixGaussKernelWithMask1DFilter filter;
  Prepare(filter, source);
  const float weights[9] = {0, 0, 0, 0, 0.00001f, 0, 0, 0, 0};
  filter.SetWeightList(weights);
  filter.m_fCoordOffset[0] = 1.0f / 8;
  filter.BindSource(texture.get(), 0);
  filter.BindMask(mask.get(), 0);
  FloatTarget target(8, 8);
  filter.FilterWholeCanvasToFBO();
  FloatImage expected = source;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The full mask leaves nothing of the direct source term, so the pixel is c * 0.00001 /
      // (0.00001 + 0.00001) = c / 2.
      for (int c = 0; c < 3; ++c) expected.At(x, y, c) = source.At(x, y, c) * 0.5f;
      expected.At(x, y, 3) = 1.0f;
    }
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-3f);
}

TEST_F(GaussianBlurFilterTest, MaskWeightedKernelsNeedSourceAndMask) {
  auto texture = lvtest::MakeTexture(FloatImage(4, 4, 0.5f));
  GLFixGaussKernelWithMask1DFilter plain;
  GLFixGaussKernelWithMask1DByExtraCoordFilter extra;
  // Both filters are driven through the base type, and both must log the base's message since they
  // share its check.
  for (GLFixGaussKernelWithMask1DFilter* filter :
       std::vector<GLFixGaussKernelWithMask1DFilter*>{&plain, &extra}) {
    Prepare(*filter, FloatImage(4, 4));
    // One round has a source and no mask, the other a mask and no source. The filter is kept
    // between rounds, so the missing texture is set to null explicitly.
    for (bool sourceSet : {true, false}) {
      filter->BindSource(sourceSet ? texture.get() : nullptr, 0);
      filter->BindMask(sourceSet ? nullptr : texture.get(), 0);
      FloatTarget target(4, 4, 0.25f);
      lvtest::LogCapture log;
      filter->FilterWholeCanvasToFBO();
      EXPECT_TRUE(log.Contains(
          "GLFixGaussKernelWithMask1DFilter::CheckTexture::return false. Src/Mask Texture is "
          "nullptr!"));
      // The target still holds its fill value, so the refusal came before any drawing.
      EXPECT_LT(lvtest::MaxDifference(target.Read(), FloatImage(4, 4, 0.25f)), 1e-6f);
    }
  }
}

TEST_F(GaussianBlurFilterTest, ExtraCoordinateKernelReadsTheMaskOnItsOwnGrid) {
  // The mask has half the source's size: one mask texel covers 2 x 2 source texels, and its
  // step is one mask texel while the source step is one source texel.
  const FloatImage source = lvtest::RandomImage(16, 8, 31);
  FloatImage maskImage = lvtest::RandomImage(8, 4, 32);
  // One texel is forced to 0 and one to 1, so that both ends of the mask range occur whatever the
  // noise gives.
  maskImage.At(3, 1, 0) = 0.0f;
  maskImage.At(5, 2, 0) = 1.0f;
  auto texture = lvtest::MakeTexture(source, GL_RGBA32F);
  auto mask = lvtest::MakeTexture(maskImage, GL_RGBA32F);
  GLFixGaussKernelWithMask1DByExtraCoordFilter filter;
  Prepare(filter, source);
  EXPECT_EQ(Registered("OGL_GAUSS_FIX_KERNEL_WITH_MASK_1D_BY_EXTRA_COORD"), filter.m_pRefProgram);
  const float weights[9] = {0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 0.4f, 0.3f, 0.2f};
  filter.SetWeightList(weights);
  // The source step and the mask step are set separately: 1/16 is one source texel and 1/8 is one
  // mask texel.
  filter.m_fCoordOffset[0] = 1.0f / 16;
  filter.m_fMaskCoordOffset[0] = 1.0f / 8;
  filter.BindSource(texture.get(), 0);
  filter.BindMask(mask.get(), 0);
  FloatTarget target(16, 8);
  lvtest::LogCapture log;
  filter.FilterWholeCanvasToFBO();
  EXPECT_FALSE(LoggedMissingName(log));
  // Source texel 5 has its centre at 5.5 / 16, which is 2.75 mask texels, so it lies in mask texel
  // 5 / 2 = 2. Its tap k = 1 then reads source texel 6 but mask texel 3.
  const FloatImage expected = MaskedReference(source, weights, 1, 0, [&](int x, int y, int k) {
    // Source texel centre (x + 0.5) / 16 lies in mask texel x / 2; the tap k mask texels on.
    return maskImage.Clamped(x / 2 + k, y / 2, 0);
  });
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), 1e-4f);

  // The base's matrix only: the Catmull-Rom sizes are not sent to this program.
  filter.m_bCatMullRomSample = true;
  // The first draw's messages are dropped. The second draw is judged by its log alone, as its
  // picture is not read.
  log.Clear();
  filter.FilterWholeCanvasToFBO();
  EXPECT_FALSE(LoggedMissingName(log));
}

TEST_F(GaussianBlurFilterTest, MaskWeightedKernelsLoadTheirDefaultListAndKeys) {
  GLFixGaussKernelWithMask1DFilter plain;
  GLFixGaussKernelWithMask1DByExtraCoordFilter extra;
  lvtest::LogCapture log;
  // Both are tried without a context first, and each must log under its own class name.
  EXPECT_FALSE(plain.Initialize());
  EXPECT_FALSE(extra.Initialize());
  EXPECT_TRUE(log.Contains(
      "GLFixGaussKernelWithMask1DFilter::Initialize:: m_pServiceContextRef is nullptr!"));
  EXPECT_TRUE(
      log.Contains("GLFixGaussKernelWithMask1DByExtraCoordFilter::Initialize:: "
                   "m_pServiceContextRef is nullptr!"));
  plain.m_pServiceContextRef = m_context.get();
  extra.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(plain.Initialize());
  ASSERT_TRUE(extra.Initialize());
  EXPECT_EQ(Registered("OGL_GAUSS_FIX_KERNEL_WITH_MASK_1D"), plain.m_pRefProgram);
  // The two filters have different shaders, so they must not end up sharing one registered
  // program.
  EXPECT_NE(plain.m_pRefProgram, extra.m_pRefProgram);
  // The default list belongs to the base class, and both filters must hold a copy of it after
  // Initialize.
  for (int i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(plain.m_fWeightList[i],
                    GLFixGaussKernelWithMask1DFilter::kDefaultWeightList[i]);
    EXPECT_FLOAT_EQ(extra.m_fWeightList[i],
                    GLFixGaussKernelWithMask1DFilter::kDefaultWeightList[i]);
  }
  // The centre is also checked against a literal, since the loop alone would accept any list as
  // long as the fields match it.
  EXPECT_FLOAT_EQ(plain.m_fWeightList[4], 0.23191871f);
}

}  // namespace
