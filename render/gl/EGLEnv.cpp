#include "Lucernova/EGLEnv.h"

#include <EGL/eglext.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "config/log/Log.h"

#ifndef EGL_CONTEXT_PRIORITY_LEVEL_IMG
#define EGL_CONTEXT_PRIORITY_LEVEL_IMG 0x3100
#endif
#ifndef EGL_CONTEXT_PRIORITY_HIGH_IMG
#define EGL_CONTEXT_PRIORITY_HIGH_IMG 0x3101
#endif

namespace Lucernova {

// What was current on a thread when this environment was bound there, given back when it is
// released on that thread.
struct EGLBinding {
  EGLDisplay display;
  EGLSurface draw;
  EGLSurface read;
  EGLContext context;
};

struct EGLEnvState {
  EGLDisplay display;
  EGLSurface surface;
  EGLContext context;
  int32_t width;
  int32_t height;
  bool savedHeld;
  std::thread::id savedThread;
  EGLBinding saved;
};

namespace {

constexpr int kConfigQueryTries = 5;
constexpr std::chrono::milliseconds kConfigQueryWait(10);

// clang-format off
const EGLint kConfigAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                 EGL_BLUE_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_RED_SIZE, 8,
                                 EGL_ALPHA_SIZE, 8, EGL_NONE};
// clang-format on

bool HasExtension(const char* extensions, const char* name) {
  if (extensions == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* p = std::strstr(extensions, name); p != nullptr;
       p = std::strstr(p + length, name)) {
    const bool startsWord = p == extensions || p[-1] == ' ';
    const bool endsWord = p[length] == '\0' || p[length] == ' ';
    if (startsWord && endsWord) return true;
  }
  return false;
}

// What an opening made so far; whatever is still held when it goes out of scope is given
// back, so a failed opening leaves no surface, context or display reference behind.
struct PartialOpening {
  EGLDisplay display = EGL_NO_DISPLAY;
  bool initialised = false;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;

  ~PartialOpening() {
    if (display == EGL_NO_DISPLAY) return;
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (initialised) eglTerminate(display);
  }
  void Release() { display = EGL_NO_DISPLAY; }
};

EGLBinding CurrentBinding() {
  return {eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
          eglGetCurrentContext()};
}

// Keeps the calling thread's binding, unless one is already kept for this thread (an inner
// bind of the same environment) or this environment's own context is the current one.
void SaveBinding(EGLEnvState& state) {
  const std::thread::id self = std::this_thread::get_id();
  if (state.savedHeld && state.savedThread == self) return;
  const EGLBinding current = CurrentBinding();
  state.savedHeld = current.context != state.context;
  state.savedThread = self;
  state.saved = current;
}

// Gives the calling thread back the binding kept for it, or releases this environment's
// binding when none was kept (or the kept context can no longer be made current).
bool RestoreBinding(EGLEnvState& state, const char* function, int line) {
  const bool held = state.savedHeld && state.savedThread == std::this_thread::get_id() &&
                    state.saved.context != EGL_NO_CONTEXT && state.saved.context != state.context;
  const EGLBinding saved = state.saved;
  state.savedHeld = false;
  state.saved = EGLBinding{EGL_NO_DISPLAY, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT};
  if (held) {
    if (eglMakeCurrent(saved.display, saved.draw, saved.read, saved.context) == EGL_TRUE) {
      return true;
    }
    LV_LOGE(LV_TAG_SDK, "[%s:%d] eglMakeCurrent failed %0x", function, line, eglGetError());
  }
  if (eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) != EGL_TRUE) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] eglMakeCurrent failed %0x", function, line, eglGetError());
    return false;
  }
  return true;
}

}  // namespace

EGLEnv::EGLEnv() : m_pState(new (std::nothrow) EGLEnvState()) {}

EGLEnv::~EGLEnv() {
  EndRender();
  delete m_pState;
  m_pState = nullptr;
}

