// The UV-map filters under an expand factor that cannot be divided by: they keep the default
// one, so a packed offset map still moves the frame by what it holds.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "service/core/GlobalStateService.h"
#include "service/filter/GLUVDeltaMapFilter.h"
#include "service/filter/GLUVMapWarpFilter.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "tests/service/filter/FilterTestSupport.h"

namespace {

using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLTexture;

// Sets the global expand factor to zero, a negative number and NaN, and checks that both UV-map
// filters still end up with the inverse 1/8. The factor goes into the global state first, then new
// filters are initialised, since that is when they take it over. The delta filter is checked by
// its field alone; the warp filter also draws, and its output must be the source moved by one
// texel.
class UVMapExpandFactorTest : public lvtest::FilterTest {};

TEST_F(UVMapExpandFactorTest, AFactorOfZeroOrBelowKeepsTheDefaultInverse) {
  constexpr int kWidth = 32, kHeight = 16;
  const lvtest::Pixels source = lvtest::RandomPixels(kWidth, kHeight, 8);
  GLTexture texture(kWidth, kHeight, source.data(), GL_RGBA);
  // r - g = 0.25 is one texel to the right under the default inverse 1/8.
  const lvtest::FloatPixels packed = lvtest::SolidFloat(kWidth, kHeight, 0.25f, 0, 0, 0);
  GLTexture offsets(kWidth, kHeight, packed.data(), GL_RGBA16F);
  // Zero has no finite inverse and a negative one would reverse the offsets. NaN is listed
  // separately because it compares false with everything, so a plain `<= 0` test would not catch
  // it.
  const float factors[] = {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
  for (float factor : factors) {
    SCOPED_TRACE(factor);
    m_context->GetGlobalStateService()->m_fOffsetExpandFactor = factor;
    ServiceEngine::GLUVDeltaMapFilter delta;
    ServiceEngine::GLUVMapWarpFilter warp;
    delta.m_pServiceContextRef = m_context.get();
    warp.m_pServiceContextRef = m_context.get();
    ASSERT_TRUE(delta.Initialize());
    ASSERT_TRUE(warp.Initialize());
    EXPECT_EQ(delta.m_fInvExpandFactor, 0.125f);
    EXPECT_EQ(warp.m_fInvExpandFactor, 0.125f);

    GLFrameBufferObject target(kWidth, kHeight, GL_RGBA);
    ASSERT_TRUE(target.Bind());
    warp.m_bExternalFBO = true;
    warp.SetCanvasSize(kWidth, kHeight);
    warp.BindSource(&texture, 0);
    warp.BindSource(&offsets, 1);
    warp.FilterWholeCanvasToFBO();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const lvtest::Pixels out = lvtest::ReadFbo(target);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // The last column has no right neighbour and repeats itself: x = 31 reads column 31.
        const int sx = x + 1 < kWidth ? x + 1 : kWidth - 1;
        for (int c = 0; c < 4; ++c) {
          ASSERT_EQ(lvtest::PixelAt(out, kWidth, x, y)[c],
                    lvtest::PixelAt(source, kWidth, sx, y)[c])
              << x << "," << y;
        }
      }
  }
}

}  // namespace
