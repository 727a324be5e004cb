// The exported renderers with a context of their own, called from a thread on which the
// caller keeps a GL context of its own (a camera preview's GL thread): every call gives that
// context back, and the CPU-image-to-texture form draws into the caller's texture.

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <android/hardware_buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Lucernova/PrismoraImage.h"
#include "Lucernova/PrismoraPreview.h"
#include "core/HardwareBufferUtils.h"
#include "support/GLTestEnvironment.h"
#include "support/GLTextures.h"
#include "support/LogCapture.h"

namespace Lucernova {
namespace {

// Each test pairs an exported renderer with a second EGL context that the fixture owns and keeps
// current on the test thread. The fixture's textures are made on that context, which shares
// nothing, so their names and the readback mean something only while it is current. The first two
// tests make it current before every renderer call, and before destruction, then compare the
// thread's whole EGL binding with it. The last two draw a CPU image into a texture, with the
// renderer on its own context and on the caller's, and read that texture back to tell a drawn
// frame from a refused one.
const std::string kResources = LV_RESOURCES_DIR;
constexpr int kWidth = 24;
constexpr int kHeight = 16;

// The four parts of a thread's EGL binding. They are captured together because restoring the
// context alone, with another draw or read surface, would still leave the caller drawing
// elsewhere.
struct Binding {
  EGLDisplay display;
  EGLSurface draw;
  EGLSurface read;
  EGLContext context;
};

Binding CurrentBinding() {
  // EGL answers these queries for the calling thread only, so the snapshot must be taken on the
  // thread that made the renderer call.
  return {eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
          eglGetCurrentContext()};
}

// RGBA bytes of a pattern that a neutral renderer hands back within its round trip.
std::vector<uint8_t> Pattern(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      // At 24 x 16 no channel wraps: red ends at 40 + 23 * 7 = 201, green at 60 + 15 * 9 = 195,
      // and blue falls to 200 - 69 - 30 = 101. A larger size could overflow the byte and put sharp
      // jumps into the gradient.
      p[0] = static_cast<uint8_t>(40 + x * 7);
      p[1] = static_cast<uint8_t>(60 + y * 9);
      p[2] = static_cast<uint8_t>(200 - x * 3 - y * 2);
      p[3] = 255;
    }
  }
  return pixels;
}

// A context of the caller's own, on a pbuffer of another size than the fixture's and sharing
// nothing with it.
class CallerContext {
 public:
  // Borrows the test environment's display and config, so that environment must be up before this
  // object is built. A failed creation leaves an EGL_NO_ value in its handle, which Valid reports
  // instead of the constructor.
  CallerContext() {
    const lvtest::GLTestEnvironment& gl = lvtest::GLTestEnvironment::Get();
    m_display = gl.Display();
    const EGLint surfaceAttribs[] = {EGL_WIDTH, 20, EGL_HEIGHT, 12, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, gl.Config(), surfaceAttribs);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    // EGL_NO_CONTEXT as the share argument keeps the object names of this context private. A
    // texture name made here may mean nothing, or another texture, on a context outside its share
    // group.
    m_context = eglCreateContext(m_display, gl.Config(), EGL_NO_CONTEXT, contextAttribs);
  }
  ~CallerContext() {
    // Moves the thread to the environment's context first. EGL puts off destroying a context or
    // surface that is still current, so without this step both would outlive the calls below.
    lvtest::GLTestEnvironment::Get().MakeCurrent();
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
  }
  CallerContext(const CallerContext&) = delete;
  CallerContext& operator=(const CallerContext&) = delete;

  bool Valid() const { return m_surface != EGL_NO_SURFACE && m_context != EGL_NO_CONTEXT; }
  bool MakeCurrent() const {
    // One surface serves for both drawing and reading, which is why ExpectCurrent compares both
    // halves of the binding with m_surface.
    return eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
  }
  // The caller's binding is current again: display, both surfaces and context.
  void ExpectCurrent(const std::string& after) const {
    // Takes the snapshot once and checks it with EXPECT, so a single run reports every part that
    // differs, each labelled with the call that came before.
    const Binding now = CurrentBinding();
    EXPECT_EQ(now.display, m_display) << after;
    EXPECT_EQ(now.draw, m_surface) << after;
    EXPECT_EQ(now.read, m_surface) << after;
    EXPECT_EQ(now.context, m_context) << after;
  }

