// The resource service's frame-buffer copies on the shared surfaceless context: when they
// blit and when they draw, which pixels a region copy changes on either path, scaled and
// stretched copies, copies between frame buffers of different sizes, and bad arguments.

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/PixelTestSupport.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using lvtest::Pixels;
using ServiceEngine::GLFrameBufferObject;
using ServiceEngine::GLResourceService;
using ServiceEngine::GLTexture;
using ServiceEngine::ServiceContext;

// A context made while the GL strings name `vendor` (null: the driver's own), so its GL state
// service decides the blit mode for that GPU.
std::unique_ptr<ServiceContext> ContextOn(const char* vendor, const char* renderer) {
  // With a null vendor no identity is set, so the context sees the real driver. Otherwise gpu is a
  // local destroyed on return, after the context has been built, so the named GPU is in force
  // during construction only.
  if (vendor == nullptr) return std::make_unique<ServiceContext>();
  lvtest::ScopedGpuIdentity gpu(vendor, renderer);
  return std::make_unique<ServiceContext>();
}

// A blit leaves the source's texture attached at colour attachment 1 of the source frame
// buffer; a draw never attaches anything there.
GLuint ColourAttachment1(const GLFrameBufferObject& fbo) {
  // Starting from 0 makes an empty attachment point, or a query that fails, read as "no texture",
  // which is not a name glGenTextures hands out.
  GLint name = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.m_nFrameBufferId);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
  // Leaves frame buffer 0 bound rather than restoring the earlier binding, so a caller that still
  // needs its own frame buffer must bind it again.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return static_cast<GLuint>(name);
}

// The attachment outlives the copy, so the answer covers the whole life of the source. Each test
// that asks makes a fresh source for each copy; reusing one after a blit would report a later draw
// as a blit too.
bool WasBlitted(const GLFrameBufferObject& source) {
  return ColourAttachment1(source) == source.m_pTexture->m_nTextureId;
}

class FrameBufferCopyTest : public lvtest::GLTest {
 protected:
  // Dereferences the service pointer directly, so the context must have a resource service and
  // must outlive the returned reference.
  static GLResourceService& Resources(ServiceContext& context) {
    return *context.GetGLResourceService();
  }
};

// Runs each row with its own context and frame buffers, then reads the path taken from the
// source's attachments. The rows fix three rules: the two GPUs named ARM and Imagination draw,
// differing formats draw, and differing sizes force a draw for a region copy but not for the two
// copies that fill the target.
TEST_F(FrameBufferCopyTest, EachCopyBlitsOnlyWhereTheGpuAndTheFrameBuffersAllowIt) {
  enum Op { kCopy, kRegion, kRegionToWhole };
  struct Case {
    const char* name;
    const char* vendor;
    const char* renderer;
    Op op;
    // Used for both sides of the target. The source is 32 x 32, so 16 asks for a size change and
    // 32 for none.
    int targetWidth;
    int targetFormat;
    bool blit;
  };
  const Case cases[] = {
      {"driver's own GPU, whole copy", nullptr, nullptr, kCopy, 32, GL_RGBA, true},
      {"Qualcomm, whole copy", "Qualcomm", "Adreno (TM) 740", kCopy, 32, GL_RGBA, true},
      {"Apple, whole copy", "Apple Inc.", "Apple M1", kCopy, 32, GL_RGBA, true},
      {"ARM, whole copy", "ARM", "Mali-G78", kCopy, 32, GL_RGBA, false},
      {"Imagination, whole copy", "Imagination Technologies", "PowerVR Rogue GE8320", kCopy, 32,
       GL_RGBA, false},
      {"ARM, region copy", "ARM", "Mali-G78", kRegion, 32, GL_RGBA, false},
      {"ARM, region to whole", "ARM", "Mali-G78", kRegionToWhole, 32, GL_RGBA, false},
      {"whole copy scales", nullptr, nullptr, kCopy, 16, GL_RGBA, true},
      {"whole copy, formats differ", nullptr, nullptr, kCopy, 32, GL_RGBA16F, false},
      {"region copy, same size", nullptr, nullptr, kRegion, 32, GL_RGBA, true},
      {"region copy, sizes differ", nullptr, nullptr, kRegion, 16, GL_RGBA, false},
      {"region copy, formats differ", nullptr, nullptr, kRegion, 32, GL_RGBA16F, false},
      {"region to whole scales", nullptr, nullptr, kRegionToWhole, 16, GL_RGBA, true},
      {"region to whole, formats differ", nullptr, nullptr, kRegionToWhole, 16, GL_RGBA16F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ServiceContext> context = ContextOn(c.vendor, c.renderer);
    GLFrameBufferObject source(32, 32, GL_RGBA);
    GLFrameBufferObject target(c.targetWidth, c.targetWidth, c.targetFormat);
    lvtest::FillFbo(source, lvtest::RandomPixels(32, 32, 3));
    // Transparent black is the "nothing arrived" state that the pixel check below compares
    // against.
    lvtest::ClearFbo(target, 0, 0, 0, 0);
    GLResourceService& resources = Resources(*context);
    int result = 0;
    switch (c.op) {
      case kCopy:
        result = resources.CopyFbo(&source, &target);
        break;
      case kRegion:
        // Four floats are the edges left, top, right, bottom, so this region spans pixels 2 to 9
        // each way and fits the 16 x 16 target as well as the 32 x 32 one.
        result = resources.CopyFboRegion(&source, &target, 2.0f, 2.0f, 10.0f, 10.0f);
        break;
      case kRegionToWhole:
        result = resources.CopyFboRegionToWhole(&source, &target, 0.0f, 0.0f, 16.0f, 16.0f);
        break;
    }
    // The result alone does not prove a copy, as the bad-argument test gets 1 as well. That is why
    // the path and the pixels are checked too.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(WasBlitted(source), c.blit);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Either way the target received the copy: it is no longer transparent black.
    if (c.targetFormat == GL_RGBA) {
      // The GL_RGBA16F rows are not read back; they check the path, the result and the GL error
      // only.
      const Pixels pixels = lvtest::ReadFbo(target);
      // FirstMismatch gives an empty string for equal images, so a non-empty one means at least
      // one byte is no longer 0.
      EXPECT_NE(lvtest::FirstMismatch(pixels, Pixels(pixels.size(), 0)), "");
    }
  }
}

// Red where the target was changed, blue where it was kept.
void ExpectChangedExactly(const Pixels& pixels, int width, int height, int x0, int x1, int y0,
                          int y1) {
  // x0 to x1 and y0 to y1 are inclusive, unlike the half-open ranges used in the other tests here.
  // A failed ASSERT leaves this helper at the first wrong pixel, which keeps a bad copy from
  // printing thousands of lines, but the calling test goes on.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      const uint8_t* p = lvtest::PixelAt(pixels, width, x, y);
      ASSERT_EQ(p[0], inside ? 255 : 0) << "at " << x << ", " << y;
      ASSERT_EQ(p[2], inside ? 0 : 255) << "at " << x << ", " << y;
    }
  }
}

