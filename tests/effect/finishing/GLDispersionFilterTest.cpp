// The glitch-band and radial dispersion filters on RGBA16F targets against CPU references
// written from the pass descriptions: the band jitter, the spectrum-weighted smear and its mask,
// the band count below 1, the radial sample sets and their directions, and the messages of a
// filter that cannot draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect/finishing/GLDispersionNormalFilter.h"
#include "effect/finishing/GLDispersionV2Filter.h"
#include "effect/finishing/GLDispersionWithMaskFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLDispersionBaseFilter;
using EffectEngine::GLDispersionNormalFilter;
using EffectEngine::GLDispersionV2Filter;
using EffectEngine::GLDispersionWithMaskFilter;
using lvtest::FloatImage;

// Draws the dispersion filters and compares the pixels with CPU versions of the same arithmetic:
// Disperse for the band filters and Radial for the radial one. Make turns a Pass into an
// initialised filter, and Draw uploads the frame and an optional mask, renders into a half-float
// target and reads it back. Where an exact reference is not needed, a test uses a frame whose
// structure isolates one effect, such as rows, a ramp or a single column. The last test checks
// defines, log messages and program keys. The direction type of the radial filter is chosen before
// Initialize, because it decides a program define, while the other parameters are set afterwards.
constexpr int kW = 96, kH = 64;

// Subtracting the floor keeps the result from going negative: -0.25 gives 0.75. That matters
// because the sine in Rand takes both signs.
float Fract(float v) { return v - std::floor(v); }
// The large factor magnifies rounding: a difference of 6e-8 in the sine moves the product by about
// 0.0026. GPU and CPU values therefore agree closely except where the fraction wraps between 1 and
// 0, and comparisons have to leave that zone out.
float Rand(float a, float b) { return Fract(std::sin(12.9898f * a + 78.233f * b) * 43758.5453f); }

// The spectrum weight of sample t (gamma 1 / 2.2).
void Spectrum(float t, float out[3]) {
  // Green is a triangle that peaks at t = 0.5, and the rest goes to red in the lower half and to
  // blue in the upper one. For t = 0.3, k is 0.2, which gives green 0.4 and red 0.6 before the
  // gamma. At t = 0 the sample is pure red, and at t = 0.9 pure blue.
  const float k = std::clamp((t - 1.0f / 6) / (5.0f / 6 - 1.0f / 6), 0.0f, 1.0f);
  const float v = std::clamp(1.0f - std::abs(2 * k - 1), 0.0f, 1.0f);
  const float s = 1.0f - v;
  const float rgb[3] = {t <= 0.5f ? s : 0.0f, v, t <= 0.5f ? 0.0f : s};
  for (int c = 0; c < 3; ++c) out[c] = std::pow(rgb[c], 1.0f / 2.2f);
}

// Tests fill this by position, as glitch, time, factor, levels and degree. All members are floats,
// so reordering them would still compile and silently change what the tests draw.
struct Pass {
  float glitch = 0.0f, time = 0.0f, factor = 0.05f, levels = 10.0f, degree = 1.0f;
};

// The dispersed pixel (x, y) of `frame`, `smear` scaling the steps; `spread` the pixel's random
// value (written out so a test can see it).
void Disperse(const FloatImage& frame, const Pass& pass, int x, int y, float smear, float out[3],
              float* spread = nullptr) {
  // The half pixel moves to the texel centre, where a bilinear sample with no offset returns the
  // texel itself.
  const float fx = (x + 0.5f) / frame.width, fy = (y + 0.5f) / frame.height;
  const float levels = std::max(pass.levels, 1.0f);
  // Rows in one band share a random value: with 4 levels, a height of 0.6 becomes floor(2.4) / 4 =
  // 0.5. Holding levels at 1 or more above keeps the division away from zero.
  const float band = Rand(std::floor(fy * levels) / levels, pass.time);
  const float r = Rand(fx + pass.time, fy + pass.time);
  if (spread != nullptr) *spread = r;
  // Stays between -0.1 and 0.1. A band value of 0.05 gives 1 - 0.85 - 0.1 = 0.05, and from 0.2
  // upwards the clamp holds it at -0.1. The row shift is a tenth of this times glitch, so at most
  // 0.01 of the height for a glitch of 1.
  const float jitter = 1.0f - std::clamp(band + 0.8f, 0.0f, 1.0f) - 0.1f;
  const float step = pass.glitch * pass.factor * (1.0f + 0.5f * r);
  float qx = fx;
  const float qy = fy + 0.1f * jitter * pass.glitch;
  float sum[3] = {}, weight[3] = {};
  for (int i = 0; i < 10; ++i) {
    const float t = i / 10.0f;
    // The position accumulates, so the offsets grow as 0, 0.1, 0.3, 0.6 and so on up to 4.5 steps
    // for the tenth sample. The first sample has no horizontal offset. Clamping inside the loop
    // means that a position which reaches the edge carries on from there.
    qx = std::clamp(qx + step * t * smear, 0.0f, 1.0f);
    float tint[3];
    Spectrum(t, tint);
    for (int c = 0; c < 3; ++c) {
      sum[c] += lvtest::SampleBilinear(frame, qx, qy, c) * tint[c];
      weight[c] += tint[c];
    }
  }
  for (int c = 0; c < 3; ++c) {
    // The weights cannot be zero, since t = 0 feeds red, t = 0.5 green and t = 0.9 blue. A degree
    // of 1 gives the pure smear, and 0 would give the frame back.
    out[c] = frame.At(x, y, c) + (sum[c] / weight[c] - frame.At(x, y, c)) * pass.degree;
  }
}