 private:
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLSurface m_surface = EGL_NO_SURFACE;
  EGLContext m_context = EGL_NO_CONTEXT;
};

// An RGBA texture of the current context, filled with `pixels` (or left blank).
GLuint MakeTexture(const std::vector<uint8_t>* pixels) {
  return lvtest::MakeRgbaTexture(kWidth, kHeight, pixels != nullptr ? pixels->data() : nullptr,
                                 GL_NEAREST, GL_REPEAT);
}

// The texture's RGBA bytes, read on the current context.
std::vector<uint8_t> ReadTexture(GLuint texture) { return lvtest::ReadRgba(texture, kWidth, kHeight); }

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Byte values differ by 255 at most, so 256 marks a size mismatch that no tolerance in these
  // tests can accept.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

class RendererCallerContextTest : public lvtest::GLTest {
 protected:
  // The order matters: the caller's context has to be current before the textures are made, or
  // their names would belong to the environment's context. The final error check keeps a setup
  // error from being blamed on a renderer call.
  void SetUp() override {
    lvtest::GLTest::SetUp();
    ASSERT_TRUE(m_caller.Valid());
    ASSERT_TRUE(m_caller.MakeCurrent());
    m_pixels = Pattern(kWidth, kHeight);
    m_input = MakeTexture(&m_pixels);
    m_output = MakeTexture(nullptr);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  void TearDown() override {
    // A test may end with another context current, and deleting these names there could hit
    // unrelated textures. If SetUp stopped early the names are still 0, which glDeleteTextures
    // ignores.
    m_caller.MakeCurrent();
    const GLuint names[] = {m_input, m_output};
    glDeleteTextures(2, names);
    lvtest::GLTest::TearDown();
  }

  // Runs each call with the caller's context current and checks that it is current after.
  void ExpectEachGivesTheContextBack(
      const std::vector<std::pair<std::string, std::function<void()>>>& calls) {
    ASSERT_FALSE(calls.empty());
    for (const auto& [name, call] : calls) {
      // Binding the caller's context again before each entry keeps the checks independent: a call
      // that leaves another context behind fails under its own name and not under the next one.
      // The entries still run in list order on one renderer, so they may build on each other.
      ASSERT_TRUE(m_caller.MakeCurrent()) << name;
      call();
      m_caller.ExpectCurrent(name);
    }
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the context outlives the
  // textures made on it.
  CallerContext m_caller;
  std::vector<uint8_t> m_pixels;
  GLuint m_input = 0;
  GLuint m_output = 0;
};

TEST_F(RendererCallerContextTest, EveryPreviewCallGivesTheCallersContextBack) {
  lvtest::LogCapture quiet;
  const std::string out = ::testing::TempDir() + "caller_context_preview/";
  std::filesystem::create_directories(out);
  LVCore::HardwareBufferInfo in = LVCore::createAHardwareBuffer(kTextureType_RGBA, kWidth, kHeight);
  LVCore::HardwareBufferInfo dst =
      LVCore::createAHardwareBuffer(kTextureType_RGBA, kWidth, kHeight);
  ASSERT_NE(in.buffer, nullptr);
  ASSERT_NE(dst.buffer, nullptr);
  Image frame = Image::create_rgba(kWidth, kHeight, m_pixels.data());
  Image result;
  FaceFeatures faces;
  {
    PrismoraPreview preview;
    preview.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(true);
    const int input = static_cast<int>(m_input);
    const int output = static_cast<int>(m_output);
    ExpectEachGivesTheContextBack({
        {"Initialize", [&] { ASSERT_EQ(preview.Initialize(), 0); }},
        {"SetEffectParamsValue",
         [&] { preview.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.0f); }},
        {"image to image", [&] { EXPECT_EQ(preview.DrawTexture(&frame, &result, &faces), 0); }},
        {"image to texture",
         [&] { EXPECT_EQ(preview.DrawTexture(&frame, output, kTextureType_RGBA, &faces), 0); }},
        {"texture to texture",
         [&] {
           // The result is not checked here, so this entry tests only that the binding comes back.
           preview.DrawTexture(input, kTextureType_RGBA, output, kTextureType_RGBA, kWidth,
                               kHeight, 1, &faces, nullptr);
         }},
        {"hardware buffers",
         [&] {
           EXPECT_EQ(preview.DrawTexture(in.buffer, in.desc, kTextureType_RGBA, dst.buffer,
                                         dst.desc, kTextureType_RGBA, 1, &faces, nullptr),
                     0);
         }},
        {"SaveBinary", [&] { preview.SaveBinary(out); }},
        {"Release", [&] { preview.Release(); }},
        {"Initialize again", [&] { ASSERT_EQ(preview.Initialize(), 0); }},
    });
    // The renderer is destroyed at the end of this scope, and the check after it covers the
    // destructor. The last entry initialized the renderer again after Release, so the destructor
    // does not merely follow a Release.
    ASSERT_TRUE(m_caller.MakeCurrent());
  }
  m_caller.ExpectCurrent("destruction");
  AHardwareBuffer_release(in.buffer);
  AHardwareBuffer_release(dst.buffer);
}

TEST_F(RendererCallerContextTest, EveryCaptureCallGivesTheCallersContextBack) {
  lvtest::LogCapture quiet;
  LVCore::HardwareBufferInfo in = LVCore::createAHardwareBuffer(kTextureType_NV21, kWidth, kHeight);
  LVCore::HardwareBufferInfo dst =
      LVCore::createAHardwareBuffer(kTextureType_NV21, kWidth, kHeight);
  ASSERT_NE(in.buffer, nullptr);
  ASSERT_NE(dst.buffer, nullptr);
  Image frame = Image::create_rgba(kWidth, kHeight, m_pixels.data());
  // Serves as both input and output of the in-place entry, while the image-to-image entry reads
  // `frame` and writes `destination`.
  Image own(kWidth, kHeight, Image::kImageFormat_NV21, 1);
  Image destination(kWidth, kHeight, Image::kImageFormat_RGBA, 1);
  FaceFeatures faces;
  {
    PrismoraImage capture;
    capture.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(true);
    const int input = static_cast<int>(m_input);
    const int output = static_cast<int>(m_output);
    ExpectEachGivesTheContextBack({
        {"Initialize", [&] { ASSERT_EQ(capture.Initialize(), 0); }},
        {"SetEffectParamsValue",
         [&] { capture.SetEffectParamsValue(kParameterFlag_FaceRetouch, 0.0f); }},
        {"in place", [&] { EXPECT_EQ(capture.RunCaptureImage(&own, &faces, nullptr), 0); }},
        {"image to image",
         [&] { EXPECT_EQ(capture.RunCaptureImage(&frame, &destination, &faces, nullptr), 0); }},
        {"texture to texture",
         [&] {
           // As with the preview's texture form, the return value is left out of the test and only
           // the binding is checked.
           capture.RunCaptureImage(input, kTextureType_RGBA, output, kTextureType_RGBA, kWidth,
                                   kHeight, 1, &faces, nullptr);
         }},
        {"hardware buffers",
         [&] {
           EXPECT_EQ(capture.RunCaptureImage(in.buffer, in.desc, kTextureType_NV21, dst.buffer,
                                             dst.desc, kTextureType_NV21, 1, &faces, nullptr),
                     0);
         }},
        {"Release", [&] { capture.Release(); }},
        {"Initialize again", [&] { ASSERT_EQ(capture.Initialize(), 0); }},
    });
    // Sets the caller's binding up for the destructor, which runs at the closing brace with the
    // renderer initialized a second time.
    ASSERT_TRUE(m_caller.MakeCurrent());
  }
  m_caller.ExpectCurrent("destruction");
  AHardwareBuffer_release(in.buffer);
  AHardwareBuffer_release(dst.buffer);
}

TEST_F(RendererCallerContextTest, TheImageToTextureFormFillsTheCallersTextureOnEitherContext) {
  const std::vector<bool> inner = {true, false};
  ASSERT_FALSE(inner.empty());
  for (const bool useInner : inner) {
    SCOPED_TRACE(useInner ? "own context" : "caller's context");
    ASSERT_TRUE(m_caller.MakeCurrent());
    PrismoraPreview preview;
    preview.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(useInner);
    ASSERT_EQ(preview.Initialize(), 0);
    m_caller.ExpectCurrent("Initialize");
    for (const int orientation : {1, 6}) {
      SCOPED_TRACE(orientation);
      Image frame = Image::create_rgba(kWidth, kHeight, m_pixels.data(), orientation);
      // Clearing the texture before each draw keeps the previous orientation's result from passing
      // for this one. A draw that wrote nothing would leave alpha at 0 against 255, far beyond the
      // allowed difference of 2.
      const std::vector<uint8_t> blank(m_pixels.size(), 0);
      glBindTexture(GL_TEXTURE_2D, m_output);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                      blank.data());
      glBindTexture(GL_TEXTURE_2D, 0);
      FaceFeatures faces;
      ASSERT_EQ(preview.DrawTexture(&frame, static_cast<int>(m_output), kTextureType_RGBA, &faces),
                0);
      m_caller.ExpectCurrent("DrawTexture");
      // The output keeps the frame's own geometry, so a neutral renderer gives it back.
      EXPECT_LE(MaxDifference(ReadTexture(m_output), m_pixels), 2);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }
}

TEST_F(RendererCallerContextTest, TheImageToTextureFormRefusesNamesAndOrientationsItCannotUse) {
  // No byte of the pattern equals 77: red steps 75, 82, green steps 69, 78, blue stays at 101 or
  // above, and alpha is 255. Even one pixel of the frame copied into the output would therefore
  // show.
  const std::vector<uint8_t> marker(m_pixels.size(), 77);
  for (const bool useInner : {true, false}) {
    ASSERT_TRUE(m_caller.MakeCurrent());
    PrismoraPreview preview;
    preview.SetResourcesPath(kResources.c_str()).SetUseInnerEGLEnv(useInner);
    ASSERT_EQ(preview.Initialize(), 0);
    // Made after Initialize, which may make textures on this context itself.
    GLuint unbound = 0;  // generated, never bound: glIsTexture refuses it
    glGenTextures(1, &unbound);
    // Made after `unbound` is generated, because GL may hand a freed name out again. In the
    // reverse order both cases could end up testing the same name.
    const GLuint deleted = MakeTexture(nullptr);
    glDeleteTextures(1, &deleted);
    // Each case breaks one argument only: the bad names come with orientation 1, which the test
    // above draws with, and the bad orientations come with the valid output texture.
    struct Case {
      const char* what;
      int texture;
      int orientation;
    };
    const int output = static_cast<int>(m_output);
    const Case cases[] = {
        {"name 0", 0, 1},
        {"negative name", -4, 1},
        {"unbound name", static_cast<int>(unbound), 1},
        {"deleted name", static_cast<int>(deleted), 1},
        {"name never made", 40000, 1},
        {"orientation 0", output, 0},
        {"orientation 9", output, 9},
    };
    ASSERT_GT(std::size(cases), 0u);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (useInner ? ", own context" : ", caller's context"));
      // Refilled for every case, so a case that did write to the texture cannot make the following
      // ones fail too.
      glBindTexture(GL_TEXTURE_2D, m_output);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                      marker.data());
      glBindTexture(GL_TEXTURE_2D, 0);
      // The error flag must be clear before the call, so that an error found afterwards comes from
      // the refusal itself.
      ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      Image frame = Image::create_rgba(kWidth, kHeight, m_pixels.data(), c.orientation);
      FaceFeatures faces;
      lvtest::LogCapture log;
      EXPECT_EQ(preview.DrawTexture(&frame, c.texture, kTextureType_RGBA, &faces), -3003);
      m_caller.ExpectCurrent(c.what);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      // Compared exactly, without a tolerance, because a refused call must not touch the texture
      // at all.
      EXPECT_EQ(ReadTexture(m_output), marker);
    }
    glDeleteTextures(1, &unbound);
  }
}

}  // namespace
}  // namespace Lucernova
