// The under-eye enhancement filters against a CPU model of the enhancement on RGBA16F
// targets: the normal and gamma steps with their strict thresholds, the channel choices, the
// extra mask and its projective mapping, framebuffer fetch, the program and define choice and
// the texture checks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/makeup/GLSilkWormProcessFilter.h"
#include "effect/makeup/GLSilkWormProcessWithRoiMaskFilter.h"
#include "service/core/GLStateService.h"
#include "service/core/GlobalStateService.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "support/LogCapture.h"
#include "tests/effect/brighten/BrightEyeFilterTestSupport.h"

namespace {

using EffectEngine::GLSilkWormProcessFilter;
using EffectEngine::GLSilkWormProcessWithRoiMaskFilter;
using lvtest::FloatImage;

// The tests render a small mesh through the filter into a half-float target, read the pixels back
// and compare them with a per-pixel model computed on the CPU. One Settings value describes a case
// and feeds both sides: Make and Draw turn it into a filter and an image, Expected turns it into
// the wanted colour, and Worst reduces the two to one number. The filters share the fixture's
// context, so the fetch mode must be set on it before Initialize, which settles the defines. The
// later tests skip the pixels and check program keys, defines, texture checks and log text.
constexpr float kTolerance = 1e-3f;
constexpr int kW = 40, kH = 28;
constexpr char kFetchDefine[] = "FRAMEBUFFER_FETCH_ADRENO";
constexpr int kErrorPriority = 6;
// Two triangles over the whole canvas, as the cell feeds its mesh.
const float kPositions[8] = {0, 0, kW, 0, 0, kH, kW, kH};
// The corners come in the same order as in kPositions, so a coordinate is the position divided by
// the canvas size and v grows with y.
const float kCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
// Both triangles share the edge from (1, 0) to (0, 1). Expected splits the canvas at u + v = 1 for
// that reason, so a different triangulation here needs a different split there.
const uint16_t kIndices[6] = {0, 1, 2, 1, 3, 2};

// The frame: ramps, with an alpha below 1 that the filter must keep.
FloatImage Frame() {
  return lvtest::LevelImage(kW, kH, [](int x, int y, int c) {
    // Over 40 x 28 pixels the colours stay between 24 and 238, so the power in the gamma step
    // always has a positive base.
    const int values[4] = {24 + x * 5, 200 - y * 6, 40 + (x + y) * 3, 128 + x * 2};
    return values[c];
  });
}

// A material mask whose channels each rise across a part of the canvas, so that every channel
// crosses the 0.01 threshold somewhere.
FloatImage Material() {
  return lvtest::LevelImage(kW, kH, [](int x, int y, int c) {
    // Red is above zero from x = 3 (7 * 3 - 20 = 1) and green from y = 2 (10 * 2 - 12 = 8), which
    // leaves a strip along two edges where these channels give no strength.
    const int values[4] = {x * 7 - 20, y * 10 - 12, 256 - x * 6, (x + y) * 4 - 8};
    return values[c];
  });
}

// An extra mask whose channels differ from each other and from the material's.
FloatImage Extra() {
  return lvtest::LevelImage(kW, kH, [](int x, int y, int c) {
    // Red falls down the canvas from 256 to 40, green rises across it from 10 to 244, blue rises
    // along both axes and alpha is flat, so reading the wrong channel gives a different picture.
    const int values[4] = {256 - y * 8, x * 6 + 10, (x * 3 + y * 5) % 257, 180};
    return values[c];
  });
}

// Channels 1 to 3 stand for green, blue and alpha; every other number falls back to red, so 5 and
// -2 both give 0.
int Pick(int32_t channel) { return channel >= 1 && channel <= 3 ? channel : 0; }

// One filter configuration. The defaults take the normal strength from green and the gamma
// strength from blue, and an nExtra of -1 means no extra mask.
struct Settings {
  int32_t nNormal = 1, nGamma = 2, nExtra = -1;
  float fAlpha = 1.0f, fNormalFactor = 1.15f, fGammaFactor = 1.3f;
  bool bRoi = false;
  // Row by row, as Expected multiplies it: the last three numbers form the divisor. It has an
  // effect only with bRoi, and the default is the identity.
  float aMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// The filter's result for pixel (x, y), or false when a strength lies too near its threshold
// for the comparison to decide.
bool Expected(const Settings& s, const FloatImage& frame, const FloatImage& material,
              const FloatImage& extra, int x, int y, float out[4]) {
  // Sampling happens at pixel centres: x = 0 gives u = 0.5 / 40 = 0.0125.
  float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
  float n[4];
  // The material is read at the plain coordinate, before u and v are remapped below; the matrix
  // moves the extra mask alone.
  lvtest::Texel(material, u, v, n);
  float t = 1.0f;
  if (s.nExtra != -1) {
    if (s.bRoi) {
      // Each vertex's coordinate is mapped, then interpolated over the triangle: (0, 0),
      // (1, 0), (0, 1) below the diagonal, (1, 0), (1, 1), (0, 1) above it.
      const auto map = [&](float a, float b, float& mu, float& mv) {
        const float* m = s.aMatrix;
        // The division belongs to the vertex, not the pixel. With the matrix of the projective
        // case, mu at the canvas centre is the mean of 0.773 and 0.143, about 0.458, while
        // dividing per pixel would give 0.5 / 1.075, about 0.465.
        const float z = m[6] * a + m[7] * b + m[8];
        mu = (m[0] * a + m[1] * b + m[2]) / z;
        mv = (m[3] * a + m[4] * b + m[5]) / z;
      };
      float m00[2], m10[2], m01[2], m11[2];
      map(0, 0, m00[0], m00[1]);
      map(1, 0, m10[0], m10[1]);
      map(0, 1, m01[0], m01[1]);
      map(1, 1, m11[0], m11[1]);
      float mapped[2];
      for (int i = 0; i < 2; ++i) {
        // The weights start from corner (0, 0) in one triangle and from (1, 1) in the other. On
        // the diagonal both forms reduce to u * m10 + v * m01, so the choice of <= there makes no
        // difference.
        mapped[i] = u + v <= 1.0f
                        ? m00[i] + u * (m10[i] - m00[i]) + v * (m01[i] - m00[i])
                        : m11[i] + (1.0f - u) * (m01[i] - m11[i]) + (1.0f - v) * (m10[i] - m11[i]);
      }
      // Assigned only after the loop, because both components are interpolated from the unmapped u
      // and v.
      u = mapped[0];
      v = mapped[1];
    }
    float e[4];
    lvtest::Texel(extra, u, v, e);
    t = lvtest::ChannelValue(s.nExtra, e);
  }
  const float kn = n[Pick(s.nNormal)] * s.fAlpha * t;
  const float kg = n[Pick(s.nGamma)] * s.fAlpha * t;
  // Close to the threshold a rounding difference decides whether a step runs at all. A strength of
  // 0.01005 is therefore left undecided while 0.0102 is compared. In the undecided case out has
  // not been written.
  if (std::abs(kn - 0.01f) < 1e-4f || std::abs(kg - 0.01f) < 1e-4f) return false;
  float f[4];
  // f keeps the untouched frame colour while out collects the steps. Alpha is copied here and the
  // loop below stops before it.
  for (int c = 0; c < 4; ++c) out[c] = f[c] = frame.At(x, y, c);
  for (int c = 0; c < 3; ++c) {
    if (kn > 0.01f) out[c] = lvtest::Mix(out[c], f[c] * s.fNormalFactor, kn);
    // Gamma raises the frame colour, not the result of the normal step, and is blended over that
    // result, so the order matters. At full strength for both, 0.5 first becomes 0.575 and then
    // 0.5 to the power 1.3, about 0.406, with nothing left of the normal step.
    if (kg > 0.01f) out[c] = lvtest::Mix(out[c], std::pow(f[c], s.fGammaFactor), kg);
  }
  return true;
}

class SilkWormFilterTest : public lvtest::FilterTest {
 protected:
  // Support flag and define change together, so that no test sees one without the other. The
  // ASSERT leaves only this helper; a caller carries on after a failure.
  void SetFetch(bool fetch) {
    ServiceEngine::GLStateService* state = m_context->GetGLStateService();
    ASSERT_NE(state, nullptr);
    state->m_bSupportFramebufferFetch = fetch;
    state->m_strFramebufferFetchDefine = fetch ? kFetchDefine : "";
  }

