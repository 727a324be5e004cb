// The Hessian blob filter, the Hessian retouch process filter and the skin map, against CPU
// references on float targets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "effect/retouch/GLHessianBlurFilter.h"
#include "effect/retouch/GLRetouchHessianProcessFilter.h"
#include "effect/retouch/SkinMapTable.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using EffectEngine::GLRetouchHessianProcessFilter;
using lvtest::FloatImage;
using lvtest::FloatTarget;
using ServiceEngine::GLHessianBlurFilter;

// For comparisons with shader output, whose float arithmetic differs slightly from the double
// arithmetic of the references.
constexpr float kTolerance = 1e-3f;
constexpr double kPi = 3.14159265358979323846;

// Second derivatives of the 2D Gaussian of scale s at integer (x, y).
double Gxx(int x, int y, double s) {
  // The exponential without its normalisation; the 1 / (2 pi s^2) of the Gaussian is merged into
  // the s^4 on the next line. At the centre with s = 1 the result is -1 / (2 pi), about -0.159.
  const double g = std::exp(-(x * x + y * y) / (2 * s * s));
  return (x * x / (s * s) - 1) * g / (2 * kPi * std::pow(s, 4));
}
// The Gaussian is symmetric in x and y, so the vertical derivative is the horizontal one with its
// arguments swapped.
double Gyy(int x, int y, double s) { return Gxx(y, x, s); }
double Gxy(int x, int y, double s) {
  // Odd in x and in y: positive where both have the same sign, negative where they differ. Over a
  // window centred on 0 the values therefore cancel to 0.
  return x * y * std::exp(-(x * x + y * y) / (2 * s * s)) / (2 * kPi * std::pow(s, 6));
}

// The fill also sets alpha to v, so alpha is put back to 1 afterwards.
FloatImage Grey(int w, int h, float v) {
  FloatImage image(w, h, v);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.At(x, y, 3) = 1.0f;
  return image;
}

// The blob map of `src` with taps one texel apart, edges clamped.
FloatImage HessianReference(const FloatImage& src, double scale, double base, double ecc) {
  FloatImage out(src.width, src.height);
  // Green counts twice: (0.2, 0.6, 0.4) gives (0.2 + 1.2 + 0.4) / 4 = 0.45.
  const auto luma = [&](int x, int y) {
    return (src.Clamped(x, y, 0) + 2.0 * src.Clamped(x, y, 1) + src.Clamped(x, y, 2)) / 4.0;
  };
  // With base 1 this is plain 255 at any scale; with base 1.2 and scale 1.5 it is 1.3145 x 255,
  // about 335.
  const double factor = std::pow(base, scale) * 255.0;
  for (int py = 0; py < src.height; ++py)
    for (int px = 0; px < src.width; ++px) {
      // The seeds lo = 1 and hi = 0 are reversed so that the first luma in 0..1 replaces both.
      double xx = 0, xy = 0, yy = 0, lo = 1, hi = 0;
      for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x) {
          const double a = luma(px + x, py + y);
          // Contrast comes from the inner 3 x 3 only, while the derivatives use the full 7 x 7
          // window.
          if (std::abs(x) <= 1 && std::abs(y) <= 1) lo = std::min(lo, a), hi = std::max(hi, a);
          xx += a * Gxx(x, y, scale);
          xy += a * Gxy(x, y, scale);
          yy += a * Gyy(x, y, scale);
        }
      // Scaling must come before the eigenvalues, because the threshold of 1 on their product
      // applies to scaled values.
      xx *= factor, xy *= factor, yy *= factor;
      // Eigenvalues of [[xx, xy], [xy, yy]].
      const double mean = (xx + yy) / 2;
      // Mathematically the difference is ((xx - yy) / 2)^2 + xy^2 and cannot be negative; the max
      // catches rounding that dips below 0 and would make the root NaN.
      const double root = std::sqrt(std::max(mean * mean - (xx * yy - xy * xy), 0.0));
      const double l1 = mean + root, l2 = mean - root;
      double blob = 0;
      // A product above 1 means that both curvatures have the same sign and neither is 0, so the
      // division by ll below is defined. Saddles and weak responses keep blob = 0.
      if (l1 * l2 > 1) {
        const double ls = std::abs(l1) < std::abs(l2) ? l1 : l2;
        const double ll = std::abs(l1) < std::abs(l2) ? l2 : l1;
        const double r = ls / ll * ecc;
        // For eigenvalues 4 and 2 with ecc 1, r = 0.5 and the score is exp(-0.5) x (1 - exp(-10)),
        // about 0.61. Equal eigenvalues give r = 1 and only about 0.14; a smaller ecc raises that.
        // The squares make the score independent of sign.
        blob = std::exp(-2 * r * r) * (1 - std::exp(-(ls * ls + ll * ll) / 2));
      }
      // The vertical curvature is added unsquared, so its sign counts: it is positive at the
      // centre of a dark spot and lifts the result, and negative at a bright one, where it pulls
      // the result towards the clamp at 0.
      out.At(px, py, 0) = static_cast<float>(std::clamp(yy + blob, 0.0, 1.0));
      out.At(px, py, 1) = static_cast<float>(std::clamp(hi - lo, 0.0, 1.0));
      out.At(px, py, 2) = 0.0f;
      out.At(px, py, 3) = 1.0f;
    }
  return out;
}

