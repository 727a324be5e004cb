// GL work of the library against one full-screen 9-tap pass over a 1080p RGBA texture,
// side by side in one surfaceless ES 3 context: hardware-buffer writes and reads through
// the platform's GL import, and the moisturizing pass. Every timed call ends in glFinish.

#define EGL_EGLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>
#include <android/hardware_buffer.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchGLContext.h"
#include "PairBench.h"
#include "render/RetouchMoisturizingPass.h"
#include "render/gl/EGLImage.h"
#include "render/gl/GLTextureDesc.h"

namespace {

// Size of the reference pass and of both moisturizing frames. The hardware-buffer cases take their
// own size from their arguments, so a 4000 x 3000 case is still set against a 1920 x 1080
// reference.
constexpr int kPassWidth = 1920;
constexpr int kPassHeight = 1080;

// Needs a current ES 3 context. The caller owns the returned program; the shaders are handed over
// to it below.
GLuint CompileProgram(const char* vertex, const char* fragment) {
  auto compile = [](GLenum type, const char* text) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
      char log[2048] = {};
      glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
      std::fprintf(stderr, "shader: %s\n", log);
    }
    return shader;
  };
  const GLuint program = glCreateProgram();
  const GLuint v = compile(GL_VERTEX_SHADER, vertex);
  const GLuint f = compile(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  // The shaders are still attached, so this only marks them: GL frees them together with the
  // program.
  glDeleteShader(v);
  glDeleteShader(f);
  return program;
}

// The reference: a 9-tap Gaussian along x over a 1080p RGBA8 texture into a 1080p RGBA8
// target, one full-screen triangle.
class NineTapPass {
 public:
  // Builds everything once so that Run only binds and draws. Texture 0 is the source and texture 1
  // the target behind the frame buffer.
  NineTapPass() {
    // The corners come from gl_VertexID, so no vertex buffer is needed. Vertices 0, 1 and 2 give p
    // = (0,0), (2,0) and (0,2), hence positions (-1,-1), (3,-1) and (-1,3): one triangle that
    // covers the whole viewport, with v_uv running from 0 to 1 across the visible part.
    static const char* const kVertex =
        "#version 300 es\n"
        "out vec2 v_uv;\n"
        "void main() {\n"
        "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
        "  v_uv = p;\n"
        "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    // One centre fetch and four symmetric pairs make the nine taps. The weights add up to 0.2270 +
    // 2 * (0.1945 + 0.1216 + 0.0540 + 0.0162) = 0.9996, so brightness is practically kept.
    static const char* const kFragment =
        "#version 300 es\n"
        "precision highp float;\n"
        "uniform sampler2D s;\n"
        "uniform vec2 u_step;\n"
        "in vec2 v_uv;\n"
        "out vec4 o;\n"
        "const float w[5] = float[5](0.2270, 0.1945, 0.1216, 0.0540, 0.0162);\n"
        "void main() {\n"
        "  vec4 sum = texture(s, v_uv) * w[0];\n"
        "  for (int k = 1; k < 5; ++k) {\n"
        "    sum += (texture(s, v_uv + u_step * float(k)) +\n"
        "            texture(s, v_uv - u_step * float(k))) * w[k];\n"
        "  }\n"
        "  o = sum;\n"
        "}\n";
    m_program = CompileProgram(kVertex, kFragment);
    std::vector<uint8_t> pixels(static_cast<size_t>(kPassWidth) * kPassHeight * 4);
    // The bytes wrap modulo 256. With i * 7 alone the pattern would repeat every 256 bytes, and as
    // a row is 7680 = 30 * 256 bytes all rows would be equal; the slowly growing i / 4093 breaks
    // that up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 4093);
    glGenTextures(2, m_textures);
    for (int i = 0; i < 2; ++i) {
      glBindTexture(GL_TEXTURE_2D, m_textures[i]);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kPassWidth, kPassHeight);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      // The taps reach up to four texels past the left and right edges; clamping repeats the edge
      // texel there instead of wrapping to the other side.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, m_textures[0]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPassWidth, kPassHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textures[1], 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGenVertexArrays(1, &m_vao);
    // glUniform writes to the program in use, so it is bound first. The values stay with the
    // program, which is why Run does not set them again: sampler s reads unit 0, and one step is
    // 1/1920 of the width with nothing along y.
    glUseProgram(m_program);
    glUniform1i(glGetUniformLocation(m_program, "s"), 0);
    glUniform2f(glGetUniformLocation(m_program, "u_step"), 1.0f / kPassWidth, 0.0f);
    glUseProgram(0);
  }
  // The context the names were made in must still be current here.
  ~NineTapPass() {
    glDeleteVertexArrays(1, &m_vao);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteTextures(2, m_textures);
    glDeleteProgram(m_program);
  }
  // A copy would delete the same GL names a second time.
  NineTapPass(const NineTapPass&) = delete;
  NineTapPass& operator=(const NineTapPass&) = delete;