TEST_F(FrameBufferCopyTest, ABlittedRegionIsTruncatedToWholePixels) {
  std::unique_ptr<ServiceContext> context = ContextOn(nullptr, nullptr);
  GLFrameBufferObject source(128, 96, GL_RGBA);
  GLFrameBufferObject target(128, 96, GL_RGBA);
  lvtest::ClearFbo(source, 1, 0, 0, 1);
  lvtest::ClearFbo(target, 0, 0, 1, 1);
  EXPECT_EQ(Resources(*context).CopyFboRegion(&source, &target,
                                              LVCore::Rect_<float>(10.7f, 20.2f, 100.5f, 50.9f)),
            1);
  // Stops here if the copy was drawn, since the truncated corners expected below are those of a
  // blit.
  ASSERT_TRUE(WasBlitted(source));
  // Corners (10.7, 20.2) and (111.2, 71.1) become (10, 20) and (111, 71), the far ones
  // exclusive.
  ExpectChangedExactly(lvtest::ReadFbo(target), 128, 96, 10, 110, 20, 70);
}

// Both paths get identical images and the same rectangle, so a difference between the results can
// come only from the path. Whole-number corners matter: with fractions, a blit's truncation and a
// draw's pixel coverage need not agree.
TEST_F(FrameBufferCopyTest, TheDrawnRegionCopyChangesTheSamePixelsAsTheBlit) {
  const Pixels sourcePixels = lvtest::RandomPixels(96, 64, 11);
  const Pixels targetPixels = lvtest::RandomPixels(96, 64, 12);
  Pixels results[2];
  for (int arm = 0; arm < 2; ++arm) {
    SCOPED_TRACE(arm ? "drawn (ARM)" : "blitted");
    std::unique_ptr<ServiceContext> context =
        arm ? ContextOn("ARM", "Mali-G78") : ContextOn(nullptr, nullptr);
    GLFrameBufferObject source(96, 64, GL_RGBA);
    GLFrameBufferObject target(96, 64, GL_RGBA);
    lvtest::FillFbo(source, sourcePixels);
    lvtest::FillFbo(target, targetPixels);
    // The Rect_ form holds x, y, width and height, so the far edges are 7 + 60 = 67 and 5 + 41 =
    // 46, both exclusive. The loops below use these numbers.
    Resources(*context).CopyFboRegion(&source, &target, LVCore::Rect_<float>(7, 5, 60, 41));
    EXPECT_EQ(WasBlitted(source), arm == 0);
    results[arm] = lvtest::ReadFbo(target);
  }
  EXPECT_EQ(lvtest::FirstMismatch(results[1], results[0]), "");
  // And both are the source inside the rectangle, the old target outside it.
  Pixels expected = targetPixels;
  for (int y = 5; y < 46; ++y) {
    for (int x = 7; x < 67; ++x) {
      // Byte offset of a pixel in tightly packed RGBA rows of 96. Pixel (7, 5) starts at (5 * 96 +
      // 7) * 4 = 1948.
      const size_t at = (static_cast<size_t>(y) * 96 + x) * 4;
      for (int c = 0; c < 4; ++c) expected[at + c] = sourcePixels[at + c];
    }
  }
  EXPECT_EQ(lvtest::FirstMismatch(results[0], expected), "");
}