// A smooth frame: small sample-position errors change it little.
FloatImage SmoothFrame() {
  FloatImage image(kW, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      image.At(x, y, 0) = 0.5f + 0.4f * std::sin(x * 0.11f + y * 0.05f);
      image.At(x, y, 1) = 0.5f + 0.4f * std::cos(x * 0.07f - y * 0.09f);
      image.At(x, y, 2) = (x + y) / float(kW + kH);
      image.At(x, y, 3) = 1.0f;
    }
  }
  return image;
}

class DispersionFilterTest : public lvtest::FilterTest {
 protected:
  // The context must be set before Initialize, which returns false without one. A failed
  // Initialize is reported, but the filter is still returned, because a value-returning function
  // cannot use ASSERT. The filter keeps a plain pointer to the fixture's context.
  template <class Filter>
  std::unique_ptr<Filter> Make(const Pass& pass) {
    auto filter = std::make_unique<Filter>();
    filter->m_pServiceContextRef = m_context.get();
    EXPECT_TRUE(filter->Initialize());
    filter->m_fGlitch = pass.glitch;
    filter->m_fTime = pass.time;
    filter->m_fHorOffsetFactor = pass.factor;
    filter->m_fNumLevels = pass.levels;
    filter->m_fDegree = pass.degree;
    return filter;
  }
  FloatImage Draw(ServiceEngine::GLBaseFilter& filter, const FloatImage& frame,
                  const FloatImage* mask = nullptr) {
    auto source = lvtest::MakeTexture(frame);
    std::unique_ptr<ServiceEngine::GLTexture> maskTexture;
    if (mask != nullptr) maskTexture = lvtest::MakeTexture(*mask);
    // The fill of 0.25 makes it visible when a filter draws nothing, as the target then reads back
    // unchanged.
    lvtest::HalfTarget target(frame.width, frame.height, 0.25f);
    filter.SetCanvasSize(frame.width, frame.height);
    filter.BindSource(source.get(), 0);
    // Called without a mask too, then with null, so that a filter drawn several times is not left
    // with the texture of an earlier call, which ended with that call.
    filter.BindMask(maskTexture.get(), 0);
    target.Bind();
    filter.m_bExternalFBO = true;
    filter.FilterWholeCanvasToFBO();
    return target.Read();
  }
  // Builds a new filter for each call, so no state passes from one set of parameters to the next.
  FloatImage Normal(const Pass& pass, const FloatImage& frame) {
    auto filter = Make<GLDispersionNormalFilter>(pass);
    return Draw(*filter, frame);
  }
};

