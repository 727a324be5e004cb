#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>
#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "PbufferContext.h"
#include "lv_platform/HardwareBufferBacking.h"
#include "lv_platform/HardwareBufferGL.h"
#include "lv_platform/HardwareBufferTest.h"
#include "lv_platform/YuvTarget.h"

// The largest operator new request while counting is on, for the test that the stand-in
// makes no frame-sized allocation per call. Every plain and nothrow form is replaced, so
// each delete matches its new.
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<size_t> g_largestAllocation{0};

void* CountedAllocation(size_t size) {
  if (g_countAllocations.load(std::memory_order_relaxed)) {
    size_t largest = g_largestAllocation.load();
    while (size > largest && !g_largestAllocation.compare_exchange_weak(largest, size)) {
    }
  }
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(size_t size) {
  void* p = CountedAllocation(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocation(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr uint64_t kRead = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN;
constexpr uint64_t kWrite = AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;

// One ES 3 context for this suite, opened and closed around it so the display counts of
// the other suites in this binary are untouched.
lvtest::PbufferContext g_gl;

class HardwareBufferGLTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_gl = lvtest::OpenPbufferContext();
    ASSERT_NE(g_gl.context, EGL_NO_CONTEXT);
  }
  static void TearDownTestSuite() { lvtest::ClosePbufferContext(g_gl); }

  void SetUp() override {
    lv_platform::ResetHardwareBufferTestState();
    ASSERT_TRUE(g_gl.MakeCurrent());
    while (glGetError() != GL_NO_ERROR) {
    }
    eglGetError();
    m_nLiveAtStart = lv_platform::LiveHardwareBufferCount();
  }
  void TearDown() override {
    g_gl.MakeCurrent();
    lv_platform::SetHardwareBufferYuvCodec({});
    for (EGLImageKHR image : m_images) eglDestroyImageKHR(g_gl.display, image);
    if (!m_textures.empty()) {
      glDeleteTextures(static_cast<GLsizei>(m_textures.size()), m_textures.data());
    }
    if (!m_framebuffers.empty()) {
      glDeleteFramebuffers(static_cast<GLsizei>(m_framebuffers.size()), m_framebuffers.data());
    }
    for (AHardwareBuffer* buffer : m_buffers) AHardwareBuffer_release(buffer);
    EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), m_nLiveAtStart) << "a buffer leaked";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  AHardwareBuffer* Allocate(uint32_t width, uint32_t height, uint32_t format) {
    AHardwareBuffer_Desc desc{};
    desc.width = width;
    desc.height = height;
    desc.layers = 1;
    desc.format = format;
    desc.usage = kRead | kWrite | AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE |
                 AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER;
    AHardwareBuffer* buffer = nullptr;
    EXPECT_EQ(AHardwareBuffer_allocate(&desc, &buffer), 0);
    if (buffer != nullptr) m_buffers.push_back(buffer);
    return buffer;
  }

  EGLImageKHR Import(AHardwareBuffer* buffer) {
    const EGLint attribs[] = {EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE};
    EGLImageKHR image = eglCreateImageKHR(g_gl.display, EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                                          eglGetNativeClientBufferANDROID(buffer), attribs);
    if (image != EGL_NO_IMAGE_KHR) m_images.push_back(image);
    return image;
  }

  // A new texture of `target` holding the image; it stays bound.
  GLuint TextureOf(EGLImageKHR image, GLenum target) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    m_textures.push_back(texture);
    glBindTexture(target, texture);
    glEGLImageTargetTexture2DOES(target, image);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
  }

  // A frame buffer with the texture attached, left bound.
  GLuint Attach(GLuint texture, GLenum textarget) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    m_framebuffers.push_back(framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, textarget, texture, 0);
    return framebuffer;
  }

  std::vector<AHardwareBuffer*> m_buffers;
  std::vector<EGLImageKHR> m_images;
  std::vector<GLuint> m_textures;
  std::vector<GLuint> m_framebuffers;
  int m_nLiveAtStart = 0;
};

// Locks for CPU access and calls `fn` with the first byte and the row stride in bytes.
template <typename Fn>
void WithCpu(AHardwareBuffer* buffer, uint64_t usage, Fn fn) {
  AHardwareBuffer_Planes planes{};
  ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, usage, -1, nullptr, &planes), 0);
  fn(static_cast<uint8_t*>(planes.planes[0].data), planes.planes[0].rowStride);
  ASSERT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
}

uint8_t PatternByte(uint32_t x, uint32_t y, uint32_t c, uint32_t seed) {
  return static_cast<uint8_t>(seed + 31 * x + 57 * y + 13 * c);
}

// Fills the CPU pixels of a packed buffer with a pattern; `bytes` per pixel.
void WritePattern(AHardwareBuffer* buffer, uint32_t width, uint32_t height, uint32_t bytes,
                  uint32_t seed) {
  WithCpu(buffer, kWrite, [&](uint8_t* data, uint32_t stride) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width * bytes; ++x)
        data[y * stride + x] = PatternByte(x / bytes, y, x % bytes, seed);
  });
}

struct PackedCase {
  const char* name;
  uint32_t format;
  uint32_t bytes;     // per pixel in the CPU memory
  GLenum readFormat;  // how the attached texture is read back
  GLenum readType;
  uint32_t readBytes;  // per pixel of the read
};

const PackedCase kPackedCases[] = {
    {"RGBA8", AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, 4, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"RGB8", AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, 3, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"RGB10A2", AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM, 4, GL_RGBA,
     GL_UNSIGNED_INT_2_10_10_10_REV, 4},
};

// Reads the frame buffer bound for reading as rows of `width` pixels.
std::vector<uint8_t> ReadBound(uint32_t width, uint32_t height, GLenum format, GLenum type,
                               uint32_t bytes) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bytes);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), format, type,
               pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return pixels;
}

}  // namespace

