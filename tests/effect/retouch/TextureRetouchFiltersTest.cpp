// The filters of the texture retouch: luma to alpha, the 2 x 2 box, the line and n x n means,
// the guide coefficients and the three process filters, each against a CPU reference on
// float targets, with their defines and refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect/retouch/GLBox2x2Filter.h"
#include "effect/retouch/GLLumaToAlphaFilter.h"
#include "effect/retouch/GLMean1DFilter.h"
#include "effect/retouch/GLMeanFilter.h"
#include "effect/retouch/GLRetouchTextureGuideFilter.h"
#include "effect/retouch/GLRetouchTextureProcessNormalFilter.h"
#include "effect/retouch/GLRetouchTextureProcessWithMaskFilter.h"
#include "effect/retouch/GLRetouchTextureProcessWithTwoMaskFilter.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using lvtest::FloatImage;
using lvtest::FloatTarget;

// Finer than one step of an 8-bit channel (1/255, about 0.0039), so these comparisons only make
// sense on float textures and float targets. It still leaves room for rounded constants such as
// luma weights that sum to 0.9999.
constexpr float kTolerance = 1e-3f;

class TextureRetouchFiltersTest : public lvtest::FilterTest {
 protected:
  // The context pointer has to be set before Initialize, which refuses to run without one. A
  // failed ASSERT_TRUE leaves only this helper, not the calling test, and it also forces the
  // helper to return void.
  template <class Filter>
  void Prepare(Filter& filter, int width, int height) {
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(width, height);
    filter.m_bExternalFBO = true;
  }
  // Replaces the fixture's context with one built while the GPU identity is overridden. The
  // override lasts only until this function returns, so the new context must be created inside it.
  // Call this before Prepare on any filter that is to take the framebuffer fetch path, since
  // Prepare hands over whatever context is current.
  void UseAdrenoContext() {
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  // The target is created before the filter runs and stays alive until the pixels are read back.
  // The width and height should match the canvas size given to Prepare, otherwise the image cannot
  // be compared pixel by pixel with a reference.
  template <class Filter>
  FloatImage Draw(Filter& filter, int width, int height) {
    FloatTarget target(width, height);
    filter.FilterWholeCanvasToFBO();
    return target.Read();
  }
};

// The compacted name of a built-in program's input.
const char* Name(const char* full) {
  return ServiceEngine::ShaderTable::GetName(ServiceEngine::kShaderScopeCommon, full, false);
}

// The weights sum to 0.9999, so white gives 0.9999 rather than 1; the gap is a tenth of
// kTolerance.
float Luma(float r, float g, float b) { return 0.2989f * r + 0.587f * g + 0.114f * b; }

TEST_F(TextureRetouchFiltersTest, LumaToAlphaKeepsTheColourAndWritesLuma) {
  const FloatImage image = lvtest::RandomImage(9, 7, 3);
  auto texture = lvtest::MakeTexture(image);
  ServiceEngine::GLLumaToAlphaFilter filter;
  Prepare(filter, image.width, image.height);
  // With the fixture's default context the filter does not fetch from the framebuffer, so it needs
  // the source bound below, and its define string is empty.
  EXPECT_FALSE(filter.m_bUseFBOFetch);
  EXPECT_EQ(filter.GetDefines(), "");
  filter.BindSource(texture.get(), 0);
  const FloatImage out = Draw(filter, image.width, image.height);
  // Starting from a copy of the input means the colour channels must come through unchanged; only
  // alpha is replaced by the luma.
  FloatImage expected = image;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      expected.At(x, y, 3) = Luma(image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2));
    }
  EXPECT_LT(lvtest::MaxDifference(out, expected), kTolerance);
}

