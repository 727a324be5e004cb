// The pipeline's buffer handle on the surfaceless context: reshape and its shortcut, textures
// over new buffers, views that outlive their source, caller buffers that stay the caller's,
// and a failed allocation.

#include <GLES3/gl32.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/HardwareBufferUtils.h"
#include "lv_platform/HardwareBufferTest.h"
#include "render/fusion/UMABuffer.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

using Pixel = std::array<uint8_t, 4>;

// Fills an RGBA buffer on the CPU, pixel (x, y) = fn(x, y).
template <typename Fn>
void FillRgba(AHardwareBuffer* buffer, Fn fn) {
  // The row stride is counted in pixels and may exceed the width, so offsets use the stride. With
  // a stride of 16, pixel (5, 3) starts at byte (3 * 16 + 5) * 4 = 212.
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  void* data = nullptr;
  // A failed ASSERT returns from this helper alone; the calling test carries on with the failure
  // recorded.
  ASSERT_EQ(AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, -1, nullptr, &data),
            0);
  auto* bytes = static_cast<uint8_t*>(data);
  for (uint32_t y = 0; y < desc.height; ++y) {
    for (uint32_t x = 0; x < desc.width; ++x) {
      const Pixel p = fn(x, y);
      std::memcpy(bytes + (static_cast<size_t>(y) * desc.stride + x) * 4, p.data(), 4);
    }
  }
  // With a null fence pointer the unlock does not return until the CPU writes are complete, so GL
  // may read the buffer next.
  AHardwareBuffer_unlock(buffer, nullptr);
}

// A failed lock gives an all-zero pixel, so callers compare against colours that are not all zero.
Pixel ReadRgba(AHardwareBuffer* buffer, uint32_t x, uint32_t y) {
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  void* data = nullptr;
  Pixel p{};
  if (AHardwareBuffer_lock(buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr, &data) != 0) {
    return p;
  }
  std::memcpy(p.data(),
              static_cast<uint8_t*>(data) + (static_cast<size_t>(y) * desc.stride + x) * 4, 4);
  AHardwareBuffer_unlock(buffer, nullptr);
  return p;
}

// Reads a 2D RGBA texture through a frame buffer of its own.
std::vector<uint8_t> ReadTexture(uint32_t texture, int width, int height) {
  // The helper leaves frame buffer 0 bound rather than restoring the earlier binding.
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  // RGBA bytes make each row a multiple of four, so the default pack alignment adds no padding and
  // the result is tightly packed by width.
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return pixels;
}

// Clears a 2D texture to one colour.
void ClearTexture(uint32_t texture, float r, float g, float b, float a) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  // The CPU reads the buffer next without passing a fence, so the clear must have finished on the
  // GPU before this returns.
  glFinish();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
}

int CountText(const lvtest::LogCapture& log, const std::string& fragment) {
  int count = 0;
  for (const std::string& t : log.Texts()) count += t.find(fragment) != std::string::npos;
  return count;
}

class UMABufferTest : public lvtest::GLTest {};

TEST_F(UMABufferTest, ReshapeToTheCurrentShapeKeepsBufferAndTextureWithoutLogging) {
  UMABuffer buffer;
  ASSERT_EQ(buffer.reshape(8, 6, 0), 0);
  const uint32_t texture = buffer.CreateGLTexture(GL_LINEAR);
  ASSERT_NE(texture, 0u);
  AHardwareBuffer* hardware = buffer.GetHardwareBuffer();

  // Starts after the first reshape, whose own log line would otherwise be counted.
  lvtest::LogCapture log;
  EXPECT_EQ(buffer.reshape(8, 6, 0), 0);
  EXPECT_EQ(CountText(log, "UMABuffer::reshape"), 0);
  // The same pointer and texture name show that nothing was allocated again.
  EXPECT_EQ(buffer.GetHardwareBuffer(), hardware);
  EXPECT_EQ(buffer.GetTextureName(), texture);
  EXPECT_EQ(buffer.CreateGLTexture(GL_LINEAR), texture) << "a second call reuses the texture";
  EXPECT_EQ(buffer.GetWidth(), 8);
  EXPECT_EQ(buffer.GetHeight(), 6);
  EXPECT_EQ(buffer.GetTextureType(), 0);
}