// CPU content reaches the GPU at import and again after every CPU write; 2D and external
// textures of the image read the same pixels (the external one through its backing).
TEST_F(HardwareBufferGLTest, CpuWritesReachTheGpuForEachPackedFormat) {
  constexpr uint32_t kW = 5;
  constexpr uint32_t kH = 3;
  for (const PackedCase& c : kPackedCases) {
    for (GLenum target :
         {static_cast<GLenum>(GL_TEXTURE_2D), static_cast<GLenum>(GL_TEXTURE_EXTERNAL_OES)}) {
      SCOPED_TRACE(std::string(c.name) + (target == GL_TEXTURE_2D ? " 2D" : " external"));
      AHardwareBuffer* buffer = Allocate(kW, kH, c.format);
      ASSERT_NE(buffer, nullptr);
      for (uint32_t seed : {7u, 100u}) {
        WritePattern(buffer, kW, kH, c.bytes, seed);
        if (seed == 7u) {
          EGLImageKHR image = Import(buffer);
          ASSERT_NE(image, EGL_NO_IMAGE_KHR) << std::hex << eglGetError();
          Attach(TextureOf(image, target), target);
        }
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        const std::vector<uint8_t> gpu = ReadBound(kW, kH, c.readFormat, c.readType, c.readBytes);
        for (uint32_t y = 0; y < kH; ++y) {
          for (uint32_t x = 0; x < kW; ++x) {
            for (uint32_t ch = 0; ch < c.bytes; ++ch) {
              ASSERT_EQ(gpu[(y * kW + x) * c.readBytes + ch], PatternByte(x, y, ch, seed))
                  << "pixel " << x << "," << y << " channel " << ch << " seed " << seed;
            }
          }
        }
      }
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
  }
}

// What the GPU draws into the image is in the CPU memory at the next CPU lock, also after
// a second draw into the still attached texture, and rows keep the buffer's stride.
TEST_F(HardwareBufferGLTest, GpuDrawingIsReadBackAtTheNextCpuLock) {
  constexpr uint32_t kW = 6;
  constexpr uint32_t kH = 4;
  for (GLenum target :
       {static_cast<GLenum>(GL_TEXTURE_2D), static_cast<GLenum>(GL_TEXTURE_EXTERNAL_OES)}) {
    SCOPED_TRACE(target == GL_TEXTURE_2D ? "2D" : "external");
    AHardwareBuffer* buffer = Allocate(kW, kH, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
    WithCpu(buffer, kWrite, [&](uint8_t* data, uint32_t stride) {
      std::memset(data, 0x5A, static_cast<size_t>(stride) * kH);  // padding too
    });
    EGLImageKHR image = Import(buffer);
    ASSERT_NE(image, EGL_NO_IMAGE_KHR);
    const GLuint texture = TextureOf(image, target);
    const GLuint framebuffer = Attach(texture, target);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    // Left half red, right half green (scissored clears write exact values).
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(kW / 2, 0, kW / 2, kH);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    WithCpu(buffer, kRead, [&](uint8_t* data, uint32_t stride) {
      for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
          const uint8_t* p = data + y * stride + x * 4;
          const bool left = x < kW / 2;
          EXPECT_EQ(p[0], left ? 255 : 0) << x << "," << y;
          EXPECT_EQ(p[1], left ? 0 : 255) << x << "," << y;
          EXPECT_EQ(p[2], 0);
          EXPECT_EQ(p[3], 255);
        }
        EXPECT_EQ(data[y * stride + kW * 4], 0x5A) << "row padding overwritten";
      }
    });

    // Binding the frame buffer again and drawing: read back again.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    WithCpu(buffer, kRead, [&](uint8_t* data, uint32_t stride) {
      EXPECT_EQ(data[0], 0);
      EXPECT_EQ(data[2], 255);
      EXPECT_EQ(data[(kH - 1) * stride + (kW - 1) * 4 + 2], 255);
      EXPECT_EQ(data[(kH - 1) * stride + (kW - 1) * 4 + 3], 0);
    });
  }
}

// 10-bit and half-float buffers hold exactly the codes the GPU wrote.
TEST_F(HardwareBufferGLTest, GpuWritesKeepTheCpuEncodingOfWideFormats) {
  AHardwareBuffer* wide = Allocate(3, 2, AHARDWAREBUFFER_FORMAT_R10G10B10A2_UNORM);
  Attach(TextureOf(Import(wide), GL_TEXTURE_2D), GL_TEXTURE_2D);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  AHardwareBuffer* half = Allocate(3, 2, AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT);
  Attach(TextureOf(Import(half), GL_TEXTURE_2D), GL_TEXTURE_2D);
  glClearColor(0.5f, -2.0f, 65504.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  WithCpu(wide, kRead, [](uint8_t* data, uint32_t stride) {
    uint32_t word = 0;
    std::memcpy(&word, data + stride + 8, 4);  // the last pixel
    EXPECT_EQ(word, 0x3FFu | (0x3FFu << 20) | (3u << 30));
  });
  WithCpu(half, kRead, [](uint8_t* data, uint32_t stride) {
    uint16_t codes[4] = {};
    std::memcpy(codes, data + stride + 16, 8);
    EXPECT_EQ(codes[0], 0x3800);  // 0.5
    EXPECT_EQ(codes[1], 0xC000);  // -2
    EXPECT_EQ(codes[2], 0x7BFF);  // 65504, the largest half
    EXPECT_EQ(codes[3], 0x3C00);  // 1
  });
}

// Single-channel buffers sample as luminance; external textures of an RGBA image sample
// through samplerExternalOES.
TEST_F(HardwareBufferGLTest, ImportedTexturesSampleInShaders) {
  struct SampleCase {
    uint32_t format;
    GLenum target;
    const char* sampler;
  };
  const SampleCase cases[] = {
      {AHARDWAREBUFFER_FORMAT_S8_UINT, GL_TEXTURE_2D, "sampler2D"},
      {AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM, GL_TEXTURE_EXTERNAL_OES, "samplerExternalOES"},
  };
  constexpr uint32_t kW = 4;
  constexpr uint32_t kH = 2;
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.sampler);
    const uint32_t bytes = c.format == AHARDWAREBUFFER_FORMAT_S8_UINT ? 1 : 4;
    AHardwareBuffer* buffer = Allocate(kW, kH, c.format);
    WritePattern(buffer, kW, kH, bytes, 3);
    const GLuint texture = TextureOf(Import(buffer), c.target);

    const std::string vs =
        "#version 300 es\n"
        "void main() {\n"
        "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
        "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    const std::string fs = std::string("#version 300 es\n") +
                           "#extension GL_OES_EGL_image_external_essl3 : enable\n"
                           "precision highp float;\n"
                           "uniform " +
                           c.sampler +
                           " s;\n"
                           "uniform vec2 size;\n"
                           "out vec4 color;\n"
                           "void main() { color = texture(s, gl_FragCoord.xy / size); }\n";
    auto compile = [](GLenum type, const std::string& source) {
      GLuint shader = glCreateShader(type);
      const char* text = source.c_str();
      glShaderSource(shader, 1, &text, nullptr);
      glCompileShader(shader);
      GLint ok = 0;
      glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
      EXPECT_EQ(ok, GL_TRUE);
      return shader;
    };
    GLuint program = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vs);
    GLuint f = compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    glDeleteShader(v);
    glDeleteShader(f);

    GLuint target = 0;
    glGenTextures(1, &target);
    m_textures.push_back(target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kW, kH);
    Attach(target, GL_TEXTURE_2D);
    glViewport(0, 0, kW, kH);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(c.target, texture);
    glUniform1i(glGetUniformLocation(program, "s"), 0);
    glUniform2f(glGetUniformLocation(program, "size"), kW, kH);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glUseProgram(0);
    glDeleteProgram(program);

    const std::vector<uint8_t> out = ReadBound(kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        const uint8_t* p = &out[(y * kW + x) * 4];
        if (bytes == 1) {
          const uint8_t l = PatternByte(x, y, 0, 3);
          EXPECT_EQ(p[0], l);
          EXPECT_EQ(p[1], l);
          EXPECT_EQ(p[2], l);
          EXPECT_EQ(p[3], 255);
        } else {
          for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(p[ch], PatternByte(x, y, ch, 3));
        }
      }
    }
  }
}

