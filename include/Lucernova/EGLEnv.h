#pragma once

#include <EGL/egl.h>

#include "Lucernova/Export.h"

namespace Lucernova {

struct EGLEnvState;

// The library's own OpenGL ES context: one display, a small pbuffer surface and a context.
// BeginRender opens it and leaves it current; EglMakeCurrent_Push / EglMakeCurrent_Pop bind
// and release it around each use on the calling thread (the class keeps no stack: callers
// count their own nesting); EndRender, or the destructor, closes it.
// Binding it (BeginRender, or a Push while it is not bound on the thread) keeps the display,
// surfaces and context that were current on the thread; the Pop that releases it, or EndRender
// while it is current, makes them current again, so a caller's own context survives each use.
class LUCERNOVA_EXPORT EGLEnv {
 public:
  EGLEnv();
  ~EGLEnv();
  EGLEnv(const EGLEnv&) = delete;
  EGLEnv& operator=(const EGLEnv&) = delete;

  // Opens the environment on the default display with a width x height pbuffer and a
  // context of the given EGL_CONTEXT_PRIORITY_LEVEL_IMG (used when the driver offers it),
  // sharing objects with `shared`'s context when given. False on any failure, with nothing
  // kept.
  bool BeginRender(int width, int height, int priority, EGLEnv* shared);
  // The same, sharing objects with a context the caller already has (high priority).
  bool BeginRender(int width, int height, void* sharedContext);
  // Releases and destroys the context and surface and gives back the display. Safe to call
  // on a closed environment; BeginRender may open it again.
  void EndRender();

  // The open environment's display, or EGL_NO_DISPLAY.
  EGLDisplay GetDisplay();
  bool EglMakeCurrent_Push();
  bool EglMakeCurrent_Pop();
  // The context current on the calling thread, whatever this environment holds.
  EGLContext GetCurrentContext();

 private:
  EGLEnvState* m_pState;
};

}  // namespace Lucernova
