/*
 * Checks the functions that tie an AHardwareBuffer to an EGLImage, a GL texture and CPU copies. A
 * GLEGLMem record is filled by allocating or wrapping a buffer, a texture is then made from its
 * image, and the write and read functions lock the same buffer. The fixture owns the records and
 * textures handed out by its helpers and checks for leaked buffers at the end. Buffer layouts,
 * lock counts and injected driver behaviour come from lv_platform, and error lines are matched
 * through LogCapture. The macro has to be defined before the includes so that the EGL extension
 * prototypes are declared.
 */
#define EGL_EGLEXT_PROTOTYPES

#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>
#include <android/log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <regex>
#include <string>
#include <vector>

#include "lv_platform/HardwareBufferBacking.h"
#include "lv_platform/HardwareBufferTest.h"
#include "render/gl/EGLImage.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::EGLImageTexture;
using Lucernova::GLEGLMem;

constexpr uint64_t kCpuUsage =
    AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;

// Keeps what a test creates until TearDown, so an ASSERT that leaves the test early does not leak
// it. Tests that expect a failure mostly use local records instead.
class EGLImageTest : public lvtest::GLTest {
 protected:
  void SetUp() override {
    lvtest::GLTest::SetUp();
    lv_platform::ResetHardwareBufferTestState();
    // Reading the error clears it. Several tests expect a message ending in EGL_SUCCESS, which a
    // leftover error would change.
    eglGetError();
    m_nLiveAtStart = lv_platform::LiveHardwareBufferCount();
  }
  void TearDown() override {
    // Deleting textures needs a current context, whatever the test left bound.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    // Injected lock results and plane reports go before the cleanup, so that they do not reach it
    // or the next test.
    lv_platform::ResetHardwareBufferTestState();
    // The textures go first, while the images and buffers behind them still exist.
    for (EGLImageTexture& texture : m_textures) Lucernova::delete_egl_texture(texture);
    for (GLEGLMem& mem : m_mems) Lucernova::release_egl_image(mem, true);
    EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), m_nLiveAtStart) << "a buffer leaked";
    // Catches a GL error left by the test body as well as one raised by the cleanup above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    lvtest::GLTest::TearDown();
  }

  // A record with its image; the fixture releases both at the end.
  GLEGLMem& Alloc(uint32_t width, uint32_t height, uint32_t format) {
    // The record is stored before the allocation, so the cleanup reaches it even if a later step
    // fails.
    m_mems.emplace_back();
    GLEGLMem& mem = m_mems.back();
    mem.desc.width = width;
    mem.desc.height = height;
    mem.desc.format = format;
    mem.desc.usage =
        kCpuUsage | AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER;
    // EXPECT is used because ASSERT needs a function returning void. After a failure the caller
    // still gets the record, without an image.
    EXPECT_TRUE(Lucernova::alloc_egl_image(mem)) << "format " << format;
    return mem;
  }
  // Hands out an empty texture that is already registered for cleanup, so the creating call may
  // fail or succeed.
  EGLImageTexture& NewTexture() {
    m_textures.emplace_back();
    return m_textures.back();
  }

  // Deques keep the references handed out stable.
  std::deque<GLEGLMem> m_mems;
  std::deque<EGLImageTexture> m_textures;
  int m_nLiveAtStart = 0;
};

// True when `entry` is the SDK's error line "[function][line], text".
bool IsLine(const lvtest::LogEntry& entry, const std::string& function, const std::string& text) {
  // Splits a line such as "[release_egl_image][42], Get EGLDisplay: EGL_SUCCESS\n" into three
  // parts: the prefix with the function, the digits with "], ", and the text. The digits may have
  // any value, so moving code in the source does not break the tests.
  if (entry.tag != "LucernovaSDK" || entry.priority != ANDROID_LOG_ERROR) return false;
  const std::string prefix = "[" + function + "][";
  if (entry.text.compare(0, prefix.size(), prefix) != 0) return false;
  // Static, so the expression is compiled once and reused by later calls.
  static const std::regex line("^\\d+\\], ");
  std::smatch match;
  const std::string rest = entry.text.substr(prefix.size());
  if (!std::regex_search(rest, match, line)) return false;
  // The rest must match completely, with the trailing newline; a longer message does not pass.
  return rest.substr(match.length()) == text;
}

// True if at least one entry fits; other lines may be present. Tests that allow a single line
// check the entry count themselves.
bool Logged(const lvtest::LogCapture& log, const std::string& function, const std::string& text) {
  for (const lvtest::LogEntry& e : log.Entries())
    if (IsLine(e, function, text)) return true;
  return false;
}

// Gives neighbouring pixels and rows different bytes, so a shifted or swapped copy shows. For
// example, x 4, y 2 and seed 1 give 1 + 68 + 142 = 211; larger sums keep their low eight bits.
uint8_t Pattern(int x, int y, int seed) { return static_cast<uint8_t>(seed + 17 * x + 71 * y); }

}  // namespace