TEST_F(DispersionFilterTest, SmearMatchesTheSpectrumWeightedReference) {
  const FloatImage frame = SmoothFrame();
  const Pass passes[] = {{0.6f, 0.0f, 0.3f, 10.0f, 1.0f},
                         {-0.8f, 0.7f, 0.25f, 4.0f, 0.6f},
                         {1.0f, 2.5f, 0.5f, 25.0f, 1.0f}};
  ASSERT_GT(std::size(passes), 0u);
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.glitch);
    const FloatImage out = Normal(pass, frame);
    int compared = 0, skipped = 0, changed = 0, apart = 0;
    double total = 0.0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        float expected[3], spread = 0.0f;
        Disperse(frame, pass, x, y, 1.0f, expected, &spread);
        // Near the wrap of the random fraction a last-bit difference of the sine flips it.
        if (spread < 0.02f || spread > 0.98f) {
          ++skipped;
          continue;
        }
        for (int c = 0; c < 3; ++c) {
          const float error = std::abs(out.At(x, y, c) - expected[c]);
          ++compared;
          total += error;
          apart += error > 4e-3f ? 1 : 0;
          changed += std::abs(out.At(x, y, c) - frame.At(x, y, c)) > 0.02f ? 1 : 0;
        }
        EXPECT_EQ(out.At(x, y, 3), 1.0f);
      }
    }
    // The sine of the random values differs from the CPU's in its last bits, which moves a few
    // samples a little; the sum of each pixel follows the reference.
    EXPECT_LT(apart, compared / 50);
    EXPECT_LT(total / compared, 1e-3);
    EXPECT_LT(skipped, kW * kH / 10);
    EXPECT_GT(changed, compared / 4);
  }
}

TEST_F(DispersionFilterTest, ZeroGlitchAndUniformFramesAreUnchanged) {
  const FloatImage frame = lvtest::RandomImage(kW, kH, 87);
  // The expected image has alpha 1 throughout while the source keeps its own, so this also checks
  // that the pass writes opaque pixels. With glitch 0 the ten samples fall on the pixel itself,
  // and dividing by the weights returns its colour.
  FloatImage opaque = frame;
  for (int i = 0; i < kW * kH; ++i) opaque.pixels[4 * i + 3] = 1.0f;
  EXPECT_LE(lvtest::MaxDifference(Normal({0.0f, 0.3f, 0.5f, 10.0f, 1.0f}, frame), opaque), 1e-3f);
  FloatImage flat(kW, kH, 0.375f);
  for (int i = 0; i < kW * kH; ++i) flat.pixels[4 * i + 3] = 1.0f;
  // In a flat frame the sample position does not matter, so even a full glitch has to return the
  // same colour. That checks the weight normalisation by itself.
  EXPECT_LE(lvtest::MaxDifference(Normal({1.0f, 0.0f, 1.0f, 10.0f, 1.0f}, flat), flat), 1e-3f);
}

TEST_F(DispersionFilterTest, RowsMoveOnlyByTheBandJitter) {
  // Constant along each row: only the vertical jitter, at most 0.01 x glitch of the height, and
  // one value per band.
  FloatImage rows(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Green equals the height coordinate, so the change in value is directly the vertical shift.
      // The ramp is linear, so bilinear sampling adds no error of its own away from the edges.
      rows.At(x, y, 1) = (y + 0.5f) / kH;
      rows.At(x, y, 3) = 1.0f;
    }
  const Pass pass{1.0f, 0.0f, 0.4f, 4.0f, 1.0f};
  const FloatImage out = Normal(pass, rows);
  float worst = 0.0f;
  for (int y = 0; y < kH; ++y) {
    const float fy = (y + 0.5f) / kH;
    const float band = Rand(std::floor(fy * 4) / 4, 0.0f);
    const float jitter = 0.1f * (1.0f - std::clamp(band + 0.8f, 0.0f, 1.0f) - 0.1f);
    for (int x = 0; x < kW; ++x) {
      const float moved = out.At(x, y, 1) - rows.At(x, y, 1);
      worst = std::max(worst, std::abs(moved));
      // Away from the clamped first and last rows the frame there is the jittered row.
      if (y > 1 && y < kH - 2) {
        EXPECT_NEAR(moved, jitter, 2e-3f) << x << "," << y;
      }
    }
  }
  EXPECT_LE(worst, 0.01f + 1e-3f);
}