TEST_F(TextureRetouchFiltersTest, LumaToAlphaFetchesInPlaceWithoutSource) {
  UseAdrenoContext();
  ServiceEngine::GLLumaToAlphaFilter filter;
  Prepare(filter, 6, 4);
  ASSERT_TRUE(filter.m_bUseFBOFetch);
  EXPECT_EQ(filter.GetDefines(), "FRAMEBUFFER_FETCH_ADRENO");
  FloatTarget target(6, 4);
  // The clear colour is the filter's input here, as no source is bound. Its alpha of 0.3 differs
  // from the expected luma, 0.0598 + 0.2935 + 0.0912 = 0.4445, so a draw that did nothing would
  // fail the alpha check.
  glClearColor(0.2f, 0.5f, 0.8f, 0.3f);
  glClear(GL_COLOR_BUFFER_BIT);
  lvtest::LogCapture log;
  filter.FilterWholeCanvasToFBO();
  const FloatImage out = target.Read();
  // Refused draws log a line with "return false"; its absence shows that a null source is accepted
  // when fetching.
  EXPECT_FALSE(log.Contains("return false"));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_NEAR(out.At(x, y, 0), 0.2f, kTolerance);
      EXPECT_NEAR(out.At(x, y, 2), 0.8f, kTolerance);
      EXPECT_NEAR(out.At(x, y, 3), Luma(0.2f, 0.5f, 0.8f), kTolerance);
    }
}

TEST_F(TextureRetouchFiltersTest, LumaToAlphaRefusals) {
  ServiceEngine::GLLumaToAlphaFilter filter;
  Prepare(filter, 4, 4);
  // The fill of 0.5 is a marker: if the refused draw wrote anything else, the comparison after the
  // log check would notice.
  FloatTarget target(4, 4, 0.5f);
  lvtest::LogCapture log;
  filter.FilterWholeCanvasToFBO();
  EXPECT_TRUE(log.Contains(
      "GLLumaToAlphaFilter::CheckTexture::return false. Src Texture is nullptr without Fbo "
      "fetch!"));
  EXPECT_LT(lvtest::MaxDifference(target.Read(), FloatImage(4, 4, 0.5f)), kTolerance);

  // This filter never goes through Prepare, so its context pointer is still null when Initialize
  // is called.
  ServiceEngine::GLLumaToAlphaFilter orphan;
  lvtest::LogCapture initLog;
  EXPECT_FALSE(orphan.Initialize());
  EXPECT_TRUE(
      initLog.Contains("GLLumaToAlphaFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

TEST_F(TextureRetouchFiltersTest, BoxAveragesEachTwoByTwoBlockAlphaIncluded) {
  const FloatImage image = lvtest::RandomImage(12, 8, 5);
  auto texture = lvtest::MakeTexture(image);
  ServiceEngine::GLBox2x2Filter filter;
  Prepare(filter, 6, 4);
  // The output is half the source size, so each output centre falls on the corner shared by four
  // source texels: x = 0 lies at u = 1/12. Half a source texel to either side gives 0.5/12 and
  // 1.5/12, the centres of columns 0 and 1, so each tap reads one texel without blending.
  filter.m_fCoordOffset[0] = 0.5f / 12.0f;
  filter.m_fCoordOffset[1] = 0.5f / 8.0f;
  filter.BindSource(texture.get(), 0);
  const FloatImage out = Draw(filter, 6, 4);
  FloatImage expected(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      for (int c = 0; c < 4; ++c) {
        expected.At(x, y, c) =
            0.25f * (image.At(2 * x, 2 * y, c) + image.At(2 * x + 1, 2 * y, c) +
                     image.At(2 * x, 2 * y + 1, c) + image.At(2 * x + 1, 2 * y + 1, c));
      }
  EXPECT_LT(lvtest::MaxDifference(out, expected), kTolerance);
}

TEST_F(TextureRetouchFiltersTest, LineMeanWeightsNineTapsWithOpaqueAlpha) {
  const FloatImage image = lvtest::RandomImage(16, 5, 7);
  auto texture = lvtest::MakeTexture(image);
  ServiceEngine::GLMean1DFilter filter;
  Prepare(filter, image.width, image.height);
  // One texel along x and none along y makes the taps run along the row. Swapping the two values
  // would give the vertical pass.
  filter.m_fCoordOffset[0] = 1.0f / 16.0f;
  filter.m_fCoordOffset[1] = 0.0f;
  filter.BindSource(texture.get(), 0);
  const FloatImage out = Draw(filter, image.width, image.height);
  FloatImage expected(image.width, image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        // Taps beyond the border repeat the edge texel: at x = 0 the offsets -4 to 0 all read
        // column 0, which then counts five times out of nine.
        for (int k = -4; k <= 4; ++k) sum += image.Clamped(x + k, y, c);
        // The weight is the rounded 0.1111, not 1/9, so nine equal taps of 1 give 0.9999.
        expected.At(x, y, c) = 0.1111f * sum;
      }
      expected.At(x, y, 3) = 1.0f;
    }
  EXPECT_LT(lvtest::MaxDifference(out, expected), kTolerance);
}

// The n x n mean of taps `interval` pixels apart centred on each pixel, sampled bilinearly.
FloatImage MeanReference(const FloatImage& image, int n, int interval) {
  // The taps are centred by starting (n - 1) / 2 steps before the pixel. With n = 4 and interval 2
  // they lie at -3, -1, 1 and 3 texels, all on texel centres. With n = 2 and interval 1 they lie
  // at -0.5 and 0.5, between texels, which is why the reference has to sample bilinearly.
  FloatImage out(image.width, image.height);
  const float ox = static_cast<float>(interval) / image.width;
  const float oy = static_cast<float>(interval) / image.height;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const float u0 = (x + 0.5f) / image.width - ox * 0.5f * (n - 1);
      const float v0 = (y + 0.5f) / image.height - oy * 0.5f * (n - 1);
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int row = 0; row < n; ++row)
          for (int column = 0; column < n; ++column) {
            sum += lvtest::SampleBilinear(image, u0 + ox * column, v0 + oy * row, c);
          }
        out.At(x, y, c) = sum / static_cast<float>(n * n);
      }
    }
  return out;
}