class HessianFilterTest : public lvtest::FilterTest {
 protected:
  // Expects an initialised filter with its parameters set; only the source, canvas, steps and
  // target are supplied here.
  FloatImage RunHessian(GLHessianBlurFilter& filter, const FloatImage& src) {
    auto texture = lvtest::MakeTexture(src, GL_RGBA32F);
    filter.SetCanvasSize(src.width, src.height);
    filter.BindSource(texture.get(), 0);
    // One texel in texture coordinates, matching the integer taps of HessianReference.
    filter.m_fHorStep = 1.0f / src.width;
    filter.m_fVerStep = 1.0f / src.height;
    filter.m_bExternalFBO = true;
    FloatTarget target(src.width, src.height, 0.25f);
    lvtest::LogCapture log;
    filter.FilterWholeCanvasToFBO();
    EXPECT_FALSE(log.Contains("there is no uniform called"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The texture dies with this call but the filter belongs to the caller, so the binding is
    // dropped to avoid leaving a dangling pointer.
    filter.BindSource(nullptr, 0);
    return target.Read();
  }
};

TEST_F(HessianFilterTest, KernelsAreTheGaussianSecondDerivatives) {
  float xx[49], xy[49], yy[49];
  GLHessianBlurFilter::ComputeKernels(1.0f, xx, xy, yy);
  double sxx = 0, sxy = 0, syy = 0;
  // Over an unbounded window the sums would be 0. Cutting at 3 texels leaves the small negative
  // rest checked below, which is why a flat image still has a slight curvature.
  for (int i = 0; i < 49; ++i) sxx += xx[i], sxy += xy[i], syy += yy[i];
  EXPECT_NEAR(sxx, -0.0040858, 1e-6);
  EXPECT_NEAR(syy, -0.0040858, 1e-6);
  EXPECT_NEAR(sxy, 0.0, 1e-9);
  GLHessianBlurFilter::ComputeKernels(2.0f, xx, xy, yy);
  for (int y = -3; y <= 3; ++y)
    for (int x = -3; x <= 3; ++x) {
      // Row by row, 7 per row: (-3, -3) is index 0 and the centre (0, 0) is 3 x 7 + 3 = 24.
      const int i = (y + 3) * 7 + (x + 3);
      EXPECT_NEAR(xx[i], Gxx(x, y, 2.0), 1e-7) << x << "," << y;
      EXPECT_NEAR(yy[i], Gyy(x, y, 2.0), 1e-7) << x << "," << y;
      EXPECT_NEAR(xy[i], Gxy(x, y, 2.0), 1e-7) << x << "," << y;
    }
}

TEST_F(HessianFilterTest, SetHessianParamRecomputesOnlyForANewScale) {
  GLHessianBlurFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  // Initialize has already filled the kernels for scale 1; index 24 is the centre tap, about
  // -0.159.
  EXPECT_NEAR(filter.m_fKernelXX[24], Gxx(0, 0, 1.0), 1e-7);
  filter.m_fKernelXX[0] = 42.0f;  // a marker a recomputation would overwrite
  filter.SetHessianParam(1.0f);
  EXPECT_EQ(filter.m_fKernelXX[0], 42.0f);
  filter.SetHessianParam(2.0f);
  EXPECT_EQ(filter.m_fKernelScale, 2.0f);
  // The marker has given way to the corner tap at scale 2: (9/4 - 1) x exp(-2.25) / (2 pi x 16),
  // about 0.0013.
  EXPECT_NEAR(filter.m_fKernelXX[0], Gxx(-3, -3, 2.0), 1e-7);
}

TEST_F(HessianFilterTest, FlatImageGivesABlackMap) {
  GLHessianBlurFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  // Dxx = Dyy = 0.5 * 255 * sum(xx) = -0.52: eigenvalue product 0.27, no blob.
  EXPECT_NEAR(0.5 * 255.0 * -0.0040858, -0.52, 0.01);
  const FloatImage out = RunHessian(filter, Grey(12, 12, 0.5f));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      // Exact zero is due even though yy is about -0.52, because the clamp cuts every negative sum
      // to 0; hi - lo is 0 for equal lumas.
      EXPECT_EQ(out.At(x, y, 0), 0.0f);
      EXPECT_EQ(out.At(x, y, 1), 0.0f);
      EXPECT_EQ(out.At(x, y, 2), 0.0f);
      EXPECT_EQ(out.At(x, y, 3), 1.0f);
    }
}

TEST_F(HessianFilterTest, DarkSpotMatchesTheReference) {
  const struct {
    double scale, base, ecc;
  } cases[] = {{1.0, 1.0, 1.0}, {1.5, 1.2, 0.5}, {0.8, 1.0, 2.0}};
  ASSERT_FALSE(std::empty(cases));
  // The spot covers columns 6 to 8 and rows 7 to 9, with its centre at (7, 8).
  FloatImage src = Grey(16, 16, 0.6f);
  for (int y = 7; y < 10; ++y)
    for (int x = 6; x < 9; ++x)
      for (int c = 0; c < 3; ++c) src.At(x, y, c) = 0.3f;
  // Only green changes, so the dot's luma is (0.6 + 1.8 + 0.6) / 4 = 0.75 against 0.6 around it.
  src.At(2, 12, 1) = 0.9f;  // a small bright dot elsewhere
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    GLHessianBlurFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    // The scale goes through the setter because the kernels depend on it; the base and the ratio
    // are set as plain fields.
    filter.SetHessianParam(static_cast<float>(c.scale));
    filter.m_fResponseBase = static_cast<float>(c.base);
    filter.m_fEccentricityRatio = static_cast<float>(c.ecc);
    const FloatImage out = RunHessian(filter, src);
    const FloatImage expected = HessianReference(src, c.scale, c.base, c.ecc);
    EXPECT_LT(lvtest::MaxDifference(out, expected), kTolerance);
    // The spot responds: its centre scores and its rim has contrast.
    EXPECT_GT(expected.At(7, 8, 0), 0.5f);
    // At the rim the 3 x 3 window holds both 0.6 and 0.3, a contrast of 0.3. Checking the
    // reference itself shows that the agreement above is not between two black maps.
    EXPECT_GT(expected.At(6, 8, 1), 0.2f);
  }
}