// A CPU write from a thread while the context is current elsewhere reaches the GPU at the
// next bind of the texture; one from a thread with the context free reaches it at once.
TEST_F(HardwareBufferGLTest, CpuWritesFromOtherThreadsReachTheGpu) {
  constexpr uint32_t kW = 2;
  constexpr uint32_t kH = 2;
  AHardwareBuffer* buffer = Allocate(kW, kH, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  WritePattern(buffer, kW, kH, 4, 1);
  const GLuint texture = TextureOf(Import(buffer), GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  auto gpuFirstByte = [&]() {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    uint8_t pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return pixel[0];
  };

  // Context current here: the other thread's write waits for the next use.
  std::thread([&] { WritePattern(buffer, kW, kH, 4, 40); }).join();
  bool pending = false;
  lv_platform::WithHardwareBufferBacking(
      buffer, [&](lv_platform::HardwareBufferBacking& b) { pending = b.cpuWrote; });
  EXPECT_TRUE(pending);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindTexture(GL_TEXTURE_2D, 0);
  lv_platform::WithHardwareBufferBacking(
      buffer, [&](lv_platform::HardwareBufferBacking& b) { pending = b.cpuWrote; });
  EXPECT_FALSE(pending);
  EXPECT_EQ(gpuFirstByte(), PatternByte(0, 0, 0, 40));

  // Context free: the writing thread fills the backing itself.
  g_gl.Release();
  std::thread([&] {
    WritePattern(buffer, kW, kH, 4, 90);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  }).join();
  ASSERT_TRUE(g_gl.MakeCurrent());
  lv_platform::WithHardwareBufferBacking(
      buffer, [&](lv_platform::HardwareBufferBacking& b) { pending = b.cpuWrote; });
  EXPECT_FALSE(pending);
  EXPECT_EQ(gpuFirstByte(), PatternByte(0, 0, 0, 90));
}

// Images, textures and attachments hold the buffer as on Android; the backing goes with
// the last of them.
TEST_F(HardwareBufferGLTest, ImagesTexturesAndAttachmentsKeepTheBufferAlive) {
  AHardwareBuffer* buffer = Allocate(4, 4, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  m_buffers.clear();  // this test gives its reference back itself
  EGLImageKHR image = Import(buffer);
  m_images.clear();
  GLuint texture = TextureOf(image, GL_TEXTURE_EXTERNAL_OES);
  m_textures.clear();
  GLuint framebuffer = Attach(texture, GL_TEXTURE_EXTERNAL_OES);
  m_framebuffers.clear();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  GLuint backing = 0;
  lv_platform::WithHardwareBufferBacking(
      buffer, [&](lv_platform::HardwareBufferBacking& b) { backing = b.texture; });
  ASSERT_NE(backing, 0u);
  const int live = lv_platform::LiveHardwareBufferCount();

  AHardwareBuffer_release(buffer);
  EXPECT_EQ(eglDestroyImageKHR(g_gl.display, image), EGL_TRUE);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live) << "the attachment still holds it";
  EXPECT_EQ(glIsTexture(backing), GL_TRUE);
  glDeleteFramebuffers(1, &framebuffer);
  EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), live - 1);
  EXPECT_EQ(glIsTexture(backing), GL_FALSE);
}

// A YUV buffer is backed by RGBA16F RGB through the codec in both directions.
TEST_F(HardwareBufferGLTest, YuvBuffersGoThroughTheCodec) {
  int toBacking = 0;
  std::vector<float> packed;
  lv_platform::HardwareBufferYuvCodec codec;
  codec.toBacking = [&](const AHardwareBuffer_Desc& desc,
                        const lv_platform::HardwareBufferLayout& layout, float* rgba) {
    ++toBacking;
    // Red is the first luma code of each pixel, scaled to 1.
    for (uint32_t y = 0; y < desc.height; ++y)
      for (uint32_t x = 0; x < desc.width; ++x) {
        uint16_t code = 0;
        std::memcpy(&code, layout.data + y * layout.planes[0].rowStride + x * 2, 2);
        rgba[(y * desc.width + x) * 4] = static_cast<float>(code >> 6) / 1023.0f;
      }
  };
  codec.fromBacking = [&](const AHardwareBuffer_Desc&, const float* rgba,
                          const lv_platform::HardwareBufferLayout&) {
    packed.assign(rgba, rgba + 4);
  };
  lv_platform::SetHardwareBufferYuvCodec(codec);

  AHardwareBuffer* buffer = Allocate(2, 2, AHARDWAREBUFFER_FORMAT_YCbCr_P010);
  WithCpu(buffer, kWrite, [](uint8_t* data, uint32_t) {
    const uint16_t code = 1023 << 6;
    std::memcpy(data, &code, 2);
  });
  const GLuint texture = TextureOf(Import(buffer), GL_TEXTURE_EXTERNAL_OES);
  EXPECT_EQ(toBacking, 1);
  Attach(texture, GL_TEXTURE_EXTERNAL_OES);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  float pixel[4] = {};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);
  EXPECT_EQ(pixel[0], 1.0f);
  EXPECT_EQ(pixel[1], 0.0f);
  EXPECT_EQ(pixel[3], 1.0f);

  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  WithCpu(buffer, kRead, [](uint8_t*, uint32_t) {});
  ASSERT_EQ(packed.size(), 4u);
  EXPECT_EQ(packed[0], 0.25f);
  EXPECT_EQ(packed[1], 0.5f);
  EXPECT_EQ(packed[2], 0.75f);
}