TEST_F(TextureRetouchFiltersTest, MeanCountsTapsAndAveragesAllChannels) {
  // The expected n in each case with a positive interval equals kernel / interval + 2 in integer
  // division: 5 / 2 + 2 = 4, 0 / 1 + 2 = 2 and 15 / 8 + 2 = 3.
  struct Case {
    int kernel;
    int interval;
    int n;
  };
  // Intervals of 0 and below take one tap: no division by the interval.
  const std::vector<Case> cases = {{5, 2, 4},  {0, 1, 2}, {1, 1, 3},
                                   {15, 8, 3}, {5, 0, 1}, {5, -1, 1}};
  ASSERT_FALSE(cases.empty());
  const FloatImage image = lvtest::RandomImage(16, 12, 9);
  auto texture = lvtest::MakeTexture(image);
  // One filter instance runs through all the cases, so a tap count or step left over from the
  // previous case would show up as a mismatch.
  ServiceEngine::GLMeanFilter filter;
  Prepare(filter, image.width, image.height);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kernel " << c.kernel << " interval " << c.interval);
    EXPECT_EQ(ServiceEngine::GLMeanFilter::SmallKernelSize(c.kernel, c.interval), c.n);
    filter.m_nKernelSize = c.kernel;
    filter.m_nInterval = c.interval;
    filter.BindSource(texture.get(), 0);
    const FloatImage out = Draw(filter, image.width, image.height);
    // With n = 1 the reference multiplies both offsets by 0, so for intervals of 0 and -1 the
    // expected result is the source image itself.
    EXPECT_LT(lvtest::MaxDifference(out, MeanReference(image, c.n, std::max(c.interval, 0))),
              kTolerance);
  }
}