  // Binds all it draws with on each call, since the work it is paired with changes GL bindings in
  // between. The closing glFinish waits for the GPU, so the caller's clock covers the drawing and
  // not just its submission.
  void Run() const {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, kPassWidth, kPassHeight);
    glUseProgram(m_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_textures[0]);
    glBindVertexArray(m_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
  }

 private:
  GLuint m_program = 0;
  GLuint m_textures[2] = {};
  GLuint m_framebuffer = 0;
  GLuint m_vao = 0;
};

// A hardware buffer imported as an external texture attached to a frame buffer, with a
// CPU frame of its planes to write from and read into.
class ImportedBuffer {
 public:
  // Imports the buffer, attaches it to a frame buffer, then records its plane layout and fills the
  // CPU frame. If the import or the lock fails it returns early with m_bOk false, so callers test
  // Ok() before they use the object.
  ImportedBuffer(uint32_t width, uint32_t height, uint32_t format) {
    m_mem.desc.width = width;
    m_mem.desc.height = height;
    m_mem.desc.layers = 1;
    m_mem.desc.format = format;
    // The CPU flags permit the locks here and in CopyPlanes; the GPU flags permit sampling the
    // imported texture and attaching it to a frame buffer.
    m_mem.desc.usage =
        AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN |
        AHARDWAREBUFFER_USAGE_GPU_SAMPLED_IMAGE | AHARDWAREBUFFER_USAGE_GPU_FRAMEBUFFER;
    m_bOk = Lucernova::alloc_egl_image(m_mem) &&
            Lucernova::create_gl_texture_from_egl_image(m_mem, m_texture, GL_NEAREST);
    if (!m_bOk) return;
    glBindTexture(m_texture.target, 0);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_texture.target,
                           m_texture.texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Rows of each plane as the buffer lays them out; content is a varied pattern.
    AHardwareBuffer_Planes planes{};
    if (AHardwareBuffer_lockPlanes(m_mem.buffer, AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, -1, nullptr,
                                   &planes) != 0) {
      m_bOk = false;
      return;
    }
    // Three planes mean luma with subsampled chroma; otherwise one interleaved plane is taken.
    // RGBA at 1920 x 1080 with a pixel stride of 4 gives 1080 rows of 7680 bytes.
    const bool yuv = planes.planeCount == 3;
    m_rows.push_back({static_cast<uint8_t*>(planes.planes[0].data), planes.planes[0].rowStride,
                      width * planes.planes[0].pixelStride, height});
    if (yuv) {
      // The interleaved chroma rows start at the lower of the two chroma addresses.
      auto* cb = static_cast<uint8_t*>(planes.planes[1].data);
      auto* cr = static_cast<uint8_t*>(planes.planes[2].data);
      // One run of rows carries both Cb and Cr. Odd sizes round up. At 1920 x 1080 with a pixel
      // stride of 2 this is 960 * 2 = 1920 bytes in each of 540 rows.
      const uint32_t chromaBytes = ((width + 1) / 2) * planes.planes[1].pixelStride;
      m_rows.push_back(
          {cb < cr ? cb : cr, planes.planes[1].rowStride, chromaBytes, (height + 1) / 2});
    }
    AHardwareBuffer_unlock(m_mem.buffer, nullptr);
    size_t total = 0;
    // The CPU frame is packed, without row padding: NV21 at 1920 x 1080 takes 1920 * 1080 + 1920 *
    // 540 = 3110400 bytes.
    for (const PlaneRows& p : m_rows) total += static_cast<size_t>(p.bytes) * p.count;
    m_frame.resize(total);
    for (size_t i = 0; i < total; ++i) m_frame[i] = static_cast<uint8_t>(i * 13 + i / 997);
    if (format == AHARDWAREBUFFER_FORMAT_YCbCr_P010) {
      // Samples are 16-bit little-endian, so even indexes hold the low bytes, of which only the
      // top two bits belong to the code; 0xab becomes 0x80.
      for (size_t i = 0; i < total; i += 2) m_frame[i] &= 0xc0;  // codes in the high 10 bits
    }
  }
  // Also runs after a constructor that returned early, when the frame buffer may not exist. The
  // users of the buffer go first: frame buffer, texture, then the image and its memory.
  ~ImportedBuffer() {
    if (m_framebuffer != 0) glDeleteFramebuffers(1, &m_framebuffer);
    Lucernova::delete_egl_texture(m_texture);
    Lucernova::release_egl_image(m_mem, true);
  }
  ImportedBuffer(const ImportedBuffer&) = delete;
  ImportedBuffer& operator=(const ImportedBuffer&) = delete;