  // The channel choices go in before Initialize because they select the defines and the program;
  // the alpha and the two factors are assigned afterwards. The caller owns the filter, which keeps
  // a plain pointer to the fixture's context.
  std::unique_ptr<GLSilkWormProcessFilter> Make(const Settings& s, bool fetch) {
    SetFetch(fetch);
    std::unique_ptr<GLSilkWormProcessFilter> filter;
    if (s.bRoi) {
      auto roi = std::make_unique<GLSilkWormProcessWithRoiMaskFilter>();
      // The matrix is a member of the ROI class, so it has to be filled before the pointer is
      // turned into one to the base class.
      std::copy(s.aMatrix, s.aMatrix + 9, roi->m_fMaskMatrix);
      filter = std::move(roi);
    } else {
      filter = std::make_unique<GLSilkWormProcessFilter>();
    }
    filter->m_pServiceContextRef = m_context.get();
    filter->m_nNormalEnhanceChannel = s.nNormal;
    filter->m_nGammaEnhanceChannel = s.nGamma;
    filter->m_nExtraMaskChannelType = s.nExtra;
    // EXPECT and not ASSERT, since the fatal form needs a function that returns void.
    EXPECT_TRUE(filter->Initialize());
    filter->m_fAlpha = s.fAlpha;
    filter->m_fNormalEnhanceFactor = s.fNormalFactor;
    filter->m_fGammaEnhanceFactor = s.fGammaFactor;
    return filter;
  }