// The process of one pixel, all inputs given (the skin value already looked up).
void ProcessReference(const double l[3], const double r[3], double hb, double hc, double n,
                      double skin, double retouch, double spotless, double degree, double out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = l[c];
  // The limit is exclusive: at a mask of exactly 0.001 the pixel keeps its own colour.
  if (!(n > 0.001)) return;
  // Contrast saturates at 0.35, so d runs from 0 to 1 and the first factor below falls from 1 to
  // exp(-1), about 0.37, at strong edges.
  const double d = std::min(hc, 0.35) / 0.35;
  const double e = hb * spotless;
  // A full blob (e = 1) makes the second factor 1. Without a blob it depends on retouch: exp(-1 /
  // 2), about 0.61, at retouch 1 and exp(-1 / 0.5), about 0.14, at 0.
  double w = std::exp(-std::pow(d, 4)) * std::exp(-(1 - e) * (1 - e) / (0.5 + 1.5 * retouch));
  w *= skin * n;
  for (int c = 0; c < 3; ++c) {
    // The pixel's detail against the base, limited to two 8-bit levels either way; it is
    // subtracted on the next line.
    const double a = std::clamp(l[c] - r[c], -2.0 / 255, 2.0 / 255);
    const double u = l[c] + (r[c] - l[c]) * w - a;
    // Degree mixes between the original and the processed colour, so 0 returns l unchanged.
    out[c] = std::clamp(l[c] + (u - l[c]) * degree, 0.0, 1.0);
  }
}