// Refusals set an EGL error; other targets still reach the driver.
TEST_F(HardwareBufferGLTest, ImportRefusalsAndOtherTargets) {
  const EGLint attribs[] = {EGL_NONE};
  EXPECT_EQ(eglGetNativeClientBufferANDROID(nullptr), nullptr);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(
      eglCreateImageKHR(g_gl.display, EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID, nullptr, attribs),
      EGL_NO_IMAGE_KHR);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

  AHardwareBuffer* buffer = Allocate(2, 2, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  g_gl.Release();
  EXPECT_EQ(eglCreateImageKHR(g_gl.display, EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                              eglGetNativeClientBufferANDROID(buffer), attribs),
            EGL_NO_IMAGE_KHR);
  EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
  ASSERT_TRUE(g_gl.MakeCurrent());

  GLuint plain = 0;
  glGenTextures(1, &plain);
  m_textures.push_back(plain);
  glBindTexture(GL_TEXTURE_2D, plain);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2);
  EGLImageKHR image =
      eglCreateImageKHR(g_gl.display, g_gl.context, EGL_GL_TEXTURE_2D_KHR,
                        reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(plain)), attribs);
  ASSERT_NE(image, EGL_NO_IMAGE_KHR);
  EXPECT_EQ(eglDestroyImageKHR(g_gl.display, image), EGL_TRUE);
}

namespace {

// Random bytes over the whole memory of a buffer, row padding included; returns them.
std::vector<uint8_t> WriteRandomMemory(AHardwareBuffer* buffer, uint32_t seed) {
  lv_platform::HardwareBufferLayout layout;
  EXPECT_TRUE(lv_platform::GetHardwareBufferLayout(buffer, &layout));
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(layout.size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  void* address = nullptr;
  EXPECT_EQ(AHardwareBuffer_lock(buffer, kWrite, -1, nullptr, &address), 0);
  if (address != nullptr) std::memcpy(address, bytes.data(), bytes.size());
  EXPECT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  return bytes;
}

std::vector<uint8_t> ReadMemory(AHardwareBuffer* buffer) {
  lv_platform::HardwareBufferLayout layout;
  EXPECT_TRUE(lv_platform::GetHardwareBufferLayout(buffer, &layout));
  void* address = nullptr;
  EXPECT_EQ(AHardwareBuffer_lock(buffer, kRead, -1, nullptr, &address), 0);
  std::vector<uint8_t> bytes;
  if (address != nullptr) {
    const auto* p = static_cast<const uint8_t*>(address);
    bytes.assign(p, p + layout.size);
  }
  EXPECT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  return bytes;
}

void MarkGpuWritten(AHardwareBuffer* buffer) {
  lv_platform::WithHardwareBufferBacking(
      buffer, [](lv_platform::HardwareBufferBacking& b) { b.gpuWrote = true; });
}

// The byte offsets of every sample of a YUV buffer's planes.
std::vector<size_t> SampleOffsets(const AHardwareBuffer_Desc& desc,
                                  const lv_platform::HardwareBufferLayout& layout) {
  std::vector<size_t> offsets;
  for (uint32_t plane = 0; plane < 3; ++plane) {
    const uint32_t w = plane == 0 ? desc.width : (desc.width + 1) / 2;
    const uint32_t h = plane == 0 ? desc.height : (desc.height + 1) / 2;
    const auto& p = layout.planes[plane];
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        offsets.push_back(p.offset + static_cast<size_t>(y) * p.rowStride + x * p.pixelStride);
  }
  return offsets;
}

// The conversion of a YUV buffer whose memory is `memory`, imported and attached to
// `framebuffer`, against the CPU codec on the same content: the backing within one
// half-float step, then, packed at the next CPU lock, every sample within one code of what
// the codec packs from that backing (the low bits of a 16-bit sample exact) and every
// other byte untouched.
void ExpectTheCpuCodecsResults(AHardwareBuffer* buffer, const std::vector<uint8_t>& memory,
                               GLuint framebuffer) {
  AHardwareBuffer_Desc desc{};
  AHardwareBuffer_describe(buffer, &desc);
  lv_platform::HardwareBufferLayout layout;
  ASSERT_TRUE(lv_platform::GetHardwareBufferLayout(buffer, &layout));
  ASSERT_EQ(memory.size(), layout.size);
  const lv_platform::HardwareBufferYuvCodec codec = lv_platform::YuvTargetCodec();
  const size_t pixels = static_cast<size_t>(desc.width) * desc.height;

  std::vector<uint8_t> source = memory;
  lv_platform::HardwareBufferLayout sourceLayout = layout;
  sourceLayout.data = source.data();
  std::vector<float> expected(pixels * 4, 1.0f);
  codec.toBacking(desc, sourceLayout, expected.data());

  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  std::vector<float> backing(pixels * 4, -9.0f);
  glReadPixels(0, 0, static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height), GL_RGBA,
               GL_FLOAT, backing.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (size_t i = 0; i < backing.size(); ++i) {
    ASSERT_NEAR(backing[i], expected[i], 1e-3f * std::max(1.0f, std::fabs(expected[i])))
        << "pixel " << i / 4 << " channel " << i % 4;
  }

  std::vector<uint8_t> packed = memory;
  lv_platform::HardwareBufferLayout packedLayout = layout;
  packedLayout.data = packed.data();
  codec.fromBacking(desc, backing.data(), packedLayout);
  MarkGpuWritten(buffer);
  const std::vector<uint8_t> gpu = ReadMemory(buffer);
  ASSERT_EQ(gpu.size(), packed.size());
  std::vector<bool> isSample(packed.size(), false);
  const bool wide = layout.bytesPerPixel == 2;
  for (size_t offset : SampleOffsets(desc, layout)) {
    isSample[offset] = true;
    if (wide) isSample[offset + 1] = true;
    const int want = wide ? (packed[offset] | packed[offset + 1] << 8) : packed[offset];
    const int got = wide ? (gpu[offset] | gpu[offset + 1] << 8) : gpu[offset];
    const int shift = wide ? 6 : 0;
    ASSERT_LE(std::abs((got >> shift) - (want >> shift)), 1) << "sample at byte " << offset;
    ASSERT_EQ(got & ((1 << shift) - 1), want & ((1 << shift) - 1)) << "low bits at " << offset;
  }
  for (size_t i = 0; i < gpu.size(); ++i) {
    if (!isSample[i]) {
      ASSERT_EQ(gpu[i], memory[i]) << "byte " << i << " is no sample";
    }
  }
}

struct YuvCase {
  uint32_t format;
  uint32_t width;
  uint32_t height;
};

// Every YUV format, with odd sizes that cut chroma blocks at the right and bottom edges.
const YuvCase kYuvCases[] = {
    {AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, 7, 5},
    {AHARDWAREBUFFER_FORMAT_YCrCb_420_SP, 6, 4},
    {AHARDWAREBUFFER_FORMAT_IMPLEMENTATION_DEFINED, 1, 1},
    {AHARDWAREBUFFER_FORMAT_YCbCr_P010, 5, 3},
    {AHARDWAREBUFFER_FORMAT_YCbCr_P010, 66, 9},
};

}  // namespace

// By default YUV buffers convert on the GPU, at import, after a CPU write and at the CPU
// lock after a GPU write, and give what the CPU codec gives.
TEST_F(HardwareBufferGLTest, YuvConversionOnTheGpuGivesTheCpuCodecsResults) {
  lv_platform::ResetHardwareBufferYuvCodec();
  ASSERT_GT(sizeof(kYuvCases), 0u);
  uint32_t seed = 11;
  for (const YuvCase& c : kYuvCases) {
    SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.format << std::dec << " "
                                    << c.width << "x" << c.height);
    AHardwareBuffer* buffer = Allocate(c.width, c.height, c.format);
    ASSERT_NE(buffer, nullptr);
    std::vector<uint8_t> memory = WriteRandomMemory(buffer, ++seed);
    const GLuint framebuffer =
        Attach(TextureOf(Import(buffer), GL_TEXTURE_EXTERNAL_OES), GL_TEXTURE_EXTERNAL_OES);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ExpectTheCpuCodecsResults(buffer, memory, framebuffer);
    // A CPU write after the import reaches the backing too.
    memory = WriteRandomMemory(buffer, ++seed);
    ExpectTheCpuCodecsResults(buffer, memory, framebuffer);
  }
}

