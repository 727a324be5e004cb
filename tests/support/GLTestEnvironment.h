#pragma once
// The shared GL test fixture: one OpenGL ES 3 context per test binary.
//
// Including this header in any test file of a binary registers, once for the whole binary,
// a GoogleTest environment that opens the default EGL display (Mesa's surfaceless display on
// this machine, through the platform stand-in), creates a 32 x 32 pbuffer and an ES 3
// context, and makes them current on the main thread before the first test runs. It is torn
// down after the last test.
//
//   class MyGLTest : public lvtest::GLTest {};          // the context is current in each test
//   TEST_F(MyGLTest, Draws) { ... }
//
//   lvtest::GLTestEnvironment::Get().MakeCurrent();     // re-bind after code that released it
//   { lvtest::ScopedNoCurrentContext none; ... }        // run code with no context current
//   { lvtest::ScopedGpuIdentity gpu("Qualcomm", "Adreno (TM) 740"); ... }
//                                                       // glGetString reports another GPU
//   { lvtest::ScopedGLString v(GL_VERSION, "OpenGL ES 3"); ... }   // one string only
//
// lvtest::GLTest re-binds the shared context and clears pending GL errors before each test,
// and clears every glGetString override after it. Log capture: tests/support/LogCapture.h.
// The binary must link lv_platform (which brings EGL and GLES).

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>

#include "lv_platform/GLIdentity.h"

namespace lvtest {

class GLTestEnvironment : public ::testing::Environment {
 public:
  // The one environment of this binary.
  static GLTestEnvironment& Get() {
    static GLTestEnvironment* const environment = [] {
      auto* env = new GLTestEnvironment();
      ::testing::AddGlobalTestEnvironment(env);  // gtest owns and deletes it
      return env;
    }();
    return *environment;
  }

  void SetUp() override {
    m_display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_NE(m_display, EGL_NO_DISPLAY) << "no EGL display";
    ASSERT_EQ(eglInitialize(m_display, nullptr, nullptr), EGL_TRUE)
        << "eglInitialize: 0x" << std::hex << eglGetError();
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES3_BIT_KHR,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_NONE};
    EGLint count = 0;
    ASSERT_EQ(eglChooseConfig(m_display, configAttribs, &m_config, 1, &count), EGL_TRUE);
    ASSERT_EQ(count, 1) << "no RGBA8 pbuffer configuration";
    const EGLint surfaceAttribs[] = {EGL_WIDTH, 32, EGL_HEIGHT, 32, EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, m_config, surfaceAttribs);
    ASSERT_NE(m_surface, EGL_NO_SURFACE);
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, contextAttribs);
    ASSERT_NE(m_context, EGL_NO_CONTEXT);
    ASSERT_TRUE(MakeCurrent());
  }

  void TearDown() override {
    if (m_display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    eglTerminate(m_display);
    m_display = EGL_NO_DISPLAY;
    m_surface = EGL_NO_SURFACE;
    m_context = EGL_NO_CONTEXT;
  }

  // Makes the shared context current on the calling thread.
  bool MakeCurrent() const {
    return m_context != EGL_NO_CONTEXT &&
           eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE;
  }
  // Leaves the calling thread with no current context.
  void ReleaseCurrent() const {
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

  EGLDisplay Display() const { return m_display; }
  EGLSurface Surface() const { return m_surface; }
  EGLContext Context() const { return m_context; }
  EGLConfig Config() const { return m_config; }

 private:
  GLTestEnvironment() = default;

  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLConfig m_config = nullptr;
  EGLSurface m_surface = EGL_NO_SURFACE;
  EGLContext m_context = EGL_NO_CONTEXT;
};

// Registers the environment before main runs, in every binary that includes this header.
inline GLTestEnvironment& g_glTestEnvironment = GLTestEnvironment::Get();

// Base of GL tests: the shared context is current and no GL error is pending when a test
// starts; glGetString overrides are cleared when it ends.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GLTestEnvironment::Get().MakeCurrent()) << "the shared GL context is missing";
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    lv_platform::ClearGLStringOverrides();
    GLTestEnvironment::Get().MakeCurrent();
  }
};

// Releases the current context for its lifetime, then makes the shared context current again.
class ScopedNoCurrentContext {
 public:
  ScopedNoCurrentContext() { GLTestEnvironment::Get().ReleaseCurrent(); }
  ~ScopedNoCurrentContext() { GLTestEnvironment::Get().MakeCurrent(); }
  ScopedNoCurrentContext(const ScopedNoCurrentContext&) = delete;
  ScopedNoCurrentContext& operator=(const ScopedNoCurrentContext&) = delete;
};

// glGetString(GL_VENDOR), and when given GL_RENDERER and GL_VERSION, report the given
// strings for its lifetime (a null string: that string is unavailable). Strings not given
// are left to the driver.
class ScopedGpuIdentity {
 public:
  explicit ScopedGpuIdentity(const char* vendor) {
    lv_platform::SetGLStringOverride(GL_VENDOR, vendor);
  }
  ScopedGpuIdentity(const char* vendor, const char* renderer) : ScopedGpuIdentity(vendor) {
    lv_platform::SetGLStringOverride(GL_RENDERER, renderer);
  }
  ScopedGpuIdentity(const char* vendor, const char* renderer, const char* version)
      : ScopedGpuIdentity(vendor, renderer) {
    lv_platform::SetGLStringOverride(GL_VERSION, version);
  }
  ~ScopedGpuIdentity() {
    lv_platform::ClearGLStringOverride(GL_VENDOR);
    lv_platform::ClearGLStringOverride(GL_RENDERER);
    lv_platform::ClearGLStringOverride(GL_VERSION);
  }
  ScopedGpuIdentity(const ScopedGpuIdentity&) = delete;
  ScopedGpuIdentity& operator=(const ScopedGpuIdentity&) = delete;
};

// glGetString(name) reports `value` (null: unavailable) for its lifetime.
class ScopedGLString {
 public:
  ScopedGLString(GLenum name, const char* value) : m_name(name) {
    lv_platform::SetGLStringOverride(name, value);
  }
  ~ScopedGLString() { lv_platform::ClearGLStringOverride(m_name); }
  ScopedGLString(const ScopedGLString&) = delete;
  ScopedGLString& operator=(const ScopedGLString&) = delete;

 private:
  GLenum m_name;
};

}  // namespace lvtest