class HessianProcessTest : public lvtest::FilterTest {
 protected:
  void SetUp() override {
    // The base class goes first, since m_context is used right after. A fatal failure here keeps
    // the test body from running.
    lvtest::FilterTest::SetUp();
    m_filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(m_filter.Initialize());
  }
  // Draws the whole w x h canvas as the face rectangle, the ROI images of the same size.
  FloatImage Draw(const FloatImage& frame, const FloatImage& mask, const FloatImage& hessian,
                  const FloatImage& base, ServiceEngine::GLTexture* skin) {
    const int w = frame.width, h = frame.height;
    auto frameTexture = lvtest::MakeTexture(frame, GL_RGBA32F);
    auto maskTexture = lvtest::MakeTexture(mask, GL_RGBA32F);
    auto hessianTexture = lvtest::MakeTexture(hessian, GL_RGBA32F);
    auto baseTexture = lvtest::MakeTexture(base, GL_RGBA32F);
    m_filter.SetCanvasSize(w, h);
    // The textures live only during this call while m_filter outlives it, so the source and the
    // four material slots are bound afresh before every draw.
    m_filter.BindSource(frameTexture.get(), 0);
    m_filter.BindMaterial(maskTexture.get(), 0);
    m_filter.BindMaterial(hessianTexture.get(), 1);
    m_filter.BindMaterial(baseTexture.get(), 2);
    m_filter.BindMaterial(skin, 3);
    m_filter.m_bExternalFBO = true;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Each position divided by the canvas size gives its coordinate: (fw, fh) goes with (1, 1).
    // Passing coords twice lines the frame and ROI images up texel by texel.
    const float positions[8] = {0, fh, fw, fh, 0, 0, fw, 0};
    const float coords[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    FloatTarget target(w, h, 0.25f);
    lvtest::LogCapture log;
    m_filter.FilterToFBO(positions, coords, coords);
    EXPECT_FALSE(log.Contains("there is no uniform called"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The capture ends with this call, so its entries are copied for tests that look at them after
    // the draw.
    m_log = log.Entries();
    return target.Read();
  }
  std::unique_ptr<ServiceEngine::GLTexture> SkinMap(int redCentre, int blueCentre) {
    const std::vector<uint8_t> table = EffectEngine::BuildSkinMapTable(redCentre, blueCentre);
    auto texture = std::make_unique<ServiceEngine::GLTexture>(256, 256, nullptr, GL_LUMINANCE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    EXPECT_TRUE(texture->ReloadTexture(256, 256, table.data(), GL_LUMINANCE));
    // Unpack alignment is state of the GL context, so the default of 4 is restored for later
    // uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return texture;
  }

  GLRetouchHessianProcessFilter m_filter;
  std::vector<lvtest::LogEntry> m_log;
};

TEST_F(HessianProcessTest, MatchesTheReference) {
  const int w = 20, h = 16;
  // Red and blue on texel centres of the skin map, so its lookup is one exact texel.
  FloatImage frame = lvtest::RandomImage(w, h, 11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int ch : {0, 2}) {
        // A value of 0.5 becomes texel 128 and then 128.5 / 256. The min is for exactly 1.0, which
        // would otherwise give texel 256, one past the end.
        const float k = std::min(std::floor(frame.At(x, y, ch) * 256.0f), 255.0f);
        frame.At(x, y, ch) = (k + 0.5f) / 256.0f;
      }
  const FloatImage base = lvtest::RandomImage(w, h, 12);
  FloatImage mask = lvtest::RandomImage(w, h, 13);
  // Forces at least one pixel through the path that leaves the colour alone.
  mask.At(3, 3, 0) = 0.0f;
  FloatImage hessian = lvtest::RandomImage(w, h, 14);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) hessian.At(x, y, 1) *= 0.5f;  // contrast below and above 0.35
  auto skin = SkinMap(128, 128);
  // The skin map as the sampler reads it: bilinear over the table, edges clamped.
  FloatImage skinImage(256, 256);
  const std::vector<uint8_t> table = EffectEngine::BuildSkinMapTable(128, 128);
  // Only the first of the four interleaved channels is filled, the one the lookup below reads.
  for (int i = 0; i < 256 * 256; ++i) skinImage.pixels[i * 4] = table[i] / 255.0f;
  // The last case has degree 0, where the output must equal the frame; hence the check for a
  // visible change applies to positive degrees only.
  const struct {
    float retouch, spotless, degree;
  } cases[] = {{1.0f, 1.0f, 1.0f}, {0.3f, 0.7f, 0.5f}, {0.01f, 1.0f, 0.0f}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degree);
    m_filter.m_fRetouchFactor = c.retouch;
    m_filter.m_fSpotlessFactor = c.spotless;
    m_filter.m_fDegree = c.degree;
    const FloatImage out = Draw(frame, mask, hessian, base, skin.get());
    FloatImage expected(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double l[3], r[3], o[3];
        for (int ch = 0; ch < 3; ++ch) l[ch] = frame.At(x, y, ch), r[ch] = base.At(x, y, ch);
        // Red selects the column of the skin map and blue the row.
        const double s = lvtest::SampleBilinear(skinImage, frame.At(x, y, 0), frame.At(x, y, 2), 0);
        // The Hessian image carries the blob score in red and the contrast in green, the layout
        // HessianReference writes.
        ProcessReference(l, r, hessian.At(x, y, 0), hessian.At(x, y, 1), mask.At(x, y, 0), s,
                         c.retouch, c.spotless, c.degree, o);
        for (int ch = 0; ch < 3; ++ch) expected.At(x, y, ch) = static_cast<float>(o[ch]);
        expected.At(x, y, 3) = 1.0f;
      }
    EXPECT_LT(lvtest::MaxDifference(out, expected), kTolerance);
    if (c.degree > 0.0f) {
      EXPECT_GT(lvtest::MaxDifference(out, frame, 0, 2), 0.05f);
    }
  }
}

TEST_F(HessianProcessTest, WeightMaskAndDetailRules) {
  // With no blob and no contrast, mask 1 and skin 1: w = exp(-1 / (0.5 + 1.5 rf)).
  auto white = lvtest::MakeTexture(Grey(2, 2, 1.0f));
  const FloatImage frame = Grey(2, 2, 0.8f);
  const FloatImage base = Grey(2, 2, 0.2f);
  const FloatImage black = Grey(2, 2, 0.0f);
  m_filter.m_fRetouchFactor = 0.5f;
  m_filter.m_fSpotlessFactor = 1.0f;
  m_filter.m_fDegree = 1.0f;
  // Here w = exp(-1 / 1.25), about 0.449. The blend gives 0.8 - 0.6 x 0.449 = 0.530, and the
  // detail of 0.6, limited to 2/255, brings it to about 0.523.
  const double w = std::exp(-1.0 / (0.5 + 1.5 * 0.5));
  FloatImage out = Draw(frame, Grey(2, 2, 1.0f), black, base, white.get());
  EXPECT_NEAR(out.At(0, 0, 0), 0.8 + (0.2 - 0.8) * w - 2.0 / 255, kTolerance);
  // At most 2/255 of the pixel's own detail is held back from the blend.
  EXPECT_LE(std::abs(out.At(0, 0, 1) - (0.8 + (0.2 - 0.8) * w)), 2.0 / 255 + 1e-4);

  // The first mask sits on the limit itself and must count as unmasked, just like 0.
  const float masks[] = {0.001f, 0.0005f, 0.0f};
  for (float n : masks) {
    SCOPED_TRACE(n);
    out = Draw(frame, Grey(2, 2, n), black, base, white.get());
    EXPECT_NEAR(out.At(1, 1, 0), 0.8f, 1e-6);
    EXPECT_EQ(out.At(1, 1, 3), 1.0f);
  }
}

TEST_F(HessianProcessTest, WithoutTheSkinMapNothingIsDrawn) {
  const FloatImage out =
      Draw(Grey(2, 2, 0.8f), Grey(2, 2, 1.0f), Grey(2, 2, 0.0f), Grey(2, 2, 0.2f), nullptr);
  bool found = false;
  for (const lvtest::LogEntry& e : m_log) {
    if (e.text.find("GLRetouchHessianProcessFilter::CheckTexture::return false. Bind Texture is "
                    "nullptr!") != std::string::npos) {
      found = true;
      EXPECT_EQ(e.tag, "EffectEngine");
    }
  }
  EXPECT_TRUE(found);
  // The target still holds its fill everywhere, so the refusal comes before any pixel is written.
  EXPECT_EQ(lvtest::MaxDifference(out, FloatImage(2, 2, 0.25f)), 0.0f);
}

TEST(SkinMapTableTest, NamedTexels) {
  const struct {
    int red, blue, row, column, value;
  } cases[] = {{128, 128, 64, 128, 163},
               {128, 128, 200, 0, 255},
               {100, 150, 50, 200, 167},
               {128, 128, 0, 0, 0},
               {128, 128, 0, 255, 0}};
  ASSERT_FALSE(std::empty(cases));
  for (const auto& c : cases) {
    const std::vector<uint8_t> table = EffectEngine::BuildSkinMapTable(c.red, c.blue);
    ASSERT_EQ(table.size(), 256u * 256u);
    // The table is stored row by row, with blue as the row and red as the column.
    EXPECT_EQ(table[c.row * 256 + c.column], c.value) << c.row << "," << c.column;
  }
  const std::vector<uint8_t> table = EffectEngine::BuildSkinMapTable(128, 128);
  for (int j = 0; j < 256; ++j) EXPECT_EQ(table[j], 0) << j;
  // Far-off centres stay inside the table.
  const std::vector<uint8_t> extreme = EffectEngine::BuildSkinMapTable(2147483647, -2147483647);
  // The centres lie at the two ends of the int range. Only the size is checked, so the test asks
  // for a complete table, not for particular values.
  EXPECT_EQ(extreme.size(), 256u * 256u);
}

TEST_F(HessianProcessTest, SkinMapTextureHoldsTheTable) {
  auto texture = EffectEngine::GenSkinMapTexture(m_context->GetGLResourceService(), 100, 150);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->m_nWidth, 256);
  EXPECT_EQ(texture->m_nHeight, 256);
  // Read it back through a copy into an RGBA8 target.
  ServiceEngine::GLFrameBufferObject target(256, 256, GL_RGBA);
  ASSERT_TRUE(target.Bind());
  m_context->GetGLResourceService()->DrawTextureToFbo(texture.get(), &target);
  const FloatImage image = lvtest::ReadRgba8(target);
  // The same texel as the third case of NamedTexels: column 200, row 50, centres 100 and 150.
  // ReadRgba8 gives 0..1, so the value is scaled back to levels and must agree within half a
  // level.
  EXPECT_NEAR(image.At(200, 50, 0) * 255.0f, 167.0f, 0.5f);
  // Row 0 with red centre 100: 2 * 28 = 56 levels, 56 * 255 / 200 = 71.
  EXPECT_NEAR(image.At(0, 0, 0) * 255.0f, 71.0f, 0.5f);
}

}  // namespace
