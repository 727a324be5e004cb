// The last draw of a whole-frame cell: in place under framebuffer fetch, else into the back
// buffer and swapped, and neither when the filter cannot render.

#include <gtest/gtest.h>

#include <memory>

#include "effect/smoothing/GLMixNormalFilter.h"
#include "effect/smoothing/WholeFrameDraw.h"
#include "support/LogCapture.h"
#include "tests/effect/smoothing/SmoothingTestSupport.h"

namespace {

using lvtest::FloatImage;
using ServiceEngine::GLMixNormalFilter;

constexpr int kSize = 16;
// One step of an 8-bit channel. The blend is rounded when it is stored, so results are compared
// within one step, while buffers that must stay untouched are compared exactly.
constexpr float kByteLevel = 1.0f / 255.0f;

// The expected picture, computed on the CPU: at degree 0.5 a frame value of 0.2 and a smoothed
// value of 0.6 give 0.4.
FloatImage Mix(const FloatImage& frame, const FloatImage& smoothed, float degree) {
  FloatImage out(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        out.At(x, y, c) = frame.At(x, y, c) * (1.0f - degree) + smoothed.At(x, y, c) * degree;
      }
      // The random inputs have random alpha, so this demands that the filter writes an opaque
      // result and does not blend alpha.
      out.At(x, y, 3) = 1.0f;
    }
  return out;
}

class WholeFrameDrawTest : public lvtest::FilterTest {
 protected:
  void SetUp() override {
    lvtest::FilterTest::SetUp();
    // Separate seeds give three different images, so reading the wrong buffer or texture cannot
    // pass unnoticed.
    m_front = lvtest::RandomByteImage(kSize, kSize, 11);
    m_back = lvtest::RandomByteImage(kSize, kSize, 12);
    m_smoothed = lvtest::RandomByteImage(kSize, kSize, 13);
    m_pSmoothed = lvtest::MakeByteTexture(m_smoothed);
  }
  void UseAdrenoContext() { UseContext(true); }
  // A new context, its GPU an Adreno (framebuffer fetch offered) or the driver's own.
  void UseContext(bool adreno) {
    m_context.reset();
    if (!adreno) {
      m_context = std::make_unique<ServiceEngine::ServiceContext>();
      return;
    }
    // The identity is replaced only until this function returns, so the context has to be created
    // while `gpu` is alive.
    lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740");
    m_context = std::make_unique<ServiceEngine::ServiceContext>();
  }
  void Prepare(GLMixNormalFilter& filter) {
    // The context has to be set before Initialize, as it settles whether the filter uses
    // framebuffer fetch.
    filter.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(filter.Initialize());
    filter.SetCanvasSize(kSize, kSize);
    // Slot 1 takes the smoothed image; slot 0 is left for the frame, which DrawWholeFrame deals
    // with.
    filter.BindSource(m_pSmoothed.get(), 1);
    filter.m_fDegree = 0.5f;
  }

  FloatImage m_front;
  FloatImage m_back;
  FloatImage m_smoothed;
  std::unique_ptr<ServiceEngine::GLTexture> m_pSmoothed;
};

TEST_F(WholeFrameDrawTest, WithoutFetchDrawsIntoTheBackAndSwaps) {
  GLMixNormalFilter filter;
  Prepare(filter);
  lvtest::TestFrame frame(m_context.get(), m_front, m_back);
  ASSERT_TRUE(EffectEngine::DrawWholeFrame(filter, frame.Pair()));
  EXPECT_TRUE(filter.m_bExternalFBO);
  EXPECT_TRUE(frame.Swapped());
  EXPECT_LE(lvtest::MaxDifference(frame.ReadFront(), Mix(m_front, m_smoothed, 0.5f)),
            kByteLevel + 1e-6f);
  // The old front is now the back, unchanged.
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), m_front), 0.0f);
}

TEST_F(WholeFrameDrawTest, WithFetchDrawsInPlaceWithoutSwap) {
  // This replaces the context made by SetUp, so it has to come before the filter and the frame
  // take their pointers to it.
  UseAdrenoContext();
  GLMixNormalFilter filter;
  Prepare(filter);
  // Without this guard the test could run the back buffer path and prove nothing about drawing in
  // place.
  ASSERT_TRUE(filter.m_bUseFBOFetch);
  lvtest::TestFrame frame(m_context.get(), m_front, m_back);
  ASSERT_TRUE(EffectEngine::DrawWholeFrame(filter, frame.Pair()));
  EXPECT_FALSE(frame.Swapped());
  // Under fetch the shader reads the frame from its own render target, so no frame texture is
  // bound.
  EXPECT_EQ(filter.m_pSourceTextures[0], nullptr);
  EXPECT_LE(lvtest::MaxDifference(frame.ReadFront(), Mix(m_front, m_smoothed, 0.5f)),
            kByteLevel + 1e-6f);
  // The back keeps its own random image, which shows that it was not used as scratch space.
  EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), m_back), 0.0f);
}

TEST_F(WholeFrameDrawTest, NothingIsDrawnOrSwappedWhenTheFilterCannotRender) {
  struct Case {
    const char* name;
    bool fetch;
    bool invalidFront;
    bool smoothed;
  };
  const Case cases[] = {
      {"invalid front, no fetch", false, true, true},
      {"invalid front, fetch", true, true, true},
      {"no smoothed texture", false, false, false},
      {"no smoothed texture, fetch", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new context, since the choice of fetch comes from it and cannot carry over
    // from the case before.
    UseContext(c.fetch);
    GLMixNormalFilter filter;
    Prepare(filter);
    ASSERT_EQ(filter.m_bUseFBOFetch, c.fetch);
    // Prepare has already bound the smoothed image, so it is taken away again here.
    if (!c.smoothed) filter.BindSource(nullptr, 1);
    lvtest::TestFrame frame(m_context.get(), m_front, m_back);
    // Only the flag is cleared. The frame buffer and its pixels remain, so ReadFront can still
    // show that nothing was drawn.
    if (c.invalidFront) frame.Pair().m_bFrontBound = false;
    lvtest::LogCapture log;
    EXPECT_FALSE(EffectEngine::DrawWholeFrame(filter, frame.Pair()));
    EXPECT_FALSE(frame.Swapped());
    EXPECT_EQ(lvtest::MaxDifference(frame.ReadBack(), m_back), 0.0f);
    EXPECT_EQ(lvtest::MaxDifference(frame.ReadFront(), m_front), 0.0f);
    // A missing source texture is an error only without fetch; with fetch an empty slot 0 is
    // normal, so no message is expected there.
    if (c.invalidFront && !c.fetch) {
      EXPECT_TRUE(log.Contains("Src Texture is nullptr without Fbo fetch!"));
    }
  }
}

}  // namespace
