#pragma once
// Test seams of the EGL stand-in: injected failures, and a view of what the stand-in counts.

#include <EGL/egl.h>

#include <chrono>
#include <vector>

namespace lv_platform {

// EGL calls a test can make fail.
enum class EGLFault {
  GetConfigs,            // reports EGL_TRUE with no configuration
  ChooseConfig,          // returns EGL_FALSE, EGL_BAD_ATTRIBUTE
  CreatePbufferSurface,  // returns EGL_NO_SURFACE, EGL_BAD_ALLOC
  CreateContext,         // returns EGL_NO_CONTEXT, EGL_BAD_ALLOC
  MakeCurrent,           // only calls that bind a context; EGL_FALSE, EGL_BAD_ACCESS
};

// The next `count` calls of that kind fail as described (0 cancels).
void FailNextEGLCalls(EGLFault fault, int count);

// Times of the eglGetConfigs calls since the last reset.
std::vector<std::chrono::steady_clock::time_point> EGLGetConfigsCallTimes();

// Successful eglInitialize calls on `display` not yet matched by an eglTerminate.
int EGLDisplayInitCount(EGLDisplay display);
// How often the driver's own eglTerminate ran since the last reset.
int EGLDriverTerminateCount();
// Pbuffer surfaces and contexts made through the stand-in and not yet destroyed (a driver
// termination of their display destroys them too).
int LiveEGLSurfaces();
int LiveEGLContexts();

// Cancels injected failures and clears the call times and the termination count; the
// per-display counts and live objects are left alone.
void ResetEGLSeams();

}  // namespace lv_platform
