#pragma once
// An ES 3 context on a 16 x 16 pbuffer of the default display, for the suites of the
// platform binary that open and close their own display around them (the EGL stand-in's
// per-display counts are under test in the same binary, so no context may outlive a suite).

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace lvtest {

struct PbufferContext {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;

  bool MakeCurrent() const {
    return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
  }
  void Release() const { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
};

// Initialises the default display and creates the pbuffer and the context, not made current.
// `context` stays EGL_NO_CONTEXT when a step fails.
inline PbufferContext OpenPbufferContext() {
  PbufferContext c;
  c.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (eglInitialize(c.display, nullptr, nullptr) != EGL_TRUE) return c;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_ES3_BIT_KHR,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglChooseConfig(c.display, configAttribs, &config, 1, &count) != EGL_TRUE || count != 1) {
    return c;
  }
  const EGLint surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  c.surface = eglCreatePbufferSurface(c.display, config, surfaceAttribs);
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  c.context = eglCreateContext(c.display, config, EGL_NO_CONTEXT, contextAttribs);
  return c;
}

// Releases, destroys and terminates what OpenPbufferContext made, and empties `c`.
inline void ClosePbufferContext(PbufferContext& c) {
  c.Release();
  if (c.context != EGL_NO_CONTEXT) eglDestroyContext(c.display, c.context);
  if (c.surface != EGL_NO_SURFACE) eglDestroySurface(c.display, c.surface);
  eglTerminate(c.display);
  c = PbufferContext();
}

}  // namespace lvtest