TEST_F(TextureRetouchFiltersTest, MeanSendsTheKernelUniforms) {
  ServiceEngine::GLMeanFilter filter;
  Prepare(filter, 10, 10);
  filter.m_nKernelSize = 5;
  filter.m_nInterval = 2;
  auto texture = lvtest::MakeTexture(lvtest::RandomImage(10, 10, 1));
  filter.BindSource(texture.get(), 0);
  Draw(filter, 10, 10);
  // Uniform values stay in the program object after a draw, so they can be queried here without
  // binding the program again.
  const GLuint program = filter.m_pRefProgram->m_nProgramHandle;
  // Both start at 0, which neither expectation accepts. If a name is not found, its location is
  // -1, the query leaves the variable untouched and the test fails.
  GLint n = 0;
  GLfloat rcp = 0.0f;
  glGetUniformiv(program, glGetUniformLocation(program, Name("u_small_kernel_size")), &n);
  glGetUniformfv(program, glGetUniformLocation(program, Name("u_kernel_size_rcp")), &rcp);
  EXPECT_EQ(n, 4);
  // The reciprocal is of the tap count n x n, not of n: 1 / (4 x 4) = 0.0625.
  EXPECT_FLOAT_EQ(rcp, 0.0625f);
}

// (b, a) of the self-guided filter over the n x n taps, the guide in alpha.
FloatImage GuideReference(const FloatImage& image, int n, int interval, float epsilon) {
  FloatImage out(image.width, image.height);
  const float ox = static_cast<float>(interval) / image.width;
  const float oy = static_cast<float>(interval) / image.height;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const float u0 = (x + 0.5f) / image.width - ox * 0.5f * (n - 1);
      const float v0 = (y + 0.5f) / image.height - oy * 0.5f * (n - 1);
      // The sums are kept in double because the variance below is a small difference between two
      // nearly equal numbers in flat windows.
      double s[4] = {0, 0, 0, 0};
      double pa = 0.0;
      for (int row = 0; row < n; ++row)
        for (int column = 0; column < n; ++column) {
          float g[4];
          for (int c = 0; c < 4; ++c) {
            g[c] = lvtest::SampleBilinear(image, u0 + ox * column, v0 + oy * row, c);
            s[c] += g[c];
          }
          pa += g[3] * g[3];
        }
      for (double& v : s) v /= n * n;
      pa /= n * n;
      // Mean of the squares minus the square of the mean, taken over alpha alone; the three
      // colours share this one variance.
      const double variance = pa - s[3] * s[3];
      // Close to 0 where the guide is flat and close to 1 across a strong edge. Rounding can push
      // the variance slightly below 0, and the clamp then gives a = 0.
      const double a = std::max(0.0, variance / (variance + epsilon * epsilon));
      // Each colour uses its own mean with the shared a, so b = mean x (1 - a). With a = 0 the
      // pixel becomes the window mean; with a near 1, b almost vanishes and the pixel keeps its
      // own value.
      for (int c = 0; c < 3; ++c) out.At(x, y, c) = static_cast<float>(s[c] - a * s[c]);
      out.At(x, y, 3) = static_cast<float>(a);
    }
  return out;
}