// Runs the allocation and the import once for each buffer format. The YUV and
// implementation-defined formats must land on the external target, the others on GL_TEXTURE_2D.
TEST_F(EGLImageTest, ImportTableGivesFormatAndTargetOfEachBufferFormat) {
  struct Case {
    uint32_t bufferFormat;
    uint32_t glFormat;
    uint32_t target;
  };
  const Case cases[] = {
      {AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, GL_RGBA, GL_TEXTURE_2D},
      {AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, GL_RGB, GL_TEXTURE_2D},
      {AHARDWAREBUFFER_FORMAT_YCrCb_420_SP, GL_LUMINANCE, GL_TEXTURE_EXTERNAL_OES},
      {AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED, GL_LUMINANCE, GL_TEXTURE_EXTERNAL_OES},
      {AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, GL_LUMINANCE, GL_TEXTURE_EXTERNAL_OES},
      {AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM, GL_RGB10_A2, GL_TEXTURE_2D},
      {AHARDWAREBUFFER_FORMAT_S8_UINT, GL_LUMINANCE, GL_TEXTURE_2D},
      {AHARDWAREBUFFER_FORMAT_YCbCr_P010, GL_LUMINANCE, GL_TEXTURE_EXTERNAL_OES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferFormat);
    // A width of 70 is no multiple of the row alignment, so the stride of 128 differs from the
    // width and a mix-up of the two would be noticed.
    GLEGLMem& mem = Alloc(70, 9, c.bufferFormat);
    ASSERT_NE(mem.image, EGL_NO_IMAGE_KHR);
    EXPECT_EQ(mem.display, lvtest::GLTestEnvironment::Get().Display());
    // Alloc leaves layers unset, so this value was filled in by the allocation.
    EXPECT_EQ(mem.desc.layers, 1u);
    EXPECT_EQ(mem.desc.stride, 128u) << "the description is refreshed from the buffer";
    EGLImageTexture& texture = NewTexture();
    ASSERT_TRUE(Lucernova::create_gl_texture_from_egl_image(mem, texture, GL_NEAREST));
    EXPECT_EQ(texture.format, c.glFormat);
    EXPECT_EQ(texture.target, c.target);
    EXPECT_EQ(texture.width, 70u);
    EXPECT_EQ(texture.height, 9u);
    EXPECT_EQ(texture.stride, 128u);
    EXPECT_EQ(texture.rows, 9u);
    EXPECT_EQ(texture.valid, 1);
    EXPECT_EQ(texture.owned, 1);
    ASSERT_NE(texture.texture, 0u);
    // External textures have a binding point of their own, which needs its own query; asking for
    // the 2D binding would not show them.
    const GLenum binding =
        c.target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_EXTERNAL_OES;
    GLint bound = 0;
    glGetIntegerv(binding, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture.texture) << "stays bound";
    GLint filter = 0;
    GLint wrap = 0;
    // A new 2D texture starts with a mipmap filter and repeat wrapping, so for that target these
    // values show that the import set them.
    glGetTexParameteriv(c.target, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(c.target, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  }
}

TEST_F(EGLImageTest, UnlistedFormatIsRefusedWithTheFormatLine) {
  // The buffer and its image are created without trouble; it is the import table that has no entry
  // for this format.
  GLEGLMem& mem = Alloc(8, 8, AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT);
  ASSERT_NE(mem.image, EGL_NO_IMAGE_KHR);
  EGLImageTexture texture;
  // Set beforehand to show that a refusal clears the flag and does not merely leave it alone.
  texture.owned = 1;
  lvtest::LogCapture log;
  EXPECT_FALSE(Lucernova::create_gl_texture_from_egl_image(mem, texture, GL_LINEAR));
  EXPECT_EQ(texture.owned, 0);
  EXPECT_EQ(texture.valid, 0);
  ASSERT_EQ(log.Entries().size(), 1u);
  // The format is printed in decimal: the constant 0x16 appears as 22.
  EXPECT_TRUE(IsLine(log.Entries()[0], "create_gl_texture_from_egl_image",
                     "AHardwareBuffer format Error:22\n"))
      << log.Entries()[0].text;
}

TEST_F(EGLImageTest, TextureOfARecordWithoutImageIsRefused) {
  GLEGLMem mem;
  // A format the table knows, so that the missing image is the sole reason for the refusal.
  mem.desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  EGLImageTexture texture;
  lvtest::LogCapture log;
  EXPECT_FALSE(Lucernova::create_gl_texture_from_egl_image(mem, texture, GL_LINEAR));
  EXPECT_EQ(texture.texture, 0u);
  EXPECT_EQ(texture.owned, 0);
  EXPECT_TRUE(Logged(log, "create_gl_texture_from_egl_image", "EGLImage Is Empty\n"));
}

// With no current display the creation fails naming the pending error, and a buffer it
// allocated itself is released; a wrapped buffer stays the caller's.
TEST_F(EGLImageTest, NoCurrentDisplayFailsAndReleasesOnlyItsOwnBuffer) {
  AHardwareBuffer_Desc desc{};
  desc.width = 4;
  desc.height = 4;
  desc.layers = 1;
  desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  desc.usage = kCpuUsage;
  AHardwareBuffer* callers = nullptr;
  ASSERT_EQ(AHardwareBuffer_allocate(&desc, &callers), 0);
  // Taken after the caller's buffer exists, so an unchanged count means that this buffer lives and
  // no other was left behind.
  const int live = lv_platform::LiveHardwareBufferCount();
  {
    lvtest::ScopedNoCurrentContext none;
    lvtest::LogCapture log;
    GLEGLMem mem;
    mem.desc = desc;
    // Odd values on purpose: the request that reaches the allocator must carry layers 1 and stride
    // 0 whatever the record held.
    mem.desc.layers = 7;
    mem.desc.stride = 99;
    EXPECT_FALSE(Lucernova::alloc_egl_image(mem));
    EXPECT_EQ(mem.buffer, nullptr);
    EXPECT_EQ(mem.image, EGL_NO_IMAGE_KHR);
    EXPECT_EQ(mem.display, EGL_NO_DISPLAY);
    EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live) << "its own buffer is released";
    AHardwareBuffer_Desc asked{};
    // The record was emptied by the failure, so the request is taken from the allocator's side.
    ASSERT_TRUE(lv_platform::LastHardwareBufferAllocateRequest(&asked));
    EXPECT_EQ(asked.layers, 1u);
    EXPECT_EQ(asked.stride, 0u);
    ASSERT_EQ(log.Entries().size(), 1u);
    // Having no current display is not an EGL error, so the message names EGL_SUCCESS.
    EXPECT_TRUE(
        IsLine(log.Entries()[0], "CreateAndroidClientBuffer", "Get EGLDisplay: EGL_SUCCESS\n"))
        << log.Entries()[0].text;

    GLEGLMem wrapped;
    EXPECT_FALSE(Lucernova::wrap_egl_image(wrapped, callers, desc));
    // The record must forget the wrapped buffer, or a later release with true would free what
    // belongs to the caller.
    EXPECT_EQ(wrapped.buffer, nullptr);
    EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live) << "the caller's buffer stays";
  }
  // Describing the buffer and finding its width again shows that it outlived the failed wrap.
  AHardwareBuffer_Desc still{};
  AHardwareBuffer_describe(callers, &still);
  EXPECT_EQ(still.width, 4u);
  // The test allocated this buffer itself and so gives back its own reference; the fixture does
  // not know about it.
  AHardwareBuffer_release(callers);
}