TEST_F(FrameBufferCopyTest, ARegionDrawnBetweenFrameBuffersOfDifferentSizesKeepsItsPixels) {
  // Different sizes always draw; the texture coordinates follow the source's own size, so
  // the rectangle holds the source's pixels at the same coordinates.
  std::unique_ptr<ServiceContext> context = ContextOn(nullptr, nullptr);
  const Pixels sourcePixels = lvtest::RandomPixels(64, 48, 21);
  GLFrameBufferObject source(64, 48, GL_RGBA);
  GLFrameBufferObject target(128, 96, GL_RGBA);
  lvtest::FillFbo(source, sourcePixels);
  lvtest::ClearFbo(target, 0, 0, 0, 0);
  // These are edges, not a size: the region is 32 x 24 pixels, from (8, 4) up to but not including
  // (40, 28).
  Resources(*context).CopyFboRegion(&source, &target, 8.0f, 4.0f, 40.0f, 28.0f);
  ASSERT_FALSE(WasBlitted(source));
  const Pixels pixels = lvtest::ReadFbo(target);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 128; ++x) {
      const uint8_t* p = lvtest::PixelAt(pixels, 128, x, y);
      const bool inside = x >= 8 && x < 40 && y >= 4 && y < 28;
      const Pixels zero(4, 0);
      // The source is looked up only inside the rectangle, where x < 40 and y < 28 stay within its
      // 64 x 48 pixels. Its row length is 64 while the target's is 128, so the two lookups need
      // different widths.
      const uint8_t* expected = inside ? lvtest::PixelAt(sourcePixels, 64, x, y) : zero.data();
      for (int c = 0; c < 4; ++c) ASSERT_EQ(p[c], expected[c]) << x << ", " << y << " ch " << c;
    }
  }
}

// Each path is compared with an image computed here on the CPU rather than with the other path, so
// an error shared by both would still show.
TEST_F(FrameBufferCopyTest, ScaledAndStretchedCopiesAgreeOnBothPaths) {
  const Pixels sourcePixels = lvtest::RandomPixels(64, 32, 31);
  Pixels halved[2];
  Pixels stretched[2];
  for (int arm = 0; arm < 2; ++arm) {
    SCOPED_TRACE(arm ? "drawn (ARM)" : "blitted");
    std::unique_ptr<ServiceContext> context =
        arm ? ContextOn("ARM", "Mali-G78") : ContextOn(nullptr, nullptr);
    GLFrameBufferObject source(64, 32, GL_RGBA);
    GLFrameBufferObject half(32, 16, GL_RGBA);
    GLFrameBufferObject crop(24, 12, GL_RGBA);
    lvtest::FillFbo(source, sourcePixels);
    Resources(*context).CopyFbo(&source, &half);
    // A 24 x 12 region at (16, 8) onto a 24 x 12 target: a one-to-one stretch.
    Resources(*context).CopyFboRegionToWhole(&source, &crop, LVCore::Rect_<float>(16, 8, 24, 12));
    halved[arm] = lvtest::ReadFbo(half);
    stretched[arm] = lvtest::ReadFbo(crop);
  }
  // Halving with linear filtering averages each 2 x 2 block.
  Pixels average(32 * 16 * 4);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        // Target pixel (x, y) covers source columns 2x and 2x + 1 and rows 2y and 2y + 1; for (3,
        // 5) these are columns 6 and 7, rows 10 and 11.
        for (int j = 0; j < 2; ++j) {
          for (int i = 0; i < 2; ++i)
            sum += lvtest::PixelAt(sourcePixels, 64, 2 * x + i, 2 * y + j)[c];
        }
        // Adding 2 before dividing by 4 rounds to the nearest value: a sum of 9 gives 2, a sum of
        // 10 gives 3.
        average[(static_cast<size_t>(y) * 32 + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  Pixels region(24 * 12 * 4);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 24; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Target pixel (0, 0) takes source pixel (16, 8), and the last one, (23, 11), takes (39,
        // 19).
        region[(static_cast<size_t>(y) * 24 + x) * 4 + c] =
            lvtest::PixelAt(sourcePixels, 64, x + 16, y + 8)[c];
      }
    }
  }
  for (int arm = 0; arm < 2; ++arm) {
    SCOPED_TRACE(arm ? "drawn (ARM)" : "blitted");
    // The halved image may differ by one per channel, because GL leaves the exact rounding of a
    // filtered average to the driver. The one-to-one crop samples at texel centres, mixes nothing
    // and has to match exactly.
    EXPECT_EQ(lvtest::FirstMismatch(halved[arm], average, 1), "");
    EXPECT_EQ(lvtest::FirstMismatch(stretched[arm], region), "");
  }
}