TEST_F(TextureRetouchFiltersTest, GuideMatchesItsReferenceFlatAndEdge) {
  EffectEngine::GLRetouchTextureGuideFilter filter;
  Prepare(filter, 12, 10);
  filter.m_nInterval = 1;
  filter.m_nKernelSize = 1;  // n = 3
  filter.m_fEpsilon = 0.05f;

  const FloatImage noise = lvtest::RandomImage(12, 10, 11);
  auto noiseTexture = lvtest::MakeTexture(noise);
  filter.BindSource(noiseTexture.get(), 0);
  EXPECT_LT(lvtest::MaxDifference(Draw(filter, 12, 10), GuideReference(noise, 3, 1, 0.05f)),
            kTolerance);

  // Flat: a = 0, b = the mean. Edge (luma 0 | 1, var 2/9 >> eps^2): a = var / (var + eps^2).
  FloatImage edge(12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const float v = x < 6 ? 0.0f : 1.0f;
      // The dark side has colour 0.25 but luma 0, so the flat check can tell b, which must be
      // 0.25, from a, which must be 0.
      for (int c = 0; c < 3; ++c) edge.At(x, y, c) = x < 6 ? 0.25f : v;
      edge.At(x, y, 3) = v;
    }
  auto edgeTexture = lvtest::MakeTexture(edge);
  filter.BindSource(edgeTexture.get(), 0);
  const FloatImage out = Draw(filter, 12, 10);
  EXPECT_NEAR(out.At(1, 4, 3), 0.0f, kTolerance);
  EXPECT_NEAR(out.At(1, 4, 0), 0.25f, kTolerance);
  // Pixel 6's window has one dark and two bright columns: mean luma 2/3.
  const double mean = 2.0 / 3.0;
  // The guide holds only 0 and 1, so its mean square equals its mean: 2/3 - 4/9 = 2/9. That gives
  // a = 0.2222 / 0.2247, about 0.989.
  const double var = mean - mean * mean;
  EXPECT_NEAR(out.At(6, 4, 3), var / (var + 0.05 * 0.05), kTolerance);
  // The window's mean blue is (0.25 + 1 + 1) / 3 = 0.75, and b = 0.75 x (1 - 0.989), about 0.008.
  EXPECT_LT(out.At(6, 4, 2), 0.02f);
}

// CPU copies of all the textures a process filter can read. The frame sets the output size and the
// masks must match it, as they are read pixel by pixel; the guide and mean may be smaller, as they
// are sampled by normalised coordinates.
struct ProcessInputs {
  FloatImage frame;
  FloatImage guide;  // (b, a)
  FloatImage mean;
  FloatImage mask;
  FloatImage extra;
  FloatImage mole;
};

float Channel(const FloatImage& image, int x, int y, int c) { return image.At(x, y, c); }