  bool Ok() const { return m_bOk; }

  // Refers to the external texture without owning it.
  Lucernova::TextureHandle Handle() const {
    // The handle must not outlive this object, whose destructor deletes the texture.
    return std::make_shared<Lucernova::GLTextureDesc>(GL_RGBA, static_cast<int>(m_mem.desc.width),
                                                      static_cast<int>(m_mem.desc.height),
                                                      m_texture.texture, false, m_texture.target);
  }

  // The CPU frame into the buffer; the stand-in brings it to the GPU at unlock.
  void Write() {
    CopyPlanes(AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN, true);
    glFinish();
  }

  // Marks the buffer GPU-written (its frame buffer is bound for drawing), then reads it.
  void Read() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    CopyPlanes(AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN, false);
    glFinish();
  }

 private:
  // Start of the first row, distance between rows, bytes used in a row, and number of rows. Bytes
  // may be less than stride; the rest is padding.
  struct PlaneRows {
    uint8_t* first;
    uint32_t stride;
    uint32_t bytes;
    uint32_t count;
  };

  // Serves both directions. The buffer side advances by stride and the packed frame by bytes, so
  // with a stride of 2048 and 1920 used bytes the 128 padding bytes of each row are skipped. If
  // the lock fails, nothing is copied.
  void CopyPlanes(uint64_t usage, bool toBuffer) {
    void* address = nullptr;
    if (AHardwareBuffer_lock(m_mem.buffer, usage, -1, nullptr, &address) != 0) return;
    uint8_t* frame = m_frame.data();
    for (const PlaneRows& p : m_rows) {
      for (uint32_t row = 0; row < p.count; ++row) {
        uint8_t* bufferRow = p.first + static_cast<size_t>(row) * p.stride;
        if (toBuffer) {
          std::memcpy(bufferRow, frame, p.bytes);
        } else {
          std::memcpy(frame, bufferRow, p.bytes);
        }
        frame += p.bytes;
      }
    }
    AHardwareBuffer_unlock(m_mem.buffer, nullptr);
  }

  Lucernova::GLEGLMem m_mem;
  Lucernova::EGLImageTexture m_texture;
  GLuint m_framebuffer = 0;
  bool m_bOk = false;
  // Luma or RGBA first, then chroma; m_frame is packed in this same order.
  std::vector<PlaneRows> m_rows;
  std::vector<uint8_t> m_frame;
};