// An image the driver refuses (here: a display stored, but no context current) leaves the
// record empty; only a buffer the creation allocated itself is released.
TEST_F(EGLImageTest, RefusedImageReleasesOnlyItsOwnBuffer) {
  AHardwareBuffer_Desc desc{};
  desc.width = 4;
  desc.height = 4;
  desc.layers = 1;
  desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  desc.usage = kCpuUsage | AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE;
  AHardwareBuffer* callers = nullptr;
  ASSERT_EQ(AHardwareBuffer_allocate(&desc, &callers), 0);
  const EGLDisplay display = lvtest::GLTestEnvironment::Get().Display();
  const int live = lv_platform::LiveHardwareBufferCount();
  {
    lvtest::ScopedNoCurrentContext none;
    // Both ways of filling a record must fail alike. The live count stays the same for different
    // reasons: the allocated buffer is released, the wrapped one is left alone.
    for (bool wrap : {false, true}) {
      SCOPED_TRACE(wrap ? "wrapped" : "allocated");
      lvtest::LogCapture log;
      GLEGLMem mem;
      // With a display already in the record the lookup of the current one is not what fails, so
      // the call gets as far as creating the image and logs a different line.
      mem.display = display;
      mem.desc = desc;
      EXPECT_FALSE(wrap ? Lucernova::wrap_egl_image(mem, callers, desc)
                        : Lucernova::alloc_egl_image(mem));
      EXPECT_EQ(mem.buffer, nullptr);
      EXPECT_EQ(mem.image, EGL_NO_IMAGE_KHR);
      EXPECT_EQ(mem.display, EGL_NO_DISPLAY);
      EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live);
      ASSERT_EQ(log.Entries().size(), 1u);
      EXPECT_TRUE(IsLine(log.Entries()[0], "CreateAndroidClientBuffer",
                         "Creating EGLImage: EGL_BAD_CONTEXT\n"))
          << log.Entries()[0].text;
    }
  }
  AHardwareBuffer_Desc still{};
  AHardwareBuffer_describe(callers, &still);
  EXPECT_EQ(still.width, 4u) << "the caller's buffer is still alive";
  AHardwareBuffer_release(callers);
}

TEST_F(EGLImageTest, AllocationFailureLeavesTheRecordEmpty) {
  lvtest::LogCapture log;
  GLEGLMem mem;
  // A width of zero makes the allocation fail before any image is tried.
  mem.desc.width = 0;
  mem.desc.height = 4;
  mem.desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  EXPECT_FALSE(Lucernova::alloc_egl_image(mem));
  EXPECT_EQ(mem.buffer, nullptr);
  EXPECT_TRUE(Logged(log, "CreateAndroidClientBuffer", "AHardwareBuffer_allocate Fail\n"));
}