  // Draws the canvas mesh over `frame` (through fetch, or from a copy of it) and reads back.
  FloatImage Draw(const Settings& s, bool fetch, const FloatImage& frame,
                  const FloatImage& material, const FloatImage& extra) {
    auto filter = Make(s, fetch);
    const auto source = lvtest::MakeTexture(frame);
    const auto mask = lvtest::MakeTexture(material);
    const auto extraMask = lvtest::MakeTexture(extra);
    // The target starts out holding the frame: with fetch this is where the filter gets the colour
    // to enhance.
    lvtest::HalfTarget target(frame);
    filter->SetCanvasSize(kW, kH);
    filter->m_bExternalFBO = true;
    // Without fetch the frame comes from a texture of its own, because sampling the texture that
    // is being drawn to is undefined in GL.
    if (!fetch) filter->BindSource(source.get(), 0);
    filter->BindMask(mask.get(), 0);
    // Bound in every case, so a case without an extra mask also shows that a texture in slot 1
    // does not affect the result.
    filter->BindMask(extraMask.get(), 1);
    target.Bind();
    filter->DrawMesh(kPositions, kCoords, kCoords, kIndices, 6);
    return target.Read();
  }

  // Largest difference to the CPU model over the pixels it decides; most must be decided.
  float Worst(const Settings& s, const FloatImage& out, const FloatImage& frame,
              const FloatImage& material, const FloatImage& extra) {
    float worst = 0.0f;
    int decided = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float e[4];
        if (!Expected(s, frame, material, extra, x, y, e)) continue;
        ++decided;
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(out.At(x, y, c) - e[c]));
        // Alpha is compared exactly, without the tolerance, since neither step may touch it.
        EXPECT_EQ(out.At(x, y, 3), frame.At(x, y, 3)) << x << "," << y;
      }
    // Of the 1120 pixels more than 1008 must be decided. Without this check a model that decided
    // nothing would return 0 and pass.
    EXPECT_GT(decided, kW * kH * 9 / 10);
    return worst;
  }
};