// The process filters' result: smoothing by the coefficients at weight degree x m, then the
// clamped difference to the four-tap mean; pixels of weight 0 keep the frame.
FloatImage ProcessReference(const ProcessInputs& in, int masks, float degree, float sharpen,
                            float diffFactor, float minimum, float maximum, float interval) {
  const FloatImage& f = in.frame;
  FloatImage out(f.width, f.height);
  // The interval counts frame pixels even though the mean image is smaller. With interval 2 and a
  // frame 16 wide, ox = 0.125, which is half a texel of a mean image 4 wide.
  const float ox = interval / f.width;
  const float oy = interval / f.height;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const float u = (x + 0.5f) / f.width;
      const float v = (y + 0.5f) / f.height;
      // Without masks the weight stays 1. Otherwise it is a product of red channels, so a zero in
      // any one mask switches the pixel off.
      float m = 1.0f;
      if (masks >= 1) m = Channel(in.mask, x, y, 0) * Channel(in.mole, x, y, 0);
      if (masks >= 2) m *= Channel(in.extra, x, y, 0);
      for (int c = 0; c < 3; ++c) {
        float value = f.At(x, y, c);
        if (masks == 0 || m > 0.0f) {
          const float a = lvtest::SampleBilinear(in.guide, u, v, 3);
          const float b = lvtest::SampleBilinear(in.guide, u, v, c);
          // Moves the value towards a x value + b by degree x m. For value 0.4, a = 0.5 and b =
          // 0.3 the goal is 0.5; degree 0.8 and m = 0.5 move it by 0.1 x 0.4, to 0.44.
          value = value + (a * value + b - value) * degree * m;
          if (sharpen > 0.0f) {
            const float blurred = 0.25f * (lvtest::SampleBilinear(in.mean, u - ox, v - oy, c) +
                                           lvtest::SampleBilinear(in.mean, u + ox, v - oy, c) +
                                           lvtest::SampleBilinear(in.mean, u - ox, v + oy, c) +
                                           lvtest::SampleBilinear(in.mean, u + ox, v + oy, c));
            // Works on the value already smoothed above, so the two steps cannot be swapped. The
            // limits apply after scaling: sharpen 0.25, m = 1, factor 2 and a difference of 0.4
            // give 0.2, which a maximum of 0.08 cuts to 0.08.
            value += std::clamp(sharpen * m * diffFactor * (value - blurred), minimum, maximum);
          }
        }
        out.At(x, y, c) = value;
      }
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

// Adds a shared set of inputs to the filter fixture. The textures belong to the fixture, while the
// filters are given raw pointers to them.
class TextureProcessFiltersTest : public TextureRetouchFiltersTest {
 protected:
  void SetUp() override {
    TextureRetouchFiltersTest::SetUp();
    // Each random image has its own seed, so textures bound to the wrong units give a visibly
    // different result. The guide is half the frame size and the mean a quarter.
    m_in.frame = lvtest::RandomImage(kW, kH, 21);
    m_in.guide = lvtest::RandomImage(kW / 2, kH / 2, 22);
    m_in.mean = lvtest::RandomImage(kW / 4, kH / 4, 23);
    m_in.mask = lvtest::RandomImage(kW, kH, 24);
    m_in.extra = lvtest::RandomImage(kW, kH, 25);
    // A mole mask of 1 everywhere leaves the weight to the other masks.
    m_in.mole = FloatImage(kW, kH, 1.0f);
    for (int x = 0; x < kW; ++x) m_in.mask.At(x, 2, 0) = 0.0f;  // a row of weight 0
  }
  // Sources go to 0 frame, 1 guide, 2 mean. Mask slots depend on the count: with one mask, 0 is
  // the mask and 1 the mole; with two, the extra mask takes slot 1 and the mole moves to 2. With 0
  // no mask is bound. Each call frees the textures of the call before, so a filter bound earlier
  // must be bound again before it draws.
  void Bind(EffectEngine::GLRetouchTextureProcessBaseFilter& filter, int masks) {
    m_textures.clear();
    for (const FloatImage* image : {&m_in.frame, &m_in.guide, &m_in.mean}) {
      m_textures.push_back(lvtest::MakeTexture(*image));
    }
    for (int i = 0; i < 3; ++i) filter.BindSource(m_textures[i].get(), i);
    std::vector<const FloatImage*> maskImages = {&m_in.mask};
    if (masks >= 2) maskImages.push_back(&m_in.extra);
    maskImages.push_back(&m_in.mole);
    for (std::size_t i = 0; masks > 0 && i < maskImages.size(); ++i) {
      m_textures.push_back(lvtest::MakeTexture(*maskImages[i]));
      filter.BindMask(m_textures.back().get(), static_cast<int>(i));
    }
  }
  static constexpr int kW = 16;
  static constexpr int kH = 12;
  ProcessInputs m_in;
  std::vector<std::unique_ptr<ServiceEngine::GLTexture>> m_textures;
};

TEST_F(TextureProcessFiltersTest, AllThreeMatchTheirReferences) {
  struct Case {
    const char* name;
    int masks;
    float degree;
    float sharpen;
  };
  const std::vector<Case> cases = {{"normal", 0, 0.7f, 0.3f},
                                   {"normal without sharpening", 0, 1.0f, 0.0f},
                                   {"with mask", 1, 0.8f, 0.25f},
                                   {"two masks", 2, 0.9f, 0.4f}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EffectEngine::GLRetouchTextureProcessBaseFilter> filter;
    // The mask count picks the filter class, and the same number tells Bind and ProcessReference
    // which weights to use, so the three cannot drift apart.
    if (c.masks == 0)
      filter = std::make_unique<EffectEngine::GLRetouchTextureProcessNormalFilter>();
    if (c.masks == 1) {
      filter = std::make_unique<EffectEngine::GLRetouchTextureProcessWithMaskFilter>();
    }
    if (c.masks == 2) {
      filter = std::make_unique<EffectEngine::GLRetouchTextureProcessWithTwoMaskFilter>();
    }
    Prepare(*filter, kW, kH);
    Bind(*filter, c.masks);
    filter->m_fDegree = c.degree;
    filter->m_fSharpenDegree = c.sharpen;
    filter->m_fDiffFactor = 2.0f;
    // The limits differ in size as well as sign, so swapped or mirrored limits would not match the
    // reference.
    filter->m_fDiffMin = -0.05f;
    filter->m_fDiffMax = 0.08f;
    filter->m_fSharpenInterval = 2.0f;
    const FloatImage out = Draw(*filter, kW, kH);
    const FloatImage expected =
        ProcessReference(m_in, c.masks, c.degree, c.sharpen, 2.0f, -0.05f, 0.08f, 2.0f);
    EXPECT_LT(lvtest::MaxDifference(out, expected), kTolerance);
    if (c.masks > 0) {
      // Row 2 of the mask is 0, so the frame must come through there. The bound is a hundred times
      // tighter than kTolerance, as no smoothing or sharpening should touch these pixels.
      for (int x = 0; x < kW; ++x) EXPECT_NEAR(out.At(x, 2, 1), m_in.frame.At(x, 2, 1), 1e-5f);
    }
  }
}

TEST_F(TextureProcessFiltersTest, AbsentMoleMaskIsNotBoundAndTheDrawGoesOn) {
  EffectEngine::GLRetouchTextureProcessWithMaskFilter filter;
  Prepare(filter, kW, kH);
  Bind(filter, 1);
  // With one mask, slot 1 is the mole mask that Bind has just set; this takes it away again.
  filter.BindMask(nullptr, 1);
  filter.m_fDegree = 1.0f;
  lvtest::LogCapture log;
  // The 0.5 fill differs from the random frame, so a skipped draw could not pass the comparison
  // below.
  FloatTarget target(kW, kH, 0.5f);
  filter.FilterWholeCanvasToFBO();
  EXPECT_FALSE(log.Contains("return false"));
  // An empty unit reads red 0: the weight is 0 and the frame is written unchanged, opaque.
  FloatImage expected = m_in.frame;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) expected.At(x, y, 3) = 1.0f;
  EXPECT_LT(lvtest::MaxDifference(target.Read(), expected), kTolerance);
}