// The conversion passes leave every piece of the caller's GL state as they found it, and
// none of that state (scissor, blending, masks, culling, discard, sampler objects, bound
// pixel buffers, odd pixel-store values) alters their result.
TEST_F(HardwareBufferGLTest, YuvConversionKeepsTheCallersGLState) {
  lv_platform::ResetHardwareBufferYuvCodec();
  AHardwareBuffer* buffer = Allocate(9, 7, AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420);
  ASSERT_NE(buffer, nullptr);
  WriteRandomMemory(buffer, 3);
  const GLuint framebuffer =
      Attach(TextureOf(Import(buffer), GL_TEXTURE_EXTERNAL_OES), GL_TEXTURE_EXTERNAL_OES);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Packed formats read back through a frame buffer of their own, too.
  const uint32_t packedFormats[] = {AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM,
                                    AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM,
                                    AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT};
  std::vector<AHardwareBuffer*> packed;
  for (uint32_t format : packedFormats) {
    packed.push_back(Allocate(5, 3, format));
    ASSERT_NE(packed.back(), nullptr);
    TextureOf(Import(packed.back()), GL_TEXTURE_2D);
  }

  // The caller's state: objects of its own everywhere the passes could touch.
  GLuint textures[3] = {};
  glGenTextures(3, textures);
  for (GLuint t : textures) m_textures.push_back(t);
  for (GLuint t : textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  }
  GLuint callerFramebuffers[2] = {};
  glGenFramebuffers(2, callerFramebuffers);
  for (int i = 0; i < 2; ++i) {
    m_framebuffers.push_back(callerFramebuffers[i]);
    glBindFramebuffer(GL_FRAMEBUFFER, callerFramebuffers[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
  }
  GLuint samplers[2] = {};
  glGenSamplers(2, samplers);
  for (GLuint s : samplers) glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  GLuint buffers[3] = {};
  glGenBuffers(3, buffers);
  for (GLuint b : buffers) {
    glBindBuffer(GL_ARRAY_BUFFER, b);
    glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  }
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  const GLuint program = glCreateProgram();
  auto attachShader = [program](GLenum type, const char* text) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);
  };
  attachShader(GL_VERTEX_SHADER, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n");
  attachShader(GL_FRAGMENT_SHADER,
               "#version 300 es\nprecision mediump float;\nout vec4 o;\n"
               "void main() { o = vec4(1.0); }\n");
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);

  glUseProgram(program);
  for (GLuint unit = 0; unit < 2; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, textures[unit + 1]);
    glBindSampler(unit, samplers[unit]);
  }
  glActiveTexture(GL_TEXTURE3);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, callerFramebuffers[0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, callerFramebuffers[1]);
  glViewport(1, 2, 3, 4);
  glBindVertexArray(vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[1]);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[2]);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glPixelStorei(GL_PACK_ROW_LENGTH, 5);
  glPixelStorei(GL_PACK_SKIP_ROWS, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ZERO, GL_ZERO);
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT_AND_BACK);
  glEnable(GL_RASTERIZER_DISCARD);

  struct Query {
    const char* name;
    GLenum pname;
    GLenum unit;  // 0 for none, else the unit made active first
    GLint value;
  };
  Query queries[] = {
      {"program", GL_CURRENT_PROGRAM, 0, static_cast<GLint>(program)},
      {"unit 0 texture", GL_TEXTURE_BINDING_2D, GL_TEXTURE0, static_cast<GLint>(textures[1])},
      {"unit 1 texture", GL_TEXTURE_BINDING_2D, GL_TEXTURE1, static_cast<GLint>(textures[2])},
      {"unit 0 sampler", GL_SAMPLER_BINDING, GL_TEXTURE0, static_cast<GLint>(samplers[0])},
      {"unit 1 sampler", GL_SAMPLER_BINDING, GL_TEXTURE1, static_cast<GLint>(samplers[1])},
      {"active unit", GL_ACTIVE_TEXTURE, 0, GL_TEXTURE3},
      {"draw frame buffer", GL_DRAW_FRAMEBUFFER_BINDING, 0,
       static_cast<GLint>(callerFramebuffers[0])},
      {"read frame buffer", GL_READ_FRAMEBUFFER_BINDING, 0,
       static_cast<GLint>(callerFramebuffers[1])},
      {"vertex array", GL_VERTEX_ARRAY_BINDING, 0, static_cast<GLint>(vertexArray)},
      {"array buffer", GL_ARRAY_BUFFER_BINDING, 0, static_cast<GLint>(buffers[0])},
      {"unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 0, static_cast<GLint>(buffers[1])},
      {"pack buffer", GL_PIXEL_PACK_BUFFER_BINDING, 0, static_cast<GLint>(buffers[2])},
      {"unpack row length", GL_UNPACK_ROW_LENGTH, 0, 3},
      {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS, 0, 1},
      {"unpack alignment", GL_UNPACK_ALIGNMENT, 0, 8},
      {"pack row length", GL_PACK_ROW_LENGTH, 0, 5},
      {"pack skip rows", GL_PACK_SKIP_ROWS, 0, 1},
      {"pack alignment", GL_PACK_ALIGNMENT, 0, 2},
      {"cull face mode", GL_CULL_FACE_MODE, 0, GL_FRONT_AND_BACK},
  };
  const GLenum enabled[] = {GL_SCISSOR_TEST, GL_BLEND, GL_CULL_FACE, GL_RASTERIZER_DISCARD};
  auto expectCallerState = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const Query& q : queries) {
      GLint active = 0;
      glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
      if (q.unit != 0) glActiveTexture(q.unit);
      GLint value = -1;
      glGetIntegerv(q.pname, &value);
      if (q.unit != 0) glActiveTexture(static_cast<GLenum>(active));
      EXPECT_EQ(value, q.value) << q.name;
    }
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[1], 2);
    EXPECT_EQ(viewport[2], 3);
    EXPECT_EQ(viewport[3], 4);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], GL_FALSE);
    EXPECT_EQ(mask[1], GL_TRUE);
    EXPECT_EQ(mask[3], GL_FALSE);
    for (GLenum cap : enabled) EXPECT_EQ(glIsEnabled(cap), GL_TRUE) << std::hex << cap;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  };

  // A CPU write fills the backing at once (the context is current); a lock packs it.
  const std::vector<uint8_t> memory = WriteRandomMemory(buffer, 4);
  expectCallerState("after the fill");
  MarkGpuWritten(buffer);
  const std::vector<uint8_t> packedThere = ReadMemory(buffer);
  expectCallerState("after the pack");
  for (AHardwareBuffer* p : packed) {
    MarkGpuWritten(p);
    ReadMemory(p);
  }
  expectCallerState("after reading back packed formats");

  // Back to a plain state, the same content converts as it does there.
  glUseProgram(0);
  glDeleteProgram(program);
  for (GLuint unit = 0; unit < 2; ++unit) glBindSampler(unit, 0);
  glDeleteSamplers(2, samplers);
  glActiveTexture(GL_TEXTURE0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(3, buffers);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (GLenum cap : enabled) glDisable(cap);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glCullFace(GL_BACK);
  glViewport(0, 0, 16, 16);
  WithCpu(buffer, kWrite,
          [&](uint8_t* data, uint32_t) { std::memcpy(data, memory.data(), memory.size()); });
  EXPECT_EQ(ReadMemory(buffer), packedThere) << "the hostile state changed the result";
  ExpectTheCpuCodecsResults(buffer, memory, framebuffer);
}