TEST_F(FrameBufferCopyTest, AWholeTextureRegionCoversTheWholeTarget) {
  std::unique_ptr<ServiceContext> context = ContextOn(nullptr, nullptr);
  const Pixels pixels = lvtest::RandomPixels(40, 24, 41);
  GLTexture texture(40, 24, pixels.data(), GL_RGBA);
  GLFrameBufferObject target(40, 24, GL_RGBA);
  lvtest::ClearFbo(target, 0, 0, 0, 0);
  EXPECT_EQ(Resources(*context).DrawTextureRegionToWholeFbo(&texture, &target, 0, 0, 40, 24), 1);
  // The drawn copy leaves the target bound.
  GLint bound = 0;
  // Queried before ReadFbo, so the read-back has no part in the answer.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), target.m_nFrameBufferId);
  EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadFbo(target), pixels), "");
}

// The sentinel is filled with blue and must still be blue after each group of calls. Each block
// has its own LogCapture, so a message from an earlier block cannot satisfy a later check.
TEST_F(FrameBufferCopyTest, BadArgumentsCopyNothing) {
  std::unique_ptr<ServiceContext> context = ContextOn("ARM", "Mali-G78");
  GLResourceService& resources = Resources(*context);
  const Pixels pixels = lvtest::RandomPixels(16, 16, 51);
  GLTexture texture(16, 16, pixels.data(), GL_RGBA);
  GLFrameBufferObject source(16, 16, GL_RGBA);
  GLFrameBufferObject sentinel(16, 16, GL_RGBA);
  lvtest::ClearFbo(sentinel, 0, 0, 1, 1);
  const Pixels blue = lvtest::SolidPixels(16, 16, 0, 0, 255, 255);
  {
    lvtest::LogCapture log;
    // A refused call still returns 1, so callers cannot tell it from a copy by the result; the log
    // message is what reports it.
    EXPECT_EQ(resources.CopyFbo(nullptr, &sentinel), 1);
    EXPECT_EQ(resources.CopyFboRegion(&source, nullptr, 0, 0, 4, 4), 1);
    EXPECT_EQ(resources.DrawTextureToFbo(nullptr, &sentinel), 1);
    EXPECT_TRUE(log.Contains("GLResourceService::CopyFbo::invalid input param!"));
    EXPECT_TRUE(log.Contains("GLResourceService::CopyFboRegion::invalid input param!"));
  }
  {
    lvtest::LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with everything, so a plain range test on the edges could let it through.
    // The call has to log the region and leave the sentinel alone.
    resources.CopyFboRegion(&source, &sentinel, nan, 0, 4, 4);
    EXPECT_TRUE(log.Contains("GLResourceService::CopyFboRegion::region"));
  }
  EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadFbo(sentinel), blue), "");
  {
    // A target that cannot be bound: nothing reaches the frame buffer bound at the time.
    GLFrameBufferObject empty(0, 0, GL_RGBA);
    // The sentinel is bound on purpose: if the draw went ahead after the empty target failed to
    // bind, it would land here and show in the pixels.
    ASSERT_TRUE(sentinel.Bind());
    lvtest::LogCapture log;
    resources.DrawTextureToFbo(&texture, &empty);
    EXPECT_TRUE(
        log.Contains("GLResourceService::DrawWithCopyFilter::target fbo cannot be bound, "
                     "nothing copied"));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadFbo(sentinel), blue), "");
  }
  {
    // A texture of size 0 x 0 without data serves as the invalid source; the pointer itself is not
    // null, so this is a different check from the null arguments above.
    GLTexture invalid(0, 0, nullptr, GL_RGBA);
    lvtest::LogCapture log;
    resources.DrawTextureRegionToFbo(&invalid, &sentinel, LVCore::Rect_<float>(0, 0, 4, 4));
    EXPECT_TRUE(log.Contains(
        "GLResourceService::DrawTextureRegionToFbo::texture is invalid, nothing copied"));
    EXPECT_EQ(lvtest::FirstMismatch(lvtest::ReadFbo(sentinel), blue), "");
  }
}

}  // namespace