enum class Access { kWrite, kRead, kWriteRead };

void BM_HardwareBuffer(benchmark::State& state, uint32_t format, Access access) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  NineTapPass bare;
  ImportedBuffer buffer(width, height, format);
  if (!buffer.Ok()) {
    state.SkipWithError("buffer import failed");
    return;
  }
  // Warm both paths: programs compile on their first draw.
  buffer.Write();
  // Both directions are warmed whatever the access, so a case that times one of them also runs the
  // other once beforehand.
  buffer.Read();
  bare.Run();
  LvBench::RunPair(
      state,
      [&] {
        // Each test excludes the opposite single access, so kWriteRead passes both and writes
        // before it reads.
        if (access != Access::kRead) buffer.Write();
        if (access != Access::kWrite) buffer.Read();
      },
      [&] { bare.Run(); });
}

// This format leaves the chroma layout to the allocator, which is why ImportedBuffer asks the lock
// for strides and addresses.
constexpr uint32_t kNv21 = AHARDWAREBUFFER_FORMAT_Y8Cb8Cr8_420;
constexpr uint32_t kRgba = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
constexpr uint32_t kP010 = AHARDWAREBUFFER_FORMAT_YCbCr_P010;

// Arguments are width and height. Manual time reports what is handed to the state for each
// iteration, so the two sides of a pair can be clocked apart.
BENCHMARK_CAPTURE(BM_HardwareBuffer, Nv21Write, kNv21, Access::kWrite)
    ->Args({1920, 1080})
    ->Args({4000, 3000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HardwareBuffer, Nv21Read, kNv21, Access::kRead)
    ->Args({1920, 1080})
    ->Args({4000, 3000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HardwareBuffer, Nv21WriteRead, kNv21, Access::kWriteRead)
    ->Args({1920, 1080})
    ->Args({4000, 3000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HardwareBuffer, RgbaWrite, kRgba, Access::kWrite)
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HardwareBuffer, RgbaRead, kRgba, Access::kRead)
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HardwareBuffer, P010Write, kP010, Access::kWrite)
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HardwareBuffer, P010Read, kP010, Access::kRead)
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The moisturizing pass of a 1080p NV21 camera frame into a 1080p NV21 output frame.
void BM_MoisturizingPass(benchmark::State& state) {
  if (!LvBench::MakeContextCurrent()) {
    state.SkipWithError("no ES 3 context");
    return;
  }
  NineTapPass bare;
  ImportedBuffer source(kPassWidth, kPassHeight, kNv21);
  ImportedBuffer destination(kPassWidth, kPassHeight, kNv21);
  if (!source.Ok() || !destination.Ok()) {
    state.SkipWithError("buffer import failed");
    return;
  }
  // Only the source is given pixels; the destination is purely an output.
  source.Write();
  auto pass = std::make_unique<Lucernova::RetouchMoisturizingPass>();
  // No binaries under this path: the programs build from their texts.
  pass->SetShaderPath("/nonexistent/");
  if (pass->Init() != 0) {
    state.SkipWithError("the pass did not build");
    return;
  }
  // Made once, outside the timed closure, so their allocation is not measured.
  const Lucernova::TextureHandle sourceRecord = source.Handle();
  const Lucernova::TextureHandle destinationRecord = destination.Handle();
  auto run = [&] {
    pass->Run(sourceRecord, kPassWidth, kPassHeight, destinationRecord, kPassWidth, kPassHeight, 1,
              0.7f, 1, Lucernova::TexCoordRect{});
    // Puts the GPU's work inside the timed call, as the reference does.
    glFinish();
  };
  // One untimed run of each side keeps first-use costs out of the measurement.
  run();
  bare.Run();
  LvBench::RunPair(state, run, [&] { bare.Run(); });
}

BENCHMARK(BM_MoisturizingPass)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