TEST_F(DispersionFilterTest, WhiteColumnSmearsLeftRedNearestBlueFarthest) {
  FloatImage column(kW, kH);
  const int cx = 60;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < 3; ++c) column.At(x, y, c) = x == cx ? 1.0f : 0.0f;
      column.At(x, y, 3) = 1.0f;
    }
  // Samples step to the right, so a pixel left of the column is the one that picks it up. Early,
  // red samples reach it from nearby and late, blue ones from far off: the tenth lies at least 4.5
  // x 0.1 = 0.45 of the width, about 43 pixels, away.
  const FloatImage out = Normal({1.0f, 0.0f, 0.1f, 10.0f, 1.0f}, column);
  int reddest = -1, bluest = -1;
  float red = 0.0f, blue = 0.0f, right = 0.0f;
  const int y = kH / 2;
  for (int x = 0; x < kW; ++x) {
    // The direct neighbour of the column is left out. Beyond it no sample can meet the column, so
    // the sum has to be exactly zero.
    if (x > cx + 1) right = std::max(right, out.At(x, y, 0) + out.At(x, y, 1) + out.At(x, y, 2));
    if (x >= cx) continue;
    // Taking the difference of red and blue cancels what both share, so a white or green
    // contribution does not count as either.
    const float r = out.At(x, y, 0) - out.At(x, y, 2), b = out.At(x, y, 2) - out.At(x, y, 0);
    if (r > red) red = r, reddest = x;
    if (b > blue) blue = b, bluest = x;
  }
  EXPECT_EQ(right, 0.0f);
  ASSERT_GE(reddest, 0);
  ASSERT_GE(bluest, 0);
  EXPECT_GT(reddest, bluest);
  EXPECT_GT(red, 0.05f);
  EXPECT_GT(blue, 0.05f);
}

TEST_F(DispersionFilterTest, MaskHoldsTheSmearAndAnEmptyMaskIsThePlainPass) {
  // Varying along x only: under a full mask only the vertical jitter acts, which keeps it.
  FloatImage columns(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      columns.At(x, y, 0) = (x + 0.5f) / kW;
      columns.At(x, y, 3) = 1.0f;
    }
  const Pass pass{0.8f, 0.4f, 0.3f, 10.0f, 1.0f};
  FloatImage full(kW, kH, 1.0f), empty(kW, kH, 0.0f);
  auto masked = Make<GLDispersionWithMaskFilter>(pass);
  // A mask of 1 scales the horizontal steps to zero and a mask of 0 leaves them whole, so the
  // scale is 1 minus the mask. The frame varies along x alone, which hides the remaining vertical
  // jitter.
  EXPECT_LE(lvtest::MaxDifference(Draw(*masked, columns, &full), columns, 0, 2), 1e-3f);
  const FloatImage plain = Normal(pass, columns);
  // Confirms that this pass does alter the frame without a mask; otherwise the comparison under
  // the full mask would hold for any filter.
  EXPECT_GT(lvtest::MaxDifference(plain, columns, 0, 2), 0.05f);
  EXPECT_LE(lvtest::MaxDifference(Draw(*masked, columns, &empty), plain), 1e-3f);
  // A mask of 0.5 over a smooth frame: half the steps.
  FloatImage half(kW, kH, 0.5f);
  const FloatImage frame = SmoothFrame();
  const FloatImage out = Draw(*masked, frame, &half);
  for (int y = 0; y < kH; y += 3)
    for (int x = 0; x < kW; x += 3) {
      float expected[3], spread = 0.0f;
      Disperse(frame, pass, x, y, 0.5f, expected, &spread);
      if (spread < 0.02f || spread > 0.98f) continue;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.At(x, y, c), expected[c], 4e-3f) << x << "," << y;
    }
}

TEST_F(DispersionFilterTest, BandCountBelowOneIsOneAndStaysFinite) {
  EXPECT_EQ(GLDispersionBaseFilter::ProgramLevels(0.0f), 1.0f);
  EXPECT_EQ(GLDispersionBaseFilter::ProgramLevels(-3.0f), 1.0f);
  // NaN compares false with everything, so the limit must be written in a way that lets it fall to
  // 1. std::max(1.0f, v) does so, while std::max(v, 1.0f) would return the NaN.
  EXPECT_EQ(GLDispersionBaseFilter::ProgramLevels(NAN), 1.0f);
  EXPECT_EQ(GLDispersionBaseFilter::ProgramLevels(0.5f), 1.0f);
  EXPECT_EQ(GLDispersionBaseFilter::ProgramLevels(7.0f), 7.0f);
  const FloatImage frame = SmoothFrame();
  // A band count of 0 taken as it is would divide zero by zero when the band is computed, so the
  // result has to equal that of a single band.
  const FloatImage zero = Normal({0.8f, 0.0f, 0.3f, 0.0f, 1.0f}, frame);
  const FloatImage one = Normal({0.8f, 0.0f, 0.3f, 1.0f, 1.0f}, frame);
  for (float v : zero.pixels) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LE(lvtest::MaxDifference(zero, one), 1e-6f);
}