TEST_F(EGLImageTest, WrapUsesTheCallersBufferAndReleaseHandsItBack) {
  AHardwareBuffer_Desc desc{};
  desc.width = 3;
  desc.height = 2;
  desc.layers = 1;
  desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  desc.usage = kCpuUsage | AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE;
  AHardwareBuffer* buffer = nullptr;
  ASSERT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
  GLEGLMem mem;
  ASSERT_TRUE(Lucernova::wrap_egl_image(mem, buffer, desc));
  EXPECT_EQ(mem.buffer, buffer);
  // The description passed in had stride 0; the record now holds the real one, 64 pixels for a
  // width of 3.
  EXPECT_EQ(mem.desc.stride, 64u);

  // Without releasing the buffer: the image goes, the buffer stays.
  EXPECT_TRUE(Lucernova::release_egl_image(mem, false));
  EXPECT_EQ(mem.image, EGL_NO_IMAGE_KHR);
  EXPECT_EQ(mem.display, EGL_NO_DISPLAY);
  EXPECT_EQ(mem.buffer, buffer);
  // The image is already gone, so this second call has just the buffer to release. The caller's
  // reference is given up here, and the test must not release it again.
  EXPECT_TRUE(Lucernova::release_egl_image(mem, true));
  EXPECT_EQ(mem.buffer, nullptr);
  // One release brings the count back to the start, so wrapping did not keep the buffer alive by
  // itself.
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), m_nLiveAtStart);

  lvtest::LogCapture log;
  // An empty record has nothing to release, which counts as success and logs nothing.
  GLEGLMem empty;
  EXPECT_TRUE(Lucernova::release_egl_image(empty, true));
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(EGLImageTest, ReleaseWithoutDisplayKeepsTheImageAndFails) {
  GLEGLMem& mem = Alloc(2, 2, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  // Kept aside because the image can be destroyed only through its display, and the fixture still
  // has to do that.
  const EGLDisplay display = mem.display;
  mem.display = EGL_NO_DISPLAY;
  lvtest::LogCapture log;
  EXPECT_FALSE(Lucernova::release_egl_image(mem, false));
  // The image handle must survive the failure, or it could no longer be destroyed.
  EXPECT_NE(mem.image, EGL_NO_IMAGE_KHR);
  EXPECT_TRUE(Logged(log, "release_egl_image", "Get EGLDisplay: EGL_SUCCESS\n"));
  mem.display = display;  // the fixture releases it
}

// 5 x 3 NV21: 5 luma bytes on 3 rows and 6 chroma bytes on 2 rows, each side with its own
// stride; nothing else is touched on either side.
TEST_F(EGLImageTest, Nv21CopiesHonourBothSidesStrides) {
  // Odd sizes round up for chroma: width 5 gives 3 pairs, so 6 bytes, and height 3 gives 2 rows.
  GLEGLMem& mem = Alloc(5, 3, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  constexpr int kLumaIn = 7;
  constexpr int kChromaIn = 9;
  // The gap bytes are 0xEE, so copying a whole source stride instead of the row width would leave
  // them in the buffer.
  std::vector<uint8_t> luma(kLumaIn * 3, 0xEE);
  std::vector<uint8_t> chroma(kChromaIn * 2, 0xEE);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) luma[y * kLumaIn + x] = Pattern(x, y, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) chroma[y * kChromaIn + x] = Pattern(x, y, 100);
  ASSERT_TRUE(Lucernova::write_egl_image_nv21(luma.data(), chroma.data(), kLumaIn, kChromaIn, mem));

  // The buffer holds exactly those bytes, the rest of each row still zero.
  lv_platform::HardwareBufferLayout layout;
  ASSERT_TRUE(lv_platform::GetHardwareBufferLayout(mem.buffer, &layout));
  const uint8_t* data = layout.data;
  const size_t stride = layout.planes[0].rowStride;
  // Either of the two chroma planes may come first in memory, so the interleaved rows begin at the
  // lower offset.
  const size_t chromaStart = std::min(layout.planes[1].offset, layout.planes[2].offset);
  // Walks the full stride, padding included: bytes 0 to 4 hold the pattern and the rest of the row
  // must still be zero.
  for (size_t y = 0; y < 3; ++y)
    for (size_t x = 0; x < stride; ++x)
      ASSERT_EQ(data[y * stride + x], x < 5 ? Pattern(x, y, 1) : 0) << x << "," << y;
  for (size_t y = 0; y < 2; ++y)
    for (size_t x = 0; x < stride; ++x)
      ASSERT_EQ(data[chromaStart + y * stride + x], x < 6 ? Pattern(x, y, 100) : 0)
          << x << "," << y;

  // Other strides than on the way in, so a value carried over from the write would show. A chroma
  // row has 8 - 6 = 2 bytes that must stay 0xEE.
  constexpr int kLumaOut = 11;
  constexpr int kChromaOut = 8;
  std::vector<uint8_t> lumaOut(kLumaOut * 3, 0xEE);
  std::vector<uint8_t> chromaOut(kChromaOut * 2, 0xEE);
  ASSERT_TRUE(
      Lucernova::read_egl_image_nv21(mem, lumaOut.data(), chromaOut.data(), kLumaOut, kChromaOut));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < kLumaOut; ++x)
      EXPECT_EQ(lumaOut[y * kLumaOut + x], x < 5 ? Pattern(x, y, 1) : 0xEE) << x << "," << y;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < kChromaOut; ++x)
      EXPECT_EQ(chromaOut[y * kChromaOut + x], x < 6 ? Pattern(x, y, 100) : 0xEE);

  // One lock for the write and one for the read, each given back.
  const lv_platform::HardwareBufferLockCounts counts =
      lv_platform::GetHardwareBufferLockCounts(mem.buffer);
  EXPECT_EQ(counts.locks, 2);
  EXPECT_EQ(counts.unlocks, 2);
}

