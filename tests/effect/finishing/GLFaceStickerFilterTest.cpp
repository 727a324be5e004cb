// The face sticker filter on half-float targets against a CPU mix of frame and sticker: every
// numbered blend mode and a number without a name, through framebuffer fetch and through the
// copied frame read at window positions; the strength, the forced-off fetch, the MVP matrix,
// the define list and the messages of a filter that cannot draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "effect/finishing/GLFaceStickerFilter.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLTexture.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"
#include "tests/service/filter/BlendTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using EffectEngine::GLFaceStickerFilter;
using lvtest::FloatImage;

constexpr int kSide = 16;
constexpr float kTolerance = 2.0f / 255.0f;

// The square over the whole canvas in clip space, texture (0, 0) at window pixel (0, 0).
const float kPositions[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
const float kTexcoords[8] = {0, 1, 0, 0, 1, 1, 1, 0};
const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};

class FaceStickerFilterTest : public lvtest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    m_frame = lvtest::RandomImage(kSide, kSide, 21);
    m_sticker = lvtest::RandomImage(kSide, kSide, 22);
    // Alpha over its whole range, both ends included.
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) m_sticker.At(x, y, 3) = (y * kSide + x) / 255.0f;
    m_frameTexture = lvtest::MakeTexture(m_frame);
    m_stickerTexture = lvtest::MakeTexture(m_sticker, GL_RGBA32F);
  }
  void TearDown() override {
    m_frameTexture.reset();
    m_stickerTexture.reset();
    FilterTest::TearDown();
  }

  // The context made again as on an Adreno GPU, which offers framebuffer fetch.
  void UseFetchContext() {
    m_context.reset();
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }

  void Configure(GLFaceStickerFilter& filter, int blend, float alpha, bool forceOff = false) {
    filter.m_pServiceContextRef = m_context.get();
    filter.m_nBlendType = blend;
    filter.SetForceDisableFBOFetch(forceOff);
    ASSERT_TRUE(filter.Initialize()) << blend;
    filter.m_fAlpha = alpha;
    filter.SetCanvasSize(kSide, kSide);
    filter.BindMaterial(m_stickerTexture.get(), 0);
    filter.m_bExternalFBO = true;
  }

  // The filter drawn into a target holding `under`, the frame copy bound as source 0.
  FloatImage Draw(GLFaceStickerFilter& filter, const FloatImage& under) {
    filter.BindSource(m_frameTexture.get(), 0);
    lvtest::HalfTarget target(under);
    target.Bind();
    filter.Draw(kPositions, kTexcoords, kIndices, 6);
    return target.Read();
  }

  // (mix(base, blend(base, sticker), sticker alpha x strength), 1) per pixel.
  FloatImage Reference(int blend, float alpha) const {
    FloatImage out(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const lvtest::Rgb b = {m_frame.At(x, y, 0), m_frame.At(x, y, 1), m_frame.At(x, y, 2)};
        const lvtest::Rgb s = {m_sticker.At(x, y, 0), m_sticker.At(x, y, 1),
                               m_sticker.At(x, y, 2)};
        const lvtest::Rgb r = lvtest::BlendReference(blend, b, s);
        const double w = m_sticker.At(x, y, 3) * alpha;
        for (int c = 0; c < 3; ++c) out.At(x, y, c) = static_cast<float>(b[c] + (r[c] - b[c]) * w);
        out.At(x, y, 3) = 1.0f;
      }
    return out;
  }

  FloatImage m_frame, m_sticker;
  std::unique_ptr<ServiceEngine::GLTexture> m_frameTexture, m_stickerTexture;
};

TEST_F(FaceStickerFilterTest, EveryModeMixesTheBlendByStickerAlphaThroughTextureAndFetch) {
  // 0..13 by name; 20 has none and paints the sticker itself.
  const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20};
  ASSERT_GT(std::size(modes), 0u);
  const FloatImage black(kSide, kSide, 0.0f);
  for (int mode : modes) {
    SCOPED_TRACE(mode);
    GLFaceStickerFilter filter;
    Configure(filter, mode, 0.8f);
    ASSERT_FALSE(filter.m_bUseFBOFetch);
    // The target holds black: the frame comes from the copy only.
    EXPECT_LE(lvtest::MaxDifference(Draw(filter, black), Reference(mode == 20 ? 0 : mode, 0.8f)),
              kTolerance);
  }
  UseFetchContext();
  m_frameTexture = lvtest::MakeTexture(m_frame);
  m_stickerTexture = lvtest::MakeTexture(m_sticker, GL_RGBA32F);
  const FloatImage stray = lvtest::RandomImage(kSide, kSide, 99);
  for (int mode : modes) {
    SCOPED_TRACE(mode);
    lvtest::LogCapture log;
    GLFaceStickerFilter filter;
    Configure(filter, mode, 0.8f);
    ASSERT_TRUE(filter.m_bUseFBOFetch);
    // The copy holds something else: fetch reads the target, which holds the frame.
    auto strayTexture = lvtest::MakeTexture(stray);
    filter.BindSource(strayTexture.get(), 0);
    lvtest::HalfTarget target(m_frame);
    target.Bind();
    filter.Draw(kPositions, kTexcoords, kIndices, 6);
    EXPECT_LE(lvtest::MaxDifference(target.Read(), Reference(mode == 20 ? 0 : mode, 0.8f)),
              kTolerance);
    EXPECT_FALSE(log.Contains("there is no uniform called"));
  }
}