// After the first write and read of a buffer, writes and reads of its whole frame
// allocate nothing of frame size, whatever the format.
TEST_F(HardwareBufferGLTest, WritesAndReadsMakeNoFrameSizedAllocation) {
  lv_platform::ResetHardwareBufferYuvCodec();
  constexpr uint32_t kW = 128;
  constexpr uint32_t kH = 64;
  const uint32_t formats[] = {
      AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420, AHARDWAREBUFFER_FORMAT_YCbCr_P010,
      AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM, AHARDWAREBUFFER_FORMAT_R16G16B16A16_FLOAT,
      AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM};
  for (uint32_t format : formats) {
    SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << format);
    AHardwareBuffer* buffer = Allocate(kW, kH, format);
    ASSERT_NE(buffer, nullptr);
    const GLuint framebuffer =
        Attach(TextureOf(Import(buffer), GL_TEXTURE_EXTERNAL_OES), GL_TEXTURE_EXTERNAL_OES);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto writeAndRead = [&] {
      WithCpu(buffer, kWrite, [&](uint8_t* data, uint32_t stride) { data[stride]++; });
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);  // marks the buffer GPU-written
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      WithCpu(buffer, kRead, [](uint8_t*, uint32_t) {});
    };
    writeAndRead();
    g_largestAllocation.store(0);
    g_countAllocations.store(true);
    for (int i = 0; i < 5; ++i) writeAndRead();
    g_countAllocations.store(false);
    EXPECT_LT(g_largestAllocation.load(), static_cast<size_t>(kW) * kH);
  }
}

namespace {

// A context of its own on a thread of its own, current there from start to end, the way a
// pipeline's second thread holds its context. Run executes `fn` there and waits for it.
class ContextThread {
 public:
  explicit ContextThread(EGLDisplay display) : m_display(display), m_thread([this] { Loop(); }) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_bReady; });
  }
  ~ContextThread() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

  void Run(const std::function<void()>& fn) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pending = &fn;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return m_pending == nullptr; });
  }

  bool Current() const { return m_bCurrent; }
  EGLContext Context() const { return m_context; }

 private:
  void Loop() {
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES3_BIT_KHR, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(m_display, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    m_context = count == 1 ? eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttribs)
                           : EGL_NO_CONTEXT;
    const bool current =
        m_context != EGL_NO_CONTEXT &&
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bCurrent = current;
    m_bReady = true;
    m_cv.notify_all();
    for (;;) {
      m_cv.wait(lock, [&] { return m_bStop || m_pending != nullptr; });
      if (m_pending != nullptr) {
        (*m_pending)();
        m_pending = nullptr;
        m_cv.notify_all();
        continue;
      }
      break;
    }
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
  }

  EGLDisplay m_display;
  EGLContext m_context = EGL_NO_CONTEXT;
  bool m_bCurrent = false;
  bool m_bReady = false;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  const std::function<void()>* m_pending = nullptr;
  bool m_bStop = false;
  std::thread m_thread;
};