// The pairs keep the buffer's memory order: Cr first in a 0x23 buffer of this stand-in.
TEST_F(EGLImageTest, Nv21ChromaPairsAreCopiedInMemoryOrder) {
  // A 2 x 2 image has a single chroma pair, so the two bytes can be followed to their planes
  // directly.
  GLEGLMem& mem = Alloc(2, 2, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  const uint8_t luma[4] = {1, 2, 3, 4};
  const uint8_t chroma[2] = {200, 50};
  ASSERT_TRUE(Lucernova::write_egl_image_nv21(luma, chroma, 2, 2, mem));
  AHardwareBuffer_Planes planes{};
  // The fence of -1 means there is nothing to wait for. Plane 1 is Cb and plane 2 is Cr, whatever
  // their order in memory.
  ASSERT_EQ(AHardwareBuffer_lockPlanes(mem.buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1,
                                       nullptr, &planes),
            0);
  EXPECT_EQ(*static_cast<uint8_t*>(planes.planes[2].data), 200) << "Cr";
  EXPECT_EQ(*static_cast<uint8_t*>(planes.planes[1].data), 50) << "Cb";
  AHardwareBuffer_unlock(mem.buffer, nullptr);
}

// A driver that reports a zero row stride is read with the description's stride; one that
// hides the chroma planes is refused, with the lock given back.
TEST_F(EGLImageTest, Nv21CopiesSurviveOddPlaneReports) {
  GLEGLMem& mem = Alloc(4, 2, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  const uint8_t luma[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t chroma[4] = {9, 10, 11, 12};
  // Written while the planes are still reported normally, so the read below has known data to
  // find.
  ASSERT_TRUE(Lucernova::write_egl_image_nv21(luma, chroma, 4, 4, mem));

  // The zero row stride is in force for this read alone; the rows must still be found through the
  // description.
  lv_platform::SetHardwareBufferPlaneReport(false, true);
  uint8_t lumaOut[8] = {};
  uint8_t chromaOut[4] = {};
  ASSERT_TRUE(Lucernova::read_egl_image_nv21(mem, lumaOut, chromaOut, 4, 4));
  EXPECT_EQ(0, std::memcmp(lumaOut, luma, 8));
  EXPECT_EQ(0, std::memcmp(chromaOut, chroma, 4));

  lv_platform::SetHardwareBufferPlaneReport(true, false);
  lvtest::LogCapture log;
  // Hidden planes are reported with the same line as a failed lock, although the lock itself was
  // taken.
  EXPECT_FALSE(Lucernova::read_egl_image_nv21(mem, lumaOut, chromaOut, 4, 4));
  EXPECT_TRUE(Logged(log, "read_egl_image_nv21", "AHardwareBuffer_lockPlanes Fail\n"));
  const lv_platform::HardwareBufferLockCounts counts =
      lv_platform::GetHardwareBufferLockCounts(mem.buffer);
  // Compares locks with unlocks instead of a fixed number, so the refused read must have unlocked
  // as well.
  EXPECT_EQ(counts.locks, counts.unlocks);
}

// A driver that reports planar chroma (one sample a pixel step) gets each pair split over its
// two planes, the sample of the lower address first, and gives the pairs back on reading.
TEST_F(EGLImageTest, Nv21CopiesHonourTheChromaPixelStride) {
  GLEGLMem& mem = Alloc(5, 3, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  constexpr int kLuma = 5;
  constexpr int kChroma = 6;
  std::vector<uint8_t> luma(kLuma * 3);
  std::vector<uint8_t> chroma(kChroma * 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) luma[y * kLuma + x] = Pattern(x, y, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) chroma[y * kChroma + x] = Pattern(x, y, 100);
  // Switched on before the write and left on for the read, so both directions see the planar
  // report.
  lv_platform::SetHardwareBufferPlanarChromaReport(true);
  ASSERT_TRUE(Lucernova::write_egl_image_nv21(luma.data(), chroma.data(), kLuma, kChroma, mem));

  lv_platform::HardwareBufferLayout layout;
  ASSERT_TRUE(lv_platform::GetHardwareBufferLayout(mem.buffer, &layout));
  const size_t stride = layout.planes[1].rowStride;
  // The planar layout puts two half rows into each chroma row: the first samples of the pairs at
  // the start, the second samples from the middle on.
  const size_t half = stride / 2;
  const uint8_t* rows = layout.data + std::min(layout.planes[1].offset, layout.planes[2].offset);
  for (size_t y = 0; y < 2; ++y) {
    for (size_t x = 0; x < stride; ++x) {
      // With 3 pairs a row, byte 1 holds source byte 2 and byte half + 1 holds source byte 3.
      // Bytes outside the two runs of three must still be zero.
      uint8_t expected = 0;
      if (x < 3) expected = Pattern(static_cast<int>(2 * x), static_cast<int>(y), 100);
      if (x >= half && x < half + 3) {
        expected = Pattern(static_cast<int>(2 * (x - half) + 1), static_cast<int>(y), 100);
      }
      ASSERT_EQ(rows[y * stride + x], expected) << x << "," << y;
    }
  }

  std::vector<uint8_t> lumaOut(kLuma * 3, 0xEE);
  std::vector<uint8_t> chromaOut(kChroma * 2, 0xEE);
  ASSERT_TRUE(
      Lucernova::read_egl_image_nv21(mem, lumaOut.data(), chromaOut.data(), kLuma, kChroma));
  // These strides equal the row widths, 5 and 6, so there are no gap bytes and whole vectors can
  // be compared.
  EXPECT_EQ(lumaOut, luma);
  EXPECT_EQ(chromaOut, chroma);
}

// Runs each bad input through both the read and the write, which must refuse it with one line
// under their own name.
TEST_F(EGLImageTest, Nv21CopiesRefuseBadRecordsAndArguments) {
  GLEGLMem& rgba = Alloc(4, 2, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  GLEGLMem& nv21 = Alloc(4, 2, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  uint8_t luma[8] = {};
  uint8_t chroma[4] = {};
  GLEGLMem empty;
  struct Case {
    const char* name;
    const GLEGLMem* mem;
    uint8_t* luma;
    int lumaStride;
    int chromaStride;
    const char* line;  // null: the argument line
  };
  // The width is 4, so a stride of 3 is one byte short for either plane. Each row breaks a single
  // condition, which ties the expected line to its cause.
  const Case cases[] = {
      {"no buffer", &empty, luma, 4, 4, "EGLImage Is Empty\n"},
      {"RGBA buffer", &rgba, luma, 4, 4,
       "Only Supported AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420 Format\n"},
      {"null plane", &nv21, nullptr, 4, 4, nullptr},
      {"luma stride below width", &nv21, luma, 3, 4, nullptr},
      {"chroma stride below even width", &nv21, luma, 4, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool reading : {true, false}) {
      lvtest::LogCapture log;
      const bool ok = reading ? Lucernova::read_egl_image_nv21(*c.mem, c.luma, chroma, c.lumaStride,
                                                               c.chromaStride)
                              : Lucernova::write_egl_image_nv21(c.luma, chroma, c.lumaStride,
                                                                c.chromaStride, *c.mem);
      EXPECT_FALSE(ok);
      // Exactly one entry: the refusal must come at the first failed check, with no further
      // message after it.
      ASSERT_EQ(log.Entries().size(), 1u);
      const std::string function = reading ? "read_egl_image_nv21" : "write_egl_image_nv21";
      if (c.line != nullptr) {
        EXPECT_TRUE(IsLine(log.Entries()[0], function, c.line)) << log.Entries()[0].text;
      } else {
        // Just the fixed part of the argument line is compared, wherever it stands in the text.
        EXPECT_NE(log.Entries()[0].text.find("Invalid Plane Or Stride"), std::string::npos);
      }
    }
  }
  // The record and arguments are valid now, so the forced lock result is what makes the read fail.
  lv_platform::SetHardwareBufferLockResult(-5);
  lvtest::LogCapture log;
  EXPECT_FALSE(Lucernova::read_egl_image_nv21(nv21, luma, chroma, 4, 4));
  EXPECT_TRUE(Logged(log, "read_egl_image_nv21", "AHardwareBuffer_lockPlanes Fail\n"));
}

// Packed writes copy width × bytes-a-pixel per row into rows desc.stride pixels apart.
TEST_F(EGLImageTest, WriteCopiesPackedRowsAtTheBufferStride) {
  struct Case {
    uint32_t format;
    int bytes;
  };
  // The three packed formats with 1, 3 and 4 bytes a pixel; a wrong pixel size would move the rows
  // or cut them short.
  for (const Case& c :
       {Case{AHARDWAREBUFFER_FORMAT_S8_UINT, 1}, Case{AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, 3},
        Case{AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, 4}}) {
    SCOPED_TRACE(c.format);
    constexpr int kW = 5;
    constexpr int kH = 3;
    GLEGLMem& mem = Alloc(kW, kH, c.format);
    std::vector<uint8_t> src(kW * kH * c.bytes);
    // The largest source has 60 bytes, and the formula first wraps to 0 at index 73, so a copied
    // byte is never mistaken for an untouched zero.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(Lucernova::write_egl_image(src.data(), mem));
    lv_platform::HardwareBufferLayout layout;
    ASSERT_TRUE(lv_platform::GetHardwareBufferLayout(mem.buffer, &layout));
    // The stride counts pixels, not bytes. With a stride of 64, for instance, R8G8B8 rows start
    // 192 bytes apart and the first 15 bytes of each are written.
    const size_t pitch = static_cast<size_t>(mem.desc.stride) * c.bytes;
    for (int y = 0; y < kH; ++y)
      for (size_t x = 0; x < pitch; ++x)
        ASSERT_EQ(layout.data[y * pitch + x],
                  x < static_cast<size_t>(kW * c.bytes) ? src[y * kW * c.bytes + x] : 0)
            << x << "," << y;
  }
}

// A packed NV21 image of odd size: chroma rows of width + 1 bytes follow the luma.
TEST_F(EGLImageTest, WriteOfPackedNv21UsesTheEvenChromaRow) {
  GLEGLMem& mem = Alloc(3, 3, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  // 3 x 3 luma bytes come first, then 2 chroma rows of 4 bytes, so chroma starts at index 9.
  // Taking the width of 3 for the chroma rows would shift the second one.
  const uint8_t image[9 + 8] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 22, 23, 24, 25, 26, 27, 28};
  ASSERT_TRUE(Lucernova::write_egl_image(image, mem));
  uint8_t luma[9] = {};
  uint8_t chroma[8] = {};
  // Strides of 3 and 4 leave no gaps, so the result can be compared with the packed source
  // directly.
  ASSERT_TRUE(Lucernova::read_egl_image_nv21(mem, luma, chroma, 3, 4));
  EXPECT_EQ(0, std::memcmp(luma, image, 9));
  EXPECT_EQ(0, std::memcmp(chroma, image + 9, 8));
}

TEST_F(EGLImageTest, WriteRefusesOtherFormatsWithFourLinesInOrder) {
  // This format can be allocated and imported as a texture but has no packed write, so the refusal
  // comes from the write itself.
  GLEGLMem& mem = Alloc(2, 2, AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM);
  const uint8_t src[16] = {};
  lvtest::LogCapture log;
  EXPECT_FALSE(Lucernova::write_egl_image(src, mem));
  const std::vector<lvtest::LogEntry> entries = log.Entries();
  ASSERT_EQ(entries.size(), 4u);
  // One refusal logs a line for each supported format, and the order of these lines is part of the
  // check.
  const char* const formats[] = {"S8_UINT", "Y8Cb8Cr8_420", "R8G8B8_UNORM", "R8G8B8A8_UNORM"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(
        IsLine(entries[i], "write_egl_image",
               std::string("Only Supported AHARDWAREBUFFER_FORMAT_") + formats[i] + " Format\n"))
        << entries[i].text;
  }

  GLEGLMem empty;
  log.Clear();
  EXPECT_FALSE(Lucernova::write_egl_image(src, empty));
  EXPECT_TRUE(Logged(log, "write_egl_image", "EGLImage Is Empty\n"));

  GLEGLMem& rgba = Alloc(2, 2, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  // Set after the buffer has been allocated, so the forced failure meets the lock inside the
  // write.
  lv_platform::SetHardwareBufferLockResult(-5);
  log.Clear();
  EXPECT_FALSE(Lucernova::write_egl_image(src, rgba));
  EXPECT_TRUE(Logged(log, "write_egl_image", "AHardwareBuffer_lock Fail\n"));
}

TEST_F(EGLImageTest, ErrorNamesCoverTheEglCodes) {
  struct Case {
    EGLint code;
    const char* name;
  };
  // Checks both edges of the known range: 0x300E is the last code with a name, while 0x2FFF and
  // 0x300F lie just outside and get the common fallback text, as does 0.
  const Case cases[] = {
      {0x3000, "EGL_SUCCESS"},
      {0x3001, "EGL_NOT_INITIALIZED"},
      {0x3004, "EGL_BAD_ATTRIBUTE"},
      {0x3007, "EGL_BAD_CURRENT_SURFACE"},
      {0x300C, "EGL_BAD_PARAMETER"},
      {0x300D, "EGL_BAD_SURFACE"},
      {0x300E, "EGL_CONTEXT_LOST"},
      {0x300F, "EGL Unknown Error Code"},
      {0x3010, "EGL Unknown Error Code"},
      {0x2FFF, "EGL Unknown Error Code"},
      {0, "EGL Unknown Error Code"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Lucernova::egl_error_string(c.code), c.name) << c.code;
}

TEST_F(EGLImageTest, TextureBuffersUseSampledCpuReadUsageAndReportFailures) {
  for (bool tenBit : {false, true}) {
    SCOPED_TRACE(tenBit ? "RGB10A2" : "RGBA8");
    // Alloc is not used because the functions under test fill in the description and allocate the
    // buffer themselves; the record is still registered for cleanup.
    m_mems.emplace_back();
    GLEGLMem& mem = m_mems.back();
    EGLImageTexture& texture = NewTexture();
    const int result = tenBit ? Lucernova::create_rgb10a2_egl_texture(mem, texture, 6, 4)
                              : Lucernova::create_rgba8_egl_texture(mem, texture, 6, 4);
    ASSERT_EQ(result, 0);
    AHardwareBuffer_Desc asked{};
    // Looks at what the allocator was asked for, since the description in the record is refreshed
    // from the finished buffer.
    ASSERT_TRUE(lv_platform::LastHardwareBufferAllocateRequest(&asked));
    EXPECT_EQ(asked.usage, 0x103u);
    EXPECT_EQ(asked.layers, 1u);
    EXPECT_EQ(asked.format, tenBit ? 0x2Bu : 1u);
    EXPECT_EQ(texture.target, static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_EQ(texture.format,
              tenBit ? static_cast<uint32_t>(GL_RGB10_A2) : static_cast<uint32_t>(GL_RGBA));
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);

    // Local objects are enough: both calls below must fail, and the fixture's live count would
    // reveal a buffer they left behind.
    GLEGLMem bad;
    EGLImageTexture unused;
    lvtest::LogCapture log;
    // The zero width fails at the allocation, the first of the two failures that must return -1.
    EXPECT_EQ(tenBit ? Lucernova::create_rgb10a2_egl_texture(bad, unused, 0, 4)
                     : Lucernova::create_rgba8_egl_texture(bad, unused, 0, 4),
              -1);
    {
      // The size is valid this time, so the failure comes later, at the missing display. The
      // record can be used again because the first failure left it empty.
      lvtest::ScopedNoCurrentContext none;
      EXPECT_EQ(tenBit ? Lucernova::create_rgb10a2_egl_texture(bad, unused, 6, 4)
                       : Lucernova::create_rgba8_egl_texture(bad, unused, 6, 4),
                -1);
    }
    EXPECT_EQ(bad.buffer, nullptr);
  }
}

TEST_F(EGLImageTest, StandaloneImageOfACallersBuffer) {
  GLEGLMem& mem = Alloc(4, 4, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  const EGLDisplay display = lvtest::GLTestEnvironment::Get().Display();
  for (bool preserved : {true, false}) {
    // Makes an image without a record. The buffer stays with the fixture, so the test destroys
    // just the image.
    EGLImageKHR image = Lucernova::create_egl_image_from_buffer(preserved, display, mem.buffer);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR);
    EXPECT_EQ(eglDestroyImageKHR(display, image), EGL_TRUE);
  }
  lvtest::LogCapture log;
  EXPECT_EQ(Lucernova::create_egl_image_from_buffer(true, display, nullptr), EGL_NO_IMAGE_KHR);
  ASSERT_EQ(log.Entries().size(), 1u);
  // This line has no function and line prefix, so the whole text is compared and IsLine is not
  // used. 0x300c is the code named EGL_BAD_PARAMETER in the table above.
  EXPECT_EQ(log.Entries()[0].text, "error creating EGLImage: 0x300c");
}

// Through the record's texture: CPU writes reach the GPU, and what GL draws is read back
// through a CPU lock, pixel for pixel.
TEST_F(EGLImageTest, TextureAndCpuCopiesSeeEachOthersWrites) {
  constexpr int kW = 4;
  constexpr int kH = 3;
  GLEGLMem& mem = Alloc(kW, kH, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  EGLImageTexture& texture = NewTexture();
  ASSERT_TRUE(Lucernova::create_gl_texture_from_egl_image(mem, texture, GL_NEAREST));
  std::vector<uint8_t> src(kW * kH * 4);
  // The 48 values run from 3 to 238 without wrapping, so no two bytes are equal and a misplaced
  // one is found.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 5 + 3);
  // Written after the texture was made, so the GPU can see the bytes only if the texture uses the
  // buffer's own memory and not a copy.
  ASSERT_TRUE(Lucernova::write_egl_image(src.data(), mem));

  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Attaching the texture to a framebuffer lets GL read from it here and draw into it further
  // down.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture.target, texture.texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  std::vector<uint8_t> gpu(src.size());
  // GL returns rows of 16 bytes without the buffer's padding, which is the packed layout of the
  // source.
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, gpu.data());
  EXPECT_EQ(gpu, src);

  glEnable(GL_SCISSOR_TEST);
  // Limits the clear to x 1 and 2 on row 1, so two pixels change and the ten around them must keep
  // their bytes.
  glScissor(1, 1, 2, 1);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);

  void* address = nullptr;
  ASSERT_EQ(
      AHardwareBuffer_lock(mem.buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr, &address),
      0);
  const auto* cpu = static_cast<const uint8_t*>(address);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Buffer rows are desc.stride pixels apart while source rows are kW pixels apart. Pixel 3,2
      // is at source byte (2 * 4 + 3) * 4 = 44, but with a stride of 64 at buffer byte (2 * 64 +
      // 3) * 4 = 524.
      const uint8_t* p = cpu + (y * mem.desc.stride + x) * 4;
      const bool cleared = y == 1 && (x == 1 || x == 2);
      for (int ch = 0; ch < 4; ++ch) {
        // Cleared pixels are opaque green, so channels 1 and 3 are 255 and the other two 0.
        const uint8_t expected =
            cleared ? (ch == 1 || ch == 3 ? 255 : 0) : src[(y * kW + x) * 4 + ch];
        EXPECT_EQ(p[ch], expected) << x << "," << y << " channel " << ch;
      }
    }
  }
  AHardwareBuffer_unlock(mem.buffer, nullptr);
}