struct PixelCase {
  const char* pName;
  Settings stSettings;
};

std::vector<PixelCase> PixelCases() {
  std::vector<PixelCase> cases;
  // Every row starts from fresh default settings, so a lambda states only what differs and no row
  // inherits from the one before.
  const auto add = [&](const char* name, auto&& change) {
    PixelCase row{name, Settings()};
    change(row.stSettings);
    cases.push_back(row);
  };
  add("defaults", [](Settings&) {});
  add("half strength, other factors", [](Settings& s) {
    s.fAlpha = 0.55f;
    s.fNormalFactor = 1.6f;
    s.fGammaFactor = 0.7f;
  });
  add("alpha normal, red gamma", [](Settings& s) {
    s.nNormal = 3;
    s.nGamma = 0;
  });
  // Both numbers lie outside 1 to 3, so both strengths come from the red channel.
  add("channel 5 reads red", [](Settings& s) {
    s.nNormal = 5;
    s.nGamma = -2;
  });
  add("extra mask red", [](Settings& s) { s.nExtra = 0; });
  add("extra mask sum of green and blue", [](Settings& s) { s.nExtra = 7; });
  add("extra mask minimum of all", [](Settings& s) { s.nExtra = 35; });
  add("extra mask outside the table reads red", [](Settings& s) { s.nExtra = 99; });
  add("projective extra mask", [](Settings& s) {
    s.nExtra = 1;
    s.bRoi = true;
    // The corners map to about (0.05, 0.2), (0.77, 0.14), (0.14, 0.86) and (0.83, 0.74). All lie
    // inside the unit square, so the wrap mode of the mask plays no part.
    const float m[9] = {0.8f, 0.1f, 0.05f, -0.05f, 0.7f, 0.2f, 0.1f, 0.05f, 1.0f};
    std::copy(m, m + 9, s.aMatrix);
  });
  return cases;
}

TEST_F(SilkWormFilterTest, EnhancementMatchesTheCpuModelWithAndWithoutFetch) {
  const std::vector<PixelCase> cases = PixelCases();
  ASSERT_FALSE(cases.empty());
  const FloatImage frame = Frame(), material = Material(), extra = Extra();
  for (const PixelCase& row : cases) {
    // Both modes are held to the same model, which also ties them to each other.
    for (const bool fetch : {false, true}) {
      SCOPED_TRACE(std::string(row.pName) + (fetch ? " (fetch)" : " (copy)"));
      const FloatImage out = Draw(row.stSettings, fetch, frame, material, extra);
      EXPECT_LE(Worst(row.stSettings, out, frame, material, extra), kTolerance);
      // The enhancement must have changed something, or the case tests nothing.
      EXPECT_GT(lvtest::MaxDifference(out, frame, 0, 2), 0.02f);
    }
  }
}