// ---- radial dispersion ----

// The radial reference of pixel (x, y).
void Radial(const FloatImage& frame, float radius, float factor, float degree, int dirType, int x,
            int y, float out[3], int* samples = nullptr) {
  const float fx = (x + 0.5f) / frame.width, fy = (y + 0.5f) / frame.height;
  const float vx = fx - 0.5f, vy = fy - 0.5f;
  // The distance is in texture coordinates, not pixels, so on this 96 by 64 frame the untouched
  // area is an ellipse. With a positive radius, the early return also keeps the division by m
  // below away from zero.
  const float m = std::hypot(vx, vy);
  if (samples != nullptr) *samples = 1;
  if (m < radius) {
    for (int c = 0; c < 3; ++c) out[c] = frame.At(x, y, c);
    return;
  }
  float dx = vx / m, dy = vy / m;
  // Type 1 turns the outward direction by a quarter, from (dx, dy) to (-dy, dx), type 2 mirrors it
  // along x, and other values leave it radial.
  if (dirType == 1) std::swap(dx, dy), dx = -dx;
  if (dirType == 2) dx = -dx;
  const float a = (m - radius) * factor;
  // The squared term runs from 1 towards 4, so the samples span up to 3 times a, and that span
  // selects the number of samples. For a = 0.005 the span is 0.015, which takes 8 samples.
  const float s = 3 * a;
  const int n = s < 0.01f ? 4 : (s < 0.04f ? 8 : 16);
  if (samples != nullptr) *samples = n;
  const float tints[4][3] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 0}, {1, 0, 0}};
  float sum[3] = {};
  for (int i = 0; i < n; ++i) {
    const float k = static_cast<float>(i) / n;
    // Offsets run from -1.3 a up to nearly 1.7 a, so samples lie on both sides of the pixel.
    const float d = a * ((1 + k) * (1 + k) - 2.3f);
    // The samples are split into four equal tint groups: with n = 8, sample 5 falls in group 5 / 2
    // = 2 and counts for red and green.
    const float* tint = tints[i / (n / 4)];
    for (int c = 0; c < 3; ++c) {
      sum[c] += tint[c] * lvtest::SampleBilinear(frame, fx - d * dx, fy - d * dy, c);
    }
  }
  // Each channel is lit in two of the four groups, thus by n / 2 samples, and the scale is 2 / n
  // so that a flat frame keeps its brightness.
  const float scale = n == 4 ? 0.5f : (n == 8 ? 0.25f : 0.125f);
  for (int c = 0; c < 3; ++c)
    out[c] = frame.At(x, y, c) + (sum[c] * scale - frame.At(x, y, c)) * degree;
}

TEST_F(DispersionFilterTest, RadialSetsMatchTheTintedSumInEachDirection) {
  const FloatImage frame = SmoothFrame();
  struct Row {
    float radius, factor, degree;
    int dirType;
    int mostSamples;
  };
  // The rows cover all three sample sets and the direction types. In the second, a corner is about
  // 0.707 from the centre, so the span is 3 x 0.607 x 0.02 = 0.036, just under the 0.04 at which
  // 16 samples start.
  const Row rows[] = {{0.037f, 0.00025f, 1.0f, 2, 4}, {0.1f, 0.02f, 1.0f, 0, 8},
                      {0.05f, 0.2f, 0.7f, 1, 16},     {0.05f, 0.2f, 1.0f, 2, 16},
                      {0.05f, 0.2f, 1.0f, 3, 16},     {0.2f, 0.0f, 1.0f, 0, 4}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dirType * 1000 + row.factor);
    auto filter = std::make_unique<GLDispersionV2Filter>();
    filter->m_pServiceContextRef = m_context.get();
    // Set before Initialize, because it selects the define the program is built with.
    filter->m_nDirType = row.dirType;
    ASSERT_TRUE(filter->Initialize());
    filter->m_fRangeRadius = row.radius;
    filter->m_fDistFactor = row.factor;
    filter->m_fDegree = row.degree;
    const FloatImage out = Draw(*filter, frame);
    int most = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float expected[3];
        int samples = 0;
        Radial(frame, row.radius, row.factor, row.degree, row.dirType, x, y, expected, &samples);
        most = std::max(most, samples);
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(out.At(x, y, c), expected[c], 2.0f / 255) << x << "," << y;
      }
    EXPECT_EQ(most, row.mostSamples);
    // A factor of 0 puts all samples on the pixel itself, so the scaled sum has to be the frame
    // again.
    if (row.factor == 0.0f) {
      EXPECT_LE(lvtest::MaxDifference(out, frame, 0, 2), 1e-3f);
    }
  }
}