TEST_F(FaceStickerFilterTest, ZeroStrengthKeepsTheColourAndWritesAlphaOne) {
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) m_frame.At(x, y, 3) = 0.25f;
  m_frameTexture = lvtest::MakeTexture(m_frame);
  GLFaceStickerFilter filter;
  Configure(filter, 1, 0.0f);
  const FloatImage out = Draw(filter, FloatImage(kSide, kSide, 0.0f));
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(out.At(x, y, c), m_frame.At(x, y, c), 1e-3f);
      ASSERT_FLOAT_EQ(out.At(x, y, 3), 1.0f);
    }
}

TEST_F(FaceStickerFilterTest, ForcedOffFetchTakesTheTexturePathAndTheDefinesFollow) {
  UseFetchContext();
  m_frameTexture = lvtest::MakeTexture(m_frame);
  m_stickerTexture = lvtest::MakeTexture(m_sticker, GL_RGBA32F);
  GLFaceStickerFilter fetch;
  Configure(fetch, 5, 1.0f);
  EXPECT_EQ(fetch.GetDefines(), "OVERLAY;FRAMEBUFFER_FETCH_ADRENO");

  GLFaceStickerFilter forced;
  Configure(forced, 5, 1.0f, true);
  ASSERT_FALSE(forced.m_bUseFBOFetch);
  EXPECT_EQ(forced.GetDefines(), "OVERLAY");
  EXPECT_LE(lvtest::MaxDifference(Draw(forced, FloatImage(kSide, kSide, 0.0f)), Reference(5, 1.0f)),
            kTolerance);

  GLFaceStickerFilter unnamed;
  Configure(unnamed, -1, 1.0f, true);
  EXPECT_EQ(unnamed.GetDefines(), "");
}

TEST_F(FaceStickerFilterTest, TheMatrixPlacesTheSquareAsGivenColumnByColumn) {
  // Half size, moved right by a quarter of the canvas: columns 8..15 of rows 4..11 covered.
  GLFaceStickerFilter filter;
  Configure(filter, 0, 1.0f);
  const float mvp[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
  std::copy(mvp, mvp + 16, filter.m_fMvpMatrix);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) m_sticker.At(x, y, 3) = 1.0f;
  m_stickerTexture = lvtest::MakeTexture(m_sticker, GL_RGBA32F);
  filter.BindMaterial(m_stickerTexture.get(), 0);
  const FloatImage under(kSide, kSide, 0.0f);
  const FloatImage out = Draw(filter, under);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const bool inside = x >= 8 && y >= 4 && y < 12;
      if (!inside) {
        ASSERT_EQ(out.At(x, y, 3), 0.0f);
        continue;
      }
      // Sticker texel ((x - 8) * 2 + 1, (y - 4) * 2 + 1) is the nearest at the pixel centre.
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(out.At(x, y, c), m_sticker.At((x - 8) * 2 + 1, (y - 4) * 2 + 1, c), 1e-3f);
      }
    }
}

TEST_F(FaceStickerFilterTest, WithoutSourceNothingIsDrawnFetchOrNot) {
  for (bool fetchContext : {false, true}) {
    SCOPED_TRACE(fetchContext);
    if (fetchContext) {
      UseFetchContext();
      m_stickerTexture = lvtest::MakeTexture(m_sticker, GL_RGBA32F);
    }
    lvtest::LogCapture log;
    GLFaceStickerFilter filter;
    Configure(filter, 0, 1.0f);
    EXPECT_EQ(filter.m_bUseFBOFetch, fetchContext);
    lvtest::HalfTarget target(m_frame);
    target.Bind();
    filter.Draw(kPositions, kTexcoords, kIndices, 6);
    EXPECT_TRUE(log.Contains("GLBaseFilter::CheckTexture::return false. Src Texture is nullptr!"));
    EXPECT_LE(lvtest::MaxDifference(target.Read(), m_frame), 1e-3f);
  }
}

TEST_F(FaceStickerFilterTest, AnUnbindableTargetIsLoggedAndAnEmptyMeshDrawsNothing) {
  lvtest::LogCapture log;
  GLFaceStickerFilter filter;
  Configure(filter, 0, 1.0f);
  filter.BindSource(m_frameTexture.get(), 0);
  filter.m_bExternalFBO = false;
  filter.m_pOutputFBO = std::make_shared<lvtest::UnbindableFbo>();
  filter.Draw(kPositions, kTexcoords, kIndices, 6);
  EXPECT_TRUE(log.Contains("GLFaceStickerFilter::Draw::BindFBO fail"));

  filter.m_bExternalFBO = true;
  lvtest::HalfTarget target(m_frame);
  target.Bind();
  filter.Draw(kPositions, kTexcoords, nullptr, 6);
  filter.Draw(kPositions, kTexcoords, kIndices, 0);
  EXPECT_LE(lvtest::MaxDifference(target.Read(), m_frame), 1e-3f);
}

TEST_F(FaceStickerFilterTest, WithoutContextInitializeFails) {
  lvtest::LogCapture log;
  GLFaceStickerFilter filter;
  EXPECT_FALSE(filter.Initialize());
  EXPECT_TRUE(log.Contains("GLFaceStickerFilter::Initialize:: m_pServiceContextRef is nullptr!"));
}

}  // namespace