TEST_F(SilkWormFilterTest, UniformTexelsGiveTheScaledOrRaisedFrameAndWeakOnesNothing) {
  const FloatImage frame = Frame();
  struct Row {
    const char* pName;
    float aTexel[4];
    float fAlpha;
    int nResult;  // 0 the frame, 1 the frame times 1.15, 2 the frame to the power 1.3
  };
  // With the default channels green drives the normal step and blue the gamma step. Where both are
  // 1 the gamma step replaces the normal one completely, hence result 2. In the fifth row 0.02 *
  // 0.5 = 0.01 does not exceed the strict threshold, so the frame is expected back.
  const Row rows[] = {
      {"normal channel 1", {0, 1, 0, 1}, 1.0f, 1},
      {"gamma channel 1", {0, 0, 1, 1}, 1.0f, 2},
      {"gamma channel 1 over normal 1", {0, 1, 1, 1}, 1.0f, 2},
      {"alpha 0", {1, 1, 1, 1}, 0.0f, 0},
      {"channels at 0.01 after scaling", {0, 0.02f, 0.02f, 1}, 0.5f, 0},
      {"channels below 0.01", {0, 0.0078125f, 0.0078125f, 1}, 1.0f, 0},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pName);
    FloatImage material(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 4; ++c) material.At(x, y, c) = row.aTexel[c];
    Settings s;
    s.fAlpha = row.fAlpha;
    for (const bool fetch : {false, true}) {
      // The material also fills the extra mask's place; nExtra is -1 here, so it is not used as
      // one.
      const FloatImage out = Draw(s, fetch, frame, material, material);
      float worst = 0.0f;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          for (int c = 0; c < 3; ++c) {
            const float f = frame.At(x, y, c);
            const float e =
                row.nResult == 0 ? f : (row.nResult == 1 ? f * 1.15f : std::pow(f, 1.3f));
            worst = std::max(worst, std::abs(out.At(x, y, c) - e));
          }
          EXPECT_EQ(out.At(x, y, 3), frame.At(x, y, 3));
        }
      EXPECT_LE(worst, kTolerance) << (fetch ? "fetch" : "copy");
    }
  }
}

// The identity makes the divisor 1 and leaves each coordinate as it was, so the two programs have
// to agree far more closely than the tolerance against the model.
TEST_F(SilkWormFilterTest, RoiProgramWithTheIdentitySamplesLikeTheExtraMaskProgram) {
  const FloatImage frame = Frame(), material = Material(), extra = Extra();
  Settings plain;
  plain.nExtra = 9;
  Settings roi = plain;
  roi.bRoi = true;
  const FloatImage a = Draw(plain, false, frame, material, extra);
  const FloatImage b = Draw(roi, false, frame, material, extra);
  EXPECT_LE(lvtest::MaxDifference(a, b), 1e-6f);
  // Two draws that both left the frame alone would agree as well; this rules that out.
  EXPECT_GT(lvtest::MaxDifference(a, frame, 0, 2), 0.02f);
}

TEST_F(SilkWormFilterTest, ProgramKeysAndShaderFileIdsFollowTheFilterAndExtraMask) {
  struct Row {
    bool bRoi;
    int32_t nExtra;
    const char* pKey;
    const char* pVertex;
    const char* pFragment;
  };
  // The last row matters most: the ROI filter keeps its own program even without an extra mask,
  // while m_bUseExtraMask is false.
  const Row rows[] = {
      {false, -1, "SILK_WORM_PROCESS", "1002175023_337592818", "1002175023_341649421"},
      {false, 0, "SILK_WORM_PROCESS_WITH_EXTRA_MASK", "1002175023_3561819649",
       "1002175023_3415312314"},
      {true, 4, "SILK_WORM_PROCESS_WITH_ROIEXTRA_MASK", "1002175023_1311437836",
       "1002175023_3415312314"},
      {true, -1, "SILK_WORM_PROCESS_WITH_ROIEXTRA_MASK", "1002175023_1311437836",
       "1002175023_3415312314"},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pKey);
    // From shader files, which this test does not have: the registry names what it sought.
    ServiceEngine::ServiceContext files;
    // Set on a context of its own, so the fixture's context keeps its way of finding programs. It
    // is declared before the filter, which is therefore destroyed first.
    files.GetGlobalStateService()->m_bShaderName = true;
    std::unique_ptr<GLSilkWormProcessFilter> filter;
    if (row.bRoi) {
      filter = std::make_unique<GLSilkWormProcessWithRoiMaskFilter>();
    } else {
      filter = std::make_unique<GLSilkWormProcessFilter>();
    }
    filter->m_pServiceContextRef = &files;
    filter->m_nExtraMaskChannelType = row.nExtra;
    lvtest::LogCapture log;
    EXPECT_FALSE(filter->Initialize());
    // The key depends on the defines, so they must be available even though Initialize has just
    // failed.
    const std::string key =
        ServiceEngine::GLProgramService::GenerateProgramKey(row.pKey, filter->GetDefines());
    EXPECT_TRUE(log.Contains("Failed to create GLProgram(Key: " + key + "): (" + row.pVertex +
                             ", " + row.pFragment + ")"))
        << key;
    EXPECT_EQ(filter->m_bUseExtraMask, row.nExtra != -1);
  }
}