bool EGLEnv::BeginRender(int width, int height, int priority, EGLEnv* shared) {
  if (m_pState == nullptr) return false;

  // Given back by the release that follows the opening.
  const EGLBinding callers = CurrentBinding();
  PartialOpening opening;
  opening.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (opening.display == EGL_NO_DISPLAY) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] eglGetDisplay failed %0x", __FUNCTION__, __LINE__, eglGetError());
    return false;
  }
  EGLint major = 0;
  EGLint minor = 0;
  opening.initialised = eglInitialize(opening.display, &major, &minor) == EGL_TRUE;
  if (!opening.initialised) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] eglInitialize failed %0x", __FUNCTION__, __LINE__, eglGetError());
  }

  // A display that is still coming up may report no configuration for a short while.
  bool haveConfigs = false;
  for (int left = kConfigQueryTries - 1; left >= 0; --left) {
    EGLint count = 0;
    if (eglGetConfigs(opening.display, nullptr, 0, &count) == EGL_TRUE && count >= 1) {
      haveConfigs = true;
      break;
    }
    std::this_thread::sleep_for(kConfigQueryWait);
    LV_LOGE(LV_TAG_SDK, "[%s:%d]tryCnt:%d", __FUNCTION__, __LINE__, left);
  }
  if (!haveConfigs) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] eglGetConfigs failed %0x", __FUNCTION__, __LINE__, eglGetError());
    return false;
  }

  EGLConfig config = nullptr;
  EGLint chosen = 0;
  if (eglChooseConfig(opening.display, kConfigAttribs, &config, 1, &chosen) != EGL_TRUE) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] eglChooseConfig failed %0x", __FUNCTION__, __LINE__,
            eglGetError());
    return false;
  }

  const EGLint surfaceAttribs[] = {EGL_WIDTH,           width,    EGL_HEIGHT, height,
                                   EGL_LARGEST_PBUFFER, EGL_TRUE, EGL_NONE};
  opening.surface = eglCreatePbufferSurface(opening.display, config, surfaceAttribs);
  if (opening.surface == EGL_NO_SURFACE) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] egl_no_surface = %0x", __FUNCTION__, __LINE__, eglGetError());
    return false;
  }

  EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE, EGL_NONE, EGL_NONE};
  if (HasExtension(eglQueryString(opening.display, EGL_EXTENSIONS), "EGL_IMG_context_priority")) {
    const EGLint withPriority[] = {EGL_CONTEXT_PRIORITY_LEVEL_IMG, priority,
                                   EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    std::memcpy(contextAttribs, withPriority, sizeof(withPriority));
  } else {
    LV_LOGW(LV_TAG_SDK, "[%s:%d] EGL_IMG_context_priority not supported", __FUNCTION__, __LINE__);
  }

  const EGLContext shareContext =
      shared != nullptr && shared->m_pState != nullptr ? shared->m_pState->context : EGL_NO_CONTEXT;
  opening.context = eglCreateContext(opening.display, config, shareContext, contextAttribs);
  if (opening.context == EGL_NO_CONTEXT) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] egl_no_context = %0x", __FUNCTION__, __LINE__, eglGetError());
    return false;
  }

  if (eglMakeCurrent(opening.display, opening.surface, opening.surface, opening.context) !=
      EGL_TRUE) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] Unable to eglMakeCurrent %0x", __FUNCTION__, __LINE__,
            eglGetError());
    return false;
  }

  EGLint surfaceWidth = 0;
  EGLint surfaceHeight = 0;
  eglQuerySurface(opening.display, opening.surface, EGL_WIDTH, &surfaceWidth);
  eglQuerySurface(opening.display, opening.surface, EGL_HEIGHT, &surfaceHeight);
  m_pState->display = opening.display;
  m_pState->surface = opening.surface;
  m_pState->context = opening.context;
  m_pState->width = surfaceWidth;
  m_pState->height = surfaceHeight;
  m_pState->savedHeld = callers.context != EGL_NO_CONTEXT;
  m_pState->savedThread = std::this_thread::get_id();
  m_pState->saved = callers;
  opening.Release();
  return true;
}

bool EGLEnv::BeginRender(int width, int height, void* sharedContext) {
  EGLEnv partner;
  if (partner.m_pState == nullptr) return false;
  // Holds only the caller's context: without a display, its destruction releases nothing.
  partner.m_pState->context = static_cast<EGLContext>(sharedContext);
  return BeginRender(width, height, EGL_CONTEXT_PRIORITY_HIGH_IMG, &partner);
}

void EGLEnv::EndRender() {
  if (m_pState == nullptr) return;
  if (m_pState->display != EGL_NO_DISPLAY) {
    // Only this environment's own binding is released, and the thread gets back what was
    // current before it was bound: a context of another environment or of the caller that is
    // current on this thread stays current.
    if (m_pState->context != EGL_NO_CONTEXT && eglGetCurrentContext() == m_pState->context) {
      RestoreBinding(*m_pState, __FUNCTION__, __LINE__);
    }
    m_pState->savedHeld = false;
    if (m_pState->context != EGL_NO_CONTEXT)
      eglDestroyContext(m_pState->display, m_pState->context);
    if (m_pState->surface != EGL_NO_SURFACE)
      eglDestroySurface(m_pState->display, m_pState->surface);
    // The display's initialisations are counted, so this ends it only when no other
    // environment still holds it.
    eglTerminate(m_pState->display);
  }
  m_pState->display = EGL_NO_DISPLAY;
  m_pState->surface = EGL_NO_SURFACE;
  m_pState->context = EGL_NO_CONTEXT;
}

EGLDisplay EGLEnv::GetDisplay() {
  if (m_pState == nullptr) return EGL_NO_DISPLAY;
  return m_pState->display;
}

bool EGLEnv::EglMakeCurrent_Push() {
  if (m_pState == nullptr || m_pState->context == EGL_NO_CONTEXT ||
      m_pState->display == EGL_NO_DISPLAY || m_pState->surface == EGL_NO_SURFACE) {
    return false;
  }
  const bool hadSaved = m_pState->savedHeld;
  SaveBinding(*m_pState);
  if (eglMakeCurrent(m_pState->display, m_pState->surface, m_pState->surface, m_pState->context) !=
      EGL_TRUE) {
    LV_LOGE(LV_TAG_SDK, "[%s:%d] eglMakeCurrent failed %0x", __FUNCTION__, __LINE__, eglGetError());
    // A failed bind changed nothing on the thread, so nothing is to be given back for it.
    if (!hadSaved) m_pState->savedHeld = false;
    return false;
  }
  return true;
}

bool EGLEnv::EglMakeCurrent_Pop() {
  if (m_pState == nullptr || m_pState->context == EGL_NO_CONTEXT) return false;
  return RestoreBinding(*m_pState, __FUNCTION__, __LINE__);
}

EGLContext EGLEnv::GetCurrentContext() {
  if (m_pState == nullptr) return EGL_NO_CONTEXT;
  return eglGetCurrentContext();
}

}  // namespace Lucernova
