// GL and hardware-buffer storage of a Mat on the surfaceless test context.

#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#include "lvnet/gl/MatGlBuffer.h"

#include <GLES2/gl2ext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "lv_platform/HardwareBufferTest.h"
#include "lvnet/core/Mat.h"
#include "support/GLTestEnvironment.h"
#include "support/LogCapture.h"

namespace {

using namespace LVNet;

class LVNetMatGlBufferTest : public lvtest::GLTest {};

TEST_F(LVNetMatGlBufferTest, TextureMatNeedsACurrentContext) {
  lvtest::ScopedNoCurrentContext none;
  Mat mat(4, 4, MAT_RGBA, MEM_GL_TEXTURE);
  EXPECT_TRUE(mat.empty());
  EXPECT_EQ(mat.format(), MAT_NONE);
  Mat hardware(4, 4, MAT_RGBA, MEM_GL_HARDWARE_BUFFER);
  EXPECT_TRUE(hardware.empty());
}

TEST_F(LVNetMatGlBufferTest, SemiPlanarHardwareBufferNeedsEvenSizes) {
  Mat odd(6, 7, MAT_NV21, MEM_GL_HARDWARE_BUFFER);
  EXPECT_TRUE(odd.empty());
  Mat mat(6, 8, MAT_NV21, MEM_GL_HARDWARE_BUFFER);
  ASSERT_FALSE(mat.empty());
  EXPECT_EQ(mat.memType(), MEM_GL_HARDWARE_BUFFER);
  EXPECT_EQ(mat.format(), MAT_NV21);
  const MatGlBuffer* gl = mat.storage().gl;
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(gl->target(), static_cast<GLenum>(GL_TEXTURE_EXTERNAL_OES));
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, gl->texture());
  GLint minFilter = 0, magFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MAG_FILTER, &magFilter);
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, 0);
  EXPECT_EQ(minFilter, GL_NEAREST);
  EXPECT_EQ(magFilter, GL_NEAREST);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const int stride = mat.cols().allocated;
  EXPECT_GE(stride, 8);
  EXPECT_EQ(mat.rows().allocated, 6);  // rpcmem is absent in this process
  EXPECT_EQ(mat.byteSize(), stride * 6);
  // The CPU view carries the chroma plane after the luma rows of the copy.
  uint8_t* view = mat.data();
  ASSERT_NE(view, nullptr);
  const ChromaPlane chroma = mat.chromaPlane();
  EXPECT_EQ(chroma.data, view + stride * 6);
  EXPECT_EQ(chroma.rows, 3);
  EXPECT_EQ(chroma.cols, (stride + 1) / 2);
  EXPECT_EQ(chroma.channels, 2);
  Mat rgba(6, 8, MAT_RGBA, MEM_GL_HARDWARE_BUFFER);
  ASSERT_FALSE(rgba.empty());
  EXPECT_EQ(rgba.storage().gl->target(), static_cast<GLenum>(GL_TEXTURE_2D));
}

TEST_F(LVNetMatGlBufferTest, HardwareBufferViewPacksTheRows) {
  Mat mat(3, 5, MAT_RGBA, MEM_GL_HARDWARE_BUFFER);
  ASSERT_FALSE(mat.empty());
  const HardwareBuffer* hb = mat.storage().gl->hardwareBuffer();
  ASSERT_NE(hb, nullptr);
  const int stride = hb->stride();
  void* address = nullptr;
  ASSERT_EQ(AHardwareBuffer_lock(hb->buffer(), AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, -1, nullptr,
                                 &address),
            0);
  auto* pixels = static_cast<uint8_t*>(address);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5 * 4; ++x) pixels[y * stride * 4 + x] = static_cast<uint8_t>(y * 40 + x);
  ASSERT_EQ(AHardwareBuffer_unlock(hb->buffer(), nullptr), 0);
  const uint8_t* view = mat.data();
  ASSERT_NE(view, nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5 * 4; ++x)
      ASSERT_EQ(view[y * 5 * 4 + x], static_cast<uint8_t>(y * 40 + x)) << y << " " << x;
}

TEST_F(LVNetMatGlBufferTest, TwoCpuViewsReadTheTextureTwiceIntoOneCopy) {
  lvtest::LogCapture log;
  Mat mat(3, 5, MAT_RGBA, MEM_GL_TEXTURE);
  ASSERT_FALSE(mat.empty());
  EXPECT_EQ(mat.byteSize(), 3 * 5 * 4);
  EXPECT_EQ(mat.cols().step, 20);
  const MatGlBuffer* gl = mat.storage().gl;
  ASSERT_EQ(gl->target(), static_cast<GLenum>(GL_TEXTURE_2D));
  auto upload = [&](uint8_t base) {
    std::vector<uint8_t> pixels(3 * 5 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(base + i);
    glBindTexture(GL_TEXTURE_2D, gl->texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 5, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
  };
  const std::vector<uint8_t> first = upload(10);
  const uint8_t* view1 = mat.data();
  ASSERT_NE(view1, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(view1, view1 + first.size()), first);
  const std::vector<uint8_t> second = upload(100);
  const uint8_t* view2 = mat.data();
  EXPECT_EQ(view2, view1);
  EXPECT_EQ(std::vector<uint8_t>(view2, view2 + second.size()), second);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The refresh warning is written once per process, whatever ran before.
  int warnings = 0;
  for (const std::string& text : log.Texts()) warnings += text == "Warning code: -1000012";
  EXPECT_LE(warnings, 1);
  // Without a current context there is no view.
  lvtest::ScopedNoCurrentContext none;
  EXPECT_EQ(mat.data(), nullptr);
}

TEST_F(LVNetMatGlBufferTest, FormatRefusals) {
  lvtest::LogCapture log;
  struct Case {
    MatFormat format;
    MemType kind;
    bool empty;
  };
  const std::vector<Case> cases = {
      {MAT_BGRA, MEM_GL_TEXTURE, true},        {MAT_BGR, MEM_GL_TEXTURE, true},
      {MAT_NV12, MEM_GL_TEXTURE, true},        {MAT_GRAY, MEM_GL_TEXTURE, false},
      {MAT_32FC4, MEM_GL_TEXTURE, false},      {MAT_16UC1, MEM_GL_TEXTURE, false},
      {MAT_GRAY, MEM_GL_HARDWARE_BUFFER, true}, {MAT_RGB, MEM_GL_HARDWARE_BUFFER, false}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    Mat mat(4, 4, c.format, c.kind);
    EXPECT_EQ(mat.empty(), c.empty) << c.format << " " << c.kind;
    if (!c.empty) {
      EXPECT_EQ(mat.format(), c.format);
    }
  }
  // None of these is a format whose refusal is worth a warning.
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LVNetMatGlBufferTest, ReleaseGivesBackTheHardwareBufferOnce) {
  const int before = lv_platform::LiveHardwareBufferCount();
  Mat mat(4, 4, MAT_RGBA, MEM_GL_HARDWARE_BUFFER);
  ASSERT_FALSE(mat.empty());
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), before + 1);
  const GLuint texture = mat.storage().gl->texture();
  {
    Mat copy = mat;
    EXPECT_TRUE(glIsTexture(texture));
  }
  EXPECT_TRUE(glIsTexture(texture));
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), before + 1);
  mat = Mat();
  EXPECT_FALSE(glIsTexture(texture));
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), before);
}

}  // namespace