TEST_F(SilkWormFilterTest, DefinesNameBothChannelsThenTheExtraMaskThenFetch) {
  struct Row {
    int32_t nNormal, nGamma, nExtra;
    bool bFetch, bForceDisable;
    const char* pDefines;
  };
  // Number 99 has no name in the table, which leaves the bare prefix EXTRA_MASK_. In the last row
  // the forced disable wins over a device that supports fetch.
  const Row rows[] = {
      {1, 2, -1, false, false, "NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_B"},
      {0, 3, -1, false, false, "NORMAL_ENHANCE_CHANNEL_R;GAMMA_ENHANCE_CHANNEL_A"},
      {5, -1, -1, false, false, "NORMAL_ENHANCE_CHANNEL_R;GAMMA_ENHANCE_CHANNEL_R"},
      {1, 2, 0, false, false,
       "NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_B;EXTRA_MASK_CHANNEL_TYPE_R"},
      {1, 2, 36, true, false,
       "NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_B;EXTRA_MASK_CHANNEL_TYPE_MAX_RGBA;"
       "FRAMEBUFFER_FETCH_ADRENO"},
      {1, 2, 99, false, false, "NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_B;EXTRA_MASK_"},
      {1, 2, -1, true, false,
       "NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_B;FRAMEBUFFER_FETCH_ADRENO"},
      {1, 2, -1, true, true, "NORMAL_ENHANCE_CHANNEL_G;GAMMA_ENHANCE_CHANNEL_B"},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pDefines);
    SetFetch(row.bFetch);
    GLSilkWormProcessFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    filter.m_nNormalEnhanceChannel = row.nNormal;
    filter.m_nGammaEnhanceChannel = row.nGamma;
    filter.m_nExtraMaskChannelType = row.nExtra;
    // Has to come before Initialize, which settles both the define list and m_bUseFBOFetch.
    filter.SetForceDisableFBOFetch(row.bForceDisable);
    EXPECT_TRUE(filter.Initialize());
    EXPECT_EQ(filter.GetDefines(), row.pDefines);
    EXPECT_EQ(filter.m_bUseFBOFetch, row.bFetch && !row.bForceDisable);
  }
}

TEST_F(SilkWormFilterTest, WithoutExtraMaskTheProgramHasNoThirdInputAndNeedsNoExtraTexture) {
  SetFetch(false);
  GLSilkWormProcessFilter filter;
  filter.m_pServiceContextRef = m_context.get();
  ASSERT_TRUE(filter.Initialize());
  ASSERT_NE(filter.m_pRefProgram, nullptr);
  // GL answers -1 for a name that is not active in the linked program.
  EXPECT_EQ(filter.m_pRefProgram->GetAttribLocation("g"), -1);
  EXPECT_EQ(filter.m_pRefProgram->GetUniformLocation("q"), -1);
  // The position is a three-component attribute fed two.
  EXPECT_NE(filter.m_pRefProgram->GetAttribLocation("t"), -1);
  const auto source = lvtest::MakeTexture(Frame());
  const auto mask = lvtest::MakeTexture(Material());
  filter.BindSource(source.get(), 0);
  filter.BindMask(mask.get(), 0);
  // Passes with nothing bound in mask slot 1.
  EXPECT_TRUE(filter.CheckTexture());

  GLSilkWormProcessFilter extra;
  extra.m_pServiceContextRef = m_context.get();
  extra.m_nExtraMaskChannelType = 2;
  ASSERT_TRUE(extra.Initialize());
  EXPECT_NE(extra.m_pRefProgram->GetAttribLocation("g"), -1);
  EXPECT_NE(extra.m_pRefProgram->GetUniformLocation("q"), -1);
}