// The GL names of 1..64 that are textures in the current context.
int LiveTextureNames() {
  int live = 0;
  for (GLuint name = 1; name <= 64; ++name) live += glIsTexture(name) == GL_TRUE ? 1 : 0;
  return live;
}

// A new 2D texture of the image attached to a new frame buffer, both left bound.
void AttachImage(EGLImageKHR image, GLuint& texture, GLuint& framebuffer) {
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, image);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

// Unbinds and deletes what AttachImage made; the texture stays when `keepTexture`.
void DetachImage(GLuint texture, GLuint framebuffer, bool keepTexture = false) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!keepTexture) glDeleteTextures(1, &texture);
}

// What a texture of the image reads in the current context, through a frame buffer of its
// own that is gone afterwards; the texture is kept and handed out through `textureOut`.
std::vector<uint8_t> ReadImage(EGLImageKHR image, uint32_t width, uint32_t height,
                               GLuint* textureOut = nullptr, GLenum type = GL_UNSIGNED_BYTE) {
  GLuint texture = 0;
  GLuint framebuffer = 0;
  AttachImage(image, texture, framebuffer);
  std::vector<uint8_t> pixels = ReadBound(width, height, GL_RGBA, type, type == GL_FLOAT ? 16 : 4);
  DetachImage(texture, framebuffer, textureOut != nullptr);
  if (textureOut != nullptr) *textureOut = texture;
  return pixels;
}

// Clears the whole of the image to one colour in the current context and waits for it.
void ClearImage(EGLImageKHR image, float r, float g, float b, float a) {
  GLuint texture = 0;
  GLuint framebuffer = 0;
  AttachImage(image, texture, framebuffer);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  DetachImage(texture, framebuffer);
}

std::vector<uint8_t> PatternPixels(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 4; ++c) pixels.push_back(PatternByte(x, y, c, seed));
  return pixels;
}

EGLImageKHR ImportHere(EGLDisplay display, AHardwareBuffer* buffer) {
  const EGLint attribs[] = {EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE};
  return eglCreateImageKHR(display, EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                           eglGetNativeClientBufferANDROID(buffer), attribs);
}

}  // namespace

// One buffer imported in two unshared contexts, each current on its own thread throughout:
// both see one content, whichever context or the CPU wrote it last.
TEST_F(HardwareBufferGLTest, ContextsOnTwoThreadsHoldOneContent) {
  constexpr uint32_t kW = 4;
  constexpr uint32_t kH = 3;
  AHardwareBuffer* buffer = Allocate(kW, kH, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  WritePattern(buffer, kW, kH, 4, 1);
  EGLImageKHR here = Import(buffer);
  ASSERT_NE(here, EGL_NO_IMAGE_KHR);
  EXPECT_EQ(ReadImage(here, kW, kH), PatternPixels(kW, kH, 1));

  ContextThread other(g_gl.display);
  ASSERT_TRUE(other.Current());
  EGLImageKHR there = EGL_NO_IMAGE_KHR;
  other.Run([&] {
    there = ImportHere(g_gl.display, buffer);
    ASSERT_NE(there, EGL_NO_IMAGE_KHR);
    EXPECT_EQ(ReadImage(there, kW, kH), PatternPixels(kW, kH, 1)) << "imported second";
    ClearImage(there, 10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f);
  });
  const std::vector<uint8_t> drawnThere = {10, 20, 30, 40};

  // The other thread drew; its context stays current there.
  WithCpu(buffer, kRead, [&](uint8_t* data, uint32_t stride) {
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x)
        EXPECT_EQ(std::vector<uint8_t>(data + y * stride + x * 4, data + y * stride + x * 4 + 4),
                  drawnThere)
            << x << "," << y;
  });
  const std::vector<uint8_t> readHere = ReadImage(here, kW, kH);
  ASSERT_EQ(readHere.size(), static_cast<size_t>(kW * kH * 4));
  EXPECT_TRUE(std::equal(drawnThere.begin(), drawnThere.end(), readHere.begin()));
  EXPECT_TRUE(std::equal(drawnThere.begin(), drawnThere.end(), readHere.end() - 4));

  // Drawn here, read there; a CPU write reaches both.
  ClearImage(here, 1.0f, 0.0f, 1.0f, 1.0f);
  other.Run([&] {
    const std::vector<uint8_t> pixels = ReadImage(there, kW, kH);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[pixels.size() - 2], 255);
  });
  WritePattern(buffer, kW, kH, 4, 77);
  EXPECT_EQ(ReadImage(here, kW, kH), PatternPixels(kW, kH, 77));
  other.Run([&] { EXPECT_EQ(ReadImage(there, kW, kH), PatternPixels(kW, kH, 77)); });

  // A write from a thread with no context goes in at the next use in either context.
  std::thread([&] { WritePattern(buffer, kW, kH, 4, 120); }).join();
  other.Run([&] { EXPECT_EQ(ReadImage(there, kW, kH), PatternPixels(kW, kH, 120)); });
  EXPECT_EQ(ReadImage(here, kW, kH), PatternPixels(kW, kH, 120));

  other.Run([&] { eglDestroyImageKHR(g_gl.display, there); });
}