TEST_F(TextureProcessFiltersTest, DefinesAndKeys) {
  EffectEngine::GLRetouchTextureProcessNormalFilter normal;
  EffectEngine::GLRetouchTextureProcessWithMaskFilter masked;
  EffectEngine::GLRetouchTextureProcessWithTwoMaskFilter two;
  Prepare(normal, 4, 4);
  Prepare(masked, 4, 4);
  Prepare(two, 4, 4);
  EXPECT_EQ(normal.GetDefines(), "");
  EXPECT_EQ(masked.GetDefines(), "MASK_CHANNEL_TYPE_R");
  EXPECT_EQ(two.GetDefines(), "MASK_CHANNEL_TYPE_R;EXTRA_MASK_CHANNEL_TYPE_R");
  // Changed after Prepare on purpose: the define string follows the field's present value, not the
  // one it had at Initialize.
  masked.m_nMaskChannelType = 14;
  EXPECT_EQ(masked.GetDefines(), "MASK_CHANNEL_TYPE_SUM_RGBA");

  // Only filters prepared after this call get the Adreno context, so three new ones are made.
  // Their fetch define comes after the mask defines, separated by semicolons with none at the end.
  UseAdrenoContext();
  EffectEngine::GLRetouchTextureProcessNormalFilter fetchNormal;
  EffectEngine::GLRetouchTextureProcessWithMaskFilter fetchMasked;
  EffectEngine::GLRetouchTextureProcessWithTwoMaskFilter fetchTwo;
  Prepare(fetchNormal, 4, 4);
  Prepare(fetchMasked, 4, 4);
  Prepare(fetchTwo, 4, 4);
  EXPECT_EQ(fetchNormal.GetDefines(), "FRAMEBUFFER_FETCH_ADRENO");
  EXPECT_EQ(fetchMasked.GetDefines(), "MASK_CHANNEL_TYPE_R;FRAMEBUFFER_FETCH_ADRENO");
  EXPECT_EQ(fetchTwo.GetDefines(),
            "MASK_CHANNEL_TYPE_R;EXTRA_MASK_CHANNEL_TYPE_R;FRAMEBUFFER_FETCH_ADRENO");
}