namespace {

// Run only in a fresh process by the test below, with rpcmem loaded before anything asks
// whether it is available.
TEST_F(LVNetMatGlBufferTest, DISABLED_SemiPlanarRowsFollowTheAcceleratorAlignment) {
  const std::string path = std::string(LV_TESTLIB_DIR) + "/libcdsprpc.so";
  ASSERT_NE(dlopen(path.c_str(), RTLD_NOW), nullptr) << dlerror();
  Mat mat(130, 64, MAT_NV12, MEM_GL_HARDWARE_BUFFER);
  ASSERT_FALSE(mat.empty());
  const int stride = mat.cols().allocated;
  EXPECT_EQ(mat.rows().count, 130);
  EXPECT_EQ(mat.rows().allocated, 192);
  EXPECT_EQ(mat.byteSize(), stride * 192);
  // The view counts the aligned rows, more than the buffer holds; only the buffer is read.
  uint8_t* view = mat.data();
  ASSERT_NE(view, nullptr);
  const ChromaPlane chroma = mat.chromaPlane();
  EXPECT_EQ(chroma.data, view + stride * 192);
  EXPECT_EQ(chroma.rows, 96);
  chroma.data[chroma.rows * chroma.cols * 2 - 1] = 0;  // the whole chroma view is in the copy
}

TEST(LVNetMatGlBufferChildTest, SemiPlanarRowsFollowTheAcceleratorAlignment) {
  const pid_t pid = fork();
  if (pid == 0) {
    const char* args[] = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                          "--gtest_filter=LVNetMatGlBufferTest."
                          "DISABLED_SemiPlanarRowsFollowTheAcceleratorAlignment",
                          nullptr};
    execv("/proc/self/exe", const_cast<char* const*>(args));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

TEST(LVNetGlFormatTest, DrmAndGlTables) {
  struct Case {
    MatFormat format;
    const char* fourcc;  // null: refused
    int bytesPerPixel;
  };
  const std::vector<Case> cases = {{MAT_GRAY, "R8  ", 1}, {MAT_RGBA, "AB24", 4},
                                   {MAT_BGRA, "AR24", 4}, {MAT_BGR, "RG24", 3},
                                   {MAT_RGB, "BG24", 3},  {MAT_NV12, nullptr, 0},
                                   {MAT_32FC4, nullptr, 0}};
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    uint32_t fourcc = 0;
    int32_t bytes = 0;
    const bool known = DrmFormatOf(c.format, &fourcc, &bytes);
    ASSERT_EQ(known, c.fourcc != nullptr) << c.format;
    if (known) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fourcc), 4), c.fourcc);
      EXPECT_EQ(bytes, c.bytesPerPixel);
    }
  }
  lvtest::LogCapture log;
  uint32_t fourcc = 0;
  int32_t bytes = 0;
  GlFormat gl;
  // Formats worth a warning are told once per table and process (nothing else here asks).
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(DrmFormatOf(MAT_NONE, &fourcc, &bytes));
    EXPECT_FALSE(DrmFormatOf(static_cast<MatFormat>(40), &fourcc, &bytes));
    EXPECT_FALSE(GlFormatOf(MAT_16UCX, &gl));
  }
  int drm = 0, glWarnings = 0;
  for (const std::string& text : log.Texts()) {
    drm += text == "Error format for DRM";
    glWarnings += text.rfind("Error format for GL, ", 0) == 0;
  }
  EXPECT_EQ(drm, 1);
  EXPECT_EQ(glWarnings, 1);
  ASSERT_TRUE(GlFormatOf(MAT_RGB10A2, &gl));
  EXPECT_EQ(gl.internalFormat, GL_RGB10_A2);
  EXPECT_EQ(gl.type, static_cast<GLenum>(GL_UNSIGNED_INT_2_10_10_10_REV));
  ASSERT_TRUE(GlFormatOf(MAT_16SC2, &gl));
  EXPECT_EQ(gl.format, static_cast<GLenum>(GL_RG_INTEGER));
  EXPECT_EQ(gl.internalFormat, GL_RG16I);
}

}  // namespace