TEST_F(SilkWormFilterTest, CheckTextureNamesTheFirstMissingTexture) {
  const auto texture = lvtest::MakeTexture(Frame());
  struct Row {
    bool bMask, bExtra, bSource, bUseExtra, bFetch;
    const char* pMessage;  // null: the check passes
  };
  // The second row lacks both the extra mask and the source, and the message names the extra mask,
  // which fixes the order of those two checks. The fourth passes without a source because fetch is
  // on.
  const Row rows[] = {
      {false, true, true, true, false,
       "GLSilkWormProcessFilter::CheckTexture::return false. Mask Texture is nullptr!"},
      {true, false, false, true, false,
       "GLSilkWormProcessFilter::CheckTexture::return false. ExtraMask Texture is nullptr!"},
      {true, true, false, true, false,
       "GLSilkWormProcessFilter::CheckTexture::return false. Src Texture is nullptr without Fbo "
       "fetch!"},
      {true, false, false, false, true, nullptr},
      {true, true, true, true, false, nullptr},
  };
  ASSERT_GT(std::size(rows), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pMessage != nullptr ? row.pMessage : "passes");
    SetFetch(row.bFetch);
    GLSilkWormProcessFilter filter;
    filter.m_pServiceContextRef = m_context.get();
    filter.m_nExtraMaskChannelType = row.bUseExtra ? 0 : -1;
    ASSERT_TRUE(filter.Initialize());
    filter.BindMask(row.bMask ? texture.get() : nullptr, 0);
    filter.BindMask(row.bExtra ? texture.get() : nullptr, 1);
    filter.BindSource(row.bSource ? texture.get() : nullptr, 0);
    lvtest::LogCapture log;
    EXPECT_EQ(filter.CheckTexture(), row.pMessage == nullptr);
    if (row.pMessage != nullptr) {
      const std::vector<lvtest::LogEntry> entries = log.Entries();
      // One message only: the check stops at the first texture it misses.
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].text, row.pMessage);
      EXPECT_EQ(entries[0].tag, "EffectEngine");
      EXPECT_EQ(entries[0].priority, kErrorPriority);
    }
  }
}

TEST_F(SilkWormFilterTest, AMissingTextureDrawsNothingAndNoContextFailsInitialize) {
  const FloatImage frame = Frame();
  auto filter = Make(Settings(), false);
  lvtest::HalfTarget target(frame);
  filter->SetCanvasSize(kW, kH);
  filter->m_bExternalFBO = true;
  target.Bind();
  filter->DrawMesh(kPositions, kCoords, kCoords, kIndices, 6);
  // Nothing was bound, so the draw must leave every pixel as it was; the comparison is exact.
  EXPECT_EQ(lvtest::MaxDifference(target.Read(), frame), 0.0f);

  for (const bool roi : {false, true}) {
    std::unique_ptr<GLSilkWormProcessFilter> lone;
    if (roi) {
      lone = std::make_unique<GLSilkWormProcessWithRoiMaskFilter>();
    } else {
      lone = std::make_unique<GLSilkWormProcessFilter>();
    }
    lvtest::LogCapture log;
    EXPECT_FALSE(lone->Initialize());
    const std::vector<lvtest::LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The ROI filter reports under the base class's name too.
    EXPECT_EQ(entries[0].text,
              "GLSilkWormProcessFilter::Initialize:: m_pServiceContextRef is nullptr!");
    EXPECT_EQ(entries[0].tag, "EffectEngine");
  }
}

}  // namespace