// The backing's texture in a context current on another thread goes at that context's next
// bind once the buffer's last reference is given back; a buffer outlives the context of its
// first import and is imported again elsewhere.
TEST_F(HardwareBufferGLTest, BackingsFollowTheirContextsLifetimes) {
  constexpr uint32_t kW = 2;
  constexpr uint32_t kH = 2;
  {
    AHardwareBuffer* buffer = Allocate(kW, kH, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
    m_buffers.clear();  // given back below
    WritePattern(buffer, kW, kH, 4, 5);
    EGLImageKHR here = ImportHere(g_gl.display, buffer);
    ContextThread other(g_gl.display);
    ASSERT_TRUE(other.Current());
    int texturesThere = 0;
    GLuint callerTexture = 0;
    EGLImageKHR there = EGL_NO_IMAGE_KHR;
    other.Run([&] {
      texturesThere = LiveTextureNames();
      there = ImportHere(g_gl.display, buffer);
      EXPECT_EQ(ReadImage(there, kW, kH, &callerTexture), PatternPixels(kW, kH, 5));
      EXPECT_GT(LiveTextureNames(), texturesThere + 1) << "the backing's view and ours";
      eglDestroyImageKHR(g_gl.display, there);
      glDeleteTextures(1, &callerTexture);
    });
    // The last reference goes here, while the other context is current on its thread.
    eglDestroyImageKHR(g_gl.display, here);
    EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), m_nLiveAtStart + 1);
    AHardwareBuffer_release(buffer);
    EXPECT_EQ(lv_platform::LiveHardwareBufferCount(), m_nLiveAtStart);
    other.Run([&] {
      EXPECT_GT(LiveTextureNames(), texturesThere) << "deleted at the next bind, not before";
      glBindTexture(GL_TEXTURE_2D, 0);
      EXPECT_EQ(LiveTextureNames(), texturesThere);
    });
  }

  // First imported in a context that then goes; the buffer and its content stay.
  AHardwareBuffer* buffer = Allocate(kW, kH, AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM);
  WritePattern(buffer, kW, kH, 4, 9);
  {
    ContextThread first(g_gl.display);
    ASSERT_TRUE(first.Current());
    first.Run([&] {
      EGLImageKHR image = ImportHere(g_gl.display, buffer);
      ASSERT_NE(image, EGL_NO_IMAGE_KHR);
      ClearImage(image, 0.0f, 1.0f, 0.0f, 1.0f);
      eglDestroyImageKHR(g_gl.display, image);
    });
  }
  EGLImageKHR here = Import(buffer);
  ASSERT_NE(here, EGL_NO_IMAGE_KHR);
  const std::vector<uint8_t> pixels = ReadImage(here, kW, kH);
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4),
            (std::vector<uint8_t>{0, 255, 0, 255}));
  WritePattern(buffer, kW, kH, 4, 13);
  EXPECT_EQ(ReadImage(here, kW, kH), PatternPixels(kW, kH, 13));
}

// A YUV buffer converts on the GPU in whichever of its contexts a CPU lock runs: what the
// second context packs and fills equals what a buffer of one context gives.
TEST_F(HardwareBufferGLTest, YuvBuffersConvertInEachOfTheirContexts) {
  constexpr uint32_t kW = 6;
  constexpr uint32_t kH = 4;
  AHardwareBuffer* shared = Allocate(kW, kH, AHARDWAREBUFFER_FORMAT_YCrCb_420_SP);
  AHardwareBuffer* single = Allocate(kW, kH, AHARDWAREBUFFER_FORMAT_YCrCb_420_SP);
  EGLImageKHR sharedHere = Import(shared);
  EGLImageKHR singleHere = Import(single);
  ASSERT_NE(sharedHere, EGL_NO_IMAGE_KHR);
  ASSERT_NE(singleHere, EGL_NO_IMAGE_KHR);
  // The plane bytes of a buffer, locked for reading on the calling thread.
  auto planeBytes = [&](AHardwareBuffer* buffer) {
    std::vector<uint8_t> bytes;
    AHardwareBuffer_Planes planes{};
    if (AHardwareBuffer_lockPlanes(buffer, kRead, -1, nullptr, &planes) != 0) return bytes;
    lv_platform::HardwareBufferLayout layout;
    if (lv_platform::GetHardwareBufferLayout(buffer, &layout)) {
      for (uint32_t y = 0; y < kH; ++y) {
        const uint8_t* row = layout.data + layout.planes[0].offset + y * layout.planes[0].rowStride;
        bytes.insert(bytes.end(), row, row + kW);
      }
      const size_t chroma = std::min(layout.planes[1].offset, layout.planes[2].offset);
      for (uint32_t y = 0; y < kH / 2; ++y) {
        const uint8_t* row = layout.data + chroma + y * layout.planes[1].rowStride;
        bytes.insert(bytes.end(), row, row + kW);
      }
    }
    AHardwareBuffer_unlock(buffer, nullptr);
    return bytes;
  };
  // Writes a pattern into the planes on the calling thread.
  auto writePlanes = [&](AHardwareBuffer* buffer) {
    AHardwareBuffer_Planes planes{};
    ASSERT_EQ(AHardwareBuffer_lockPlanes(buffer, kWrite, -1, nullptr, &planes), 0);
    for (uint32_t p = 0; p < 3; ++p) {
      const uint32_t rows = p == 0 ? kH : kH / 2;
      const uint32_t columns = p == 0 ? kW : kW / 2;
      for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x)
          static_cast<uint8_t*>(planes.planes[p].data)[y * planes.planes[p].rowStride +
                                                       x * planes.planes[p].pixelStride] =
              PatternByte(x, y, p, 60);
    }
    ASSERT_EQ(AHardwareBuffer_unlock(buffer, nullptr), 0);
  };

  ContextThread other(g_gl.display);
  ASSERT_TRUE(other.Current());
  std::vector<uint8_t> packedThere;
  std::vector<uint8_t> filledThere;
  other.Run([&] {
    EGLImageKHR sharedThere = ImportHere(g_gl.display, shared);
    ASSERT_NE(sharedThere, EGL_NO_IMAGE_KHR);
    ClearImage(sharedThere, 0.8f, 0.3f, 0.5f, 1.0f);
    packedThere = planeBytes(shared);
    writePlanes(shared);
    filledThere = ReadImage(sharedThere, kW, kH, nullptr, GL_FLOAT);
    eglDestroyImageKHR(g_gl.display, sharedThere);
  });
  ClearImage(singleHere, 0.8f, 0.3f, 0.5f, 1.0f);
  const std::vector<uint8_t> packedHere = planeBytes(single);
  ASSERT_EQ(packedHere.size(), static_cast<size_t>(kW * kH * 3 / 2));
  EXPECT_EQ(packedThere, packedHere);
  writePlanes(single);
  const std::vector<uint8_t> filledHere = ReadImage(singleHere, kW, kH, nullptr, GL_FLOAT);
  ASSERT_EQ(filledHere.size(), static_cast<size_t>(kW * kH * 16));
  EXPECT_EQ(filledThere, filledHere);
}