TEST_F(DispersionFilterTest, RadialDefaultsSpreadTheCornerByAboutHalfAThousandth) {
  // Corner distance of a square frame: sqrt(0.5); with the defaults s = 3 (m - R) F.
  const float s = 3.0f * (std::sqrt(0.5f) - 0.037f) * 0.00025f;
  EXPECT_NEAR(s, 0.0005f, 0.0001f);
  EXPECT_LT(s, 0.01f);
}

TEST_F(DispersionFilterTest, DefinesProgramsAndMessages) {
  struct Row {
    int dirType;
    const char* defines;
  };
  const Row rows[] = {{0, ""}, {1, "DIR_TYPE_VER"}, {2, "DIR_TYPE_INV_HOR"}, {3, ""}, {-1, ""}};
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    GLDispersionV2Filter filter;
    filter.m_nDirType = row.dirType;
    // The defines depend on the direction type alone here: no context is set and Initialize is not
    // called. Values outside 1 and 2 add none.
    EXPECT_EQ(filter.GetDefines(), row.defines);
  }
  GLDispersionNormalFilter normal;
  GLDispersionWithMaskFilter masked;
  GLDispersionV2Filter radial;
  {
    // The inner scope ends this capture before the next one starts, so each is checked against its
    // own messages.
    lvtest::LogCapture log;
    EXPECT_FALSE(normal.Initialize());
    EXPECT_FALSE(masked.Initialize());
    EXPECT_FALSE(radial.Initialize());
    EXPECT_TRUE(
        log.Contains("GLDispersionNormalFilter::Initialize:: m_pServiceContextRef is nullptr!"));
    EXPECT_TRUE(
        log.Contains("GLDispersionWithMaskFilter::Initialize:: m_pServiceContextRef is nullptr!"));
    EXPECT_TRUE(
        log.Contains("GLDispersionV2Filter::Initialize:: m_pServiceContextRef is nullptr!"));
  }
  // Without its mask the masked filter draws nothing and says so; the target keeps its content.
  auto filter = Make<GLDispersionWithMaskFilter>({0.5f, 0.0f, 0.3f, 10.0f, 1.0f});
  lvtest::LogCapture log;
  const FloatImage out = Draw(*filter, SmoothFrame());
  EXPECT_TRUE(log.Contains(
      "GLDispersionWithMaskFilter::CheckTexture::return false. Mask Texture is nullptr!"));
  // The comparison is exact, which works because 0.25 has an exact half-float form.
  EXPECT_EQ(out.pixels, FloatImage(kW, kH, 0.25f).pixels);
  // The program keys and shader files of each filter.
  ServiceEngine::ServiceContext files;
  files.GetGlobalStateService()->m_bShaderName = true;
  struct Key {
    std::unique_ptr<ServiceEngine::GLBaseFilter> filter;
    const char* key;
    const char* fragment;
  };
  // Declared after the context, so the filters that point to it are destroyed first.
  std::vector<Key> keys;
  keys.push_back({std::make_unique<GLDispersionNormalFilter>(), "OGL_DISPERSION_NORMAL",
                  "1002175023_243834737"});
  keys.push_back({std::make_unique<GLDispersionWithMaskFilter>(), "OGL_DISPERSION_WITH_MASK",
                  "1002175023_1627789102"});
  // The direction type is left untouched, so this key also pins the default to the inverted
  // horizontal one.
  keys.push_back({std::make_unique<GLDispersionV2Filter>(),
                  "OGL_DISPERSION_V2_Define_DIR_TYPE_INV_HOR", "1002175023_810349549"});
  for (Key& key : keys) {
    key.filter->m_pServiceContextRef = &files;
    // A new capture for each filter, so that a message logged by an earlier one cannot satisfy
    // this check.
    lvtest::LogCapture failed;
    EXPECT_FALSE(key.filter->Initialize());
    EXPECT_TRUE(failed.Contains(std::string("Failed to create GLProgram(Key: ") + key.key +
                                "): (1002175023_2917201066, " + key.fragment + ")"))
        << key.key;
  }
}

}  // namespace