TEST_F(TextureProcessFiltersTest, ChannelTypeSelectsTheMaskChannel) {
  EffectEngine::GLRetouchTextureProcessWithMaskFilter filter;
  // Set before Prepare, so the choice is already in place when Initialize runs.
  filter.m_nMaskChannelType = 1;  // green
  Prepare(filter, kW, kH);
  Bind(filter, 1);
  filter.m_fDegree = 1.0f;
  const FloatImage out = Draw(filter, kW, kH);
  ProcessInputs green = m_in;
  // ProcessReference reads only red, so green is copied into red of a separate set of inputs. The
  // zeroed row 2 exists only in the original red channel; a filter still reading red would leave
  // that row unsmoothed and fail.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) green.mask.At(x, y, 0) = m_in.mask.At(x, y, 1);
  // The sharpening degree is 0 here, so the reference never uses the last four arguments. The
  // filter's own sharpening degree is left at its default.
  EXPECT_LT(lvtest::MaxDifference(out, ProcessReference(green, 1, 1.0f, 0.0f, 2, -2, 2, 2)),
            kTolerance);
}

TEST_F(TextureProcessFiltersTest, MissingInputsAreLogged) {
  // The two strings are the expected log lines: side for absent guide, mean or mask textures, and
  // frame for an absent source 0 once the others are bound.
  struct Case {
    std::unique_ptr<EffectEngine::GLRetouchTextureProcessBaseFilter> filter;
    std::string side;
    std::string frame;
  };
  // Filled by push_back because Case holds a unique_ptr and cannot be copied, which an initializer
  // list would need. The loop below takes its elements by reference for the same reason.
  std::vector<Case> cases;
  cases.push_back({std::make_unique<EffectEngine::GLRetouchTextureProcessNormalFilter>(),
                   "GLRetouchTextureProcessNormalFilter::CheckTexture::return false. "
                   "GuideBlur/MeanBlur Texture is nullptr!",
                   "GLRetouchTextureProcessNormalFilter::CheckTexture::return false. Src Texture "
                   "is nullptr without Fbo fetch!"});
  cases.push_back({std::make_unique<EffectEngine::GLRetouchTextureProcessWithMaskFilter>(),
                   "GLRetouchTextureProcessWithMaskFilter::CheckTexture::return false. "
                   "GuideBlur/MeanBlur/Mask Texture is nullptr!",
                   "GLRetouchTextureProcessWithMaskFilter::CheckTexture::return false. Src "
                   "Texture is nullptr without Fbo fetch!"});
  cases.push_back({std::make_unique<EffectEngine::GLRetouchTextureProcessWithTwoMaskFilter>(),
                   "GLRetouchTextureProcessWithTwoMaskFilter::CheckTexture::return false. "
                   "GuideBlur/MeanBlur/Mask/ExtraMask Texture is nullptr!",
                   "GLRetouchTextureProcessWithTwoMaskFilter::CheckTexture::return false. Src "
                   "Texture is nullptr without Fbo fetch!"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.side);
    Prepare(*c.filter, kW, kH);
    {
      // The capture ends with this block, so the second one cannot find messages from the first
      // check.
      lvtest::LogCapture log;
      EXPECT_FALSE(c.filter->CheckTexture());
      EXPECT_TRUE(log.Contains(c.side));
    }
    // Binding for two masks fills three mask slots, enough for each of the filter types. Removing
    // source 0 then leaves the frame as the only missing input.
    Bind(*c.filter, 2);
    c.filter->BindSource(nullptr, 0);
    lvtest::LogCapture log;
    EXPECT_FALSE(c.filter->CheckTexture());
    EXPECT_TRUE(log.Contains(c.frame));
  }
}

}  // namespace