TEST_F(UMABufferTest, ReshapeToANewSizeDropsTheTextureAndTheNextOneDrawsIntoTheNewBuffer) {
  UMABuffer buffer;
  ASSERT_EQ(buffer.reshape(8, 6, 0), 0);
  ASSERT_NE(buffer.CreateGLTexture(GL_LINEAR), 0u);

  lvtest::LogCapture log;
  ASSERT_EQ(buffer.reshape(4, 4, 0), 0);
  // A reshape that really allocates logs one line, in contrast to the silent shortcut for an
  // unchanged shape.
  EXPECT_EQ(CountText(log, "UMABuffer::reshape"), 1);
  // The old texture belonged to the old buffer, so the name is 0 until CreateGLTexture is called
  // again.
  EXPECT_EQ(buffer.GetTextureName(), 0u);
  EXPECT_EQ(buffer.GetWidth(), 4);
  EXPECT_EQ(buffer.GetHeight(), 4);

  const uint32_t texture = buffer.CreateGLTexture(GL_NEAREST);
  ASSERT_NE(texture, 0u);
  ClearTexture(texture, 0.0f, 1.0f, 0.0f, 1.0f);
  // The far corner of the new size. The clear goes through the texture and the read through the
  // buffer, so a match proves that both share the same memory.
  const Pixel corner = ReadRgba(buffer.GetHardwareBuffer(), 3, 3);
  EXPECT_EQ(corner, (Pixel{0, 255, 0, 255})) << "the texture is bound to the 4 x 4 buffer";
}

TEST_F(UMABufferTest, AViewReportsItsSourceAndKeepsTheBufferAfterTheSourceIsGone) {
  // Counts are compared with this starting value, so buffers that were already alive do not
  // matter.
  const int live = lv_platform::LiveHardwareBufferCount();
  auto source = std::make_unique<UMABuffer>();
  ASSERT_EQ(source->reshape(6, 4, 0), 0);
  // Each pixel encodes its position, and the largest values, 5 * 40 = 200 and 3 * 60 = 180, still
  // fit in a byte.
  FillRgba(source->GetHardwareBuffer(), [](uint32_t x, uint32_t y) {
    return Pixel{uint8_t(x * 40), uint8_t(y * 60), 7, 255};
  });
  ASSERT_NE(source->CreateGLTexture(GL_LINEAR), 0u);

  std::unique_ptr<UMABuffer> view = UMABuffer::MakeView(*source);
  EXPECT_EQ(view->GetWidth(), source->GetWidth());
  EXPECT_EQ(view->GetHeight(), source->GetHeight());
  EXPECT_EQ(view->GetTextureType(), source->GetTextureType());
  EXPECT_EQ(view->GetHardwareBuffer(), source->GetHardwareBuffer());
  EXPECT_FALSE(view->HasEGLImage()) << "no EGL image of its own before CreateGLTexture";
  EXPECT_EQ(view->GetTextureName(), 0u);

  // Destroys the source along with its texture. The view must hold the buffer by itself, so one
  // more than the starting count stays alive.
  source.reset();
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live + 1) << "the view holds the buffer";
  const uint32_t texture = view->CreateGLTexture(GL_NEAREST);
  ASSERT_NE(texture, 0u);
  const std::vector<uint8_t> pixels = ReadTexture(texture, 6, 4);
  // Index (3 * 6 + 5) * 4 = 92 is the last pixel, (5, 3), in the packed copy: red is 5 * 40 = 200
  // and green 3 * 60 = 180.
  EXPECT_EQ(pixels[(3 * 6 + 5) * 4 + 0], 200);
  EXPECT_EQ(pixels[(3 * 6 + 5) * 4 + 1], 180);
  view.reset();
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live) << "released with the last handle";
}

TEST_F(UMABufferTest, AHandleOverACallersBufferNeverReleasesIt) {
  LVCore::HardwareBufferInfo info = LVCore::createAHardwareBuffer(0, 4, 4);
  ASSERT_NE(info.buffer, nullptr);
  // Taken after the allocation, so the caller's buffer is already part of the count.
  const int live = lv_platform::LiveHardwareBufferCount();
  {
    UMABuffer wrapper(info.buffer, info.desc, 0);
    EXPECT_EQ(wrapper.GetWidth(), 4);
    ASSERT_NE(wrapper.CreateGLTexture(GL_NEAREST), 0u);
    wrapper.ReleaseGLTexture();
    EXPECT_EQ(wrapper.GetTextureName(), 0u);
    EXPECT_EQ(wrapper.GetHardwareBuffer(), info.buffer) << "ReleaseGLTexture keeps the buffer";
    // A view of a wrapper is a second handle on the caller's buffer, and its end must not release
    // that buffer either.
    std::unique_ptr<UMABuffer> view = UMABuffer::MakeView(wrapper);
    ASSERT_NE(view->CreateGLTexture(GL_NEAREST), 0u);
  }
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live);
  // Both handles are gone here; writing and reading back shows that the buffer is still usable by
  // its owner.
  FillRgba(info.buffer, [](uint32_t, uint32_t) { return Pixel{1, 2, 3, 4}; });
  EXPECT_EQ(ReadRgba(info.buffer, 0, 0), (Pixel{1, 2, 3, 4}));
  AHardwareBuffer_release(info.buffer);
  // The count drops by one at the caller's own release, not before.
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live - 1);
}

TEST_F(UMABufferTest, AFailedAllocationLeavesNoBufferAndTheOldShapeAllocatesAgain) {
  UMABuffer buffer;
  ASSERT_EQ(buffer.reshape(8, 8, 0), 0);
  ASSERT_NE(buffer.CreateGLTexture(GL_LINEAR), 0u);
  {
    lvtest::LogCapture log;
    // Width and height match the current shape, so the type alone keeps this call out of the
    // shortcut.
    EXPECT_EQ(buffer.reshape(8, 8, 7), -1) << "type 7 cannot be allocated";
    bool logged = false;
    for (const lvtest::LogEntry& e : log.Entries()) {
      // rfind with position 0 can match at the start alone, so this tests for a prefix.
      if (e.text.rfind("[reshape:", 0) == 0 &&
          e.text.find("] UMABuffer::reshape failed") != std::string::npos) {
        logged = e.priority == ANDROID_LOG_ERROR;
      }
    }
    EXPECT_TRUE(logged);
  }
  // The failed call has already let go of the old buffer and texture, while the recorded type
  // stays at 0.
  EXPECT_EQ(buffer.GetHardwareBuffer(), nullptr);
  EXPECT_EQ(buffer.GetTextureName(), 0u);
  EXPECT_EQ(buffer.GetTextureType(), 0) << "the old type is kept";

  // Asks for the shape that is still recorded although no buffer exists. A shortcut that compared
  // the shape alone would return 0 with nothing allocated, which the next check would catch.
  EXPECT_EQ(buffer.reshape(8, 8, 0), 0);
  EXPECT_NE(buffer.GetHardwareBuffer(), nullptr) << "the old shape is allocated, not assumed";
  EXPECT_EQ(buffer.GetWidth(), 8);
}

TEST_F(UMABufferTest, ATextureWithoutABufferIsLoggedAndGivesNoName) {
  UMABuffer empty;
  lvtest::LogCapture log;
  EXPECT_EQ(empty.CreateGLTexture(GL_LINEAR), 0u);
  EXPECT_EQ(CountText(log, "CreateGLTexture create_egl_image failed"), 1);
  // A handle that never had a buffer reports width 0, and the release below has no texture to
  // free.
  EXPECT_EQ(empty.GetWidth(), 0);
  empty.ReleaseGLTexture();
}

}  // namespace
}  // namespace Lucernova
