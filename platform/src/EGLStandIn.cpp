// The EGL display stand-in. This machine has no Android display: the default display of the
// driver cannot be initialised without a window system, so EGL_DEFAULT_DISPLAY is answered
// with Mesa's surfaceless platform display. As on Android, eglInitialize and eglTerminate
// are counted per display: the driver's terminate runs only when the last initialise of a
// display is given back, so closing one environment never ends another's display. Counting
// and the driver's call are one step: an initialise never counts on a display whose last
// terminate is still under way. Also as on Android, the driver stays loaded for the life
// of the process: what the driver's initialise loads is never unmapped by its terminate.
//
// Every other EGL function goes straight to the driver.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "GLDriver.h"
#include "LiveContexts.h"
#include "lv_platform/EGLTest.h"

namespace {

// The driver's function of the same name as the one this macro is used in.
#define LV_DRIVER_EGL(fn) \
  static const auto real_##fn = reinterpret_cast<decltype(&::fn)>(lv_platform::DriverEGLProc(#fn))

constexpr std::size_t kFaultKinds = 5;

struct StandInState {
  // Held across the count and the driver's call of eglInitialize and eglTerminate; taken
  // before `mutex`, never while holding it.
  std::mutex lifecycle;
  std::mutex mutex;
  bool defaultResolved = false;
  EGLDisplay defaultDisplay = EGL_NO_DISPLAY;
  std::map<EGLDisplay, int> initCounts;
  std::map<EGLSurface, EGLDisplay> surfaces;
  struct ContextEntry {
    EGLDisplay display;
    uint64_t serial;
  };
  std::map<EGLContext, ContextEntry> contexts;
  uint64_t lastContextSerial = 0;
  std::array<int, kFaultKinds> faults{};
  std::vector<std::chrono::steady_clock::time_point> getConfigsTimes;
  int driverTerminates = 0;
};

// Never destroyed: EGL calls can still arrive from static destructors at exit.
StandInState& State() {
  static StandInState* state = new StandInState();
  return *state;
}

// The error an injected failure reports through eglGetError on this thread.
thread_local EGLint t_injectedError = EGL_SUCCESS;

bool TakeFault(lv_platform::EGLFault fault) {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  int& left = s.faults[static_cast<std::size_t>(fault)];
  if (left <= 0) return false;
  --left;
  return true;
}

// The paths of the shared objects mapped in the process.
std::set<std::string> LoadedObjects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        }
        return 0;
      },
      &names);
  return names;
}

// Marks every object mapped since `before` as never to be unloaded. Mesa unloads its driver
// at the last terminate of a display, and what the driver keeps in its own globals would
// then be left behind without an owner.
void KeepLoadedSince(const std::set<std::string>& before) {
  for (const std::string& name : LoadedObjects()) {
    if (before.count(name) == 0) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

EGLDisplay ResolveDefaultDisplay() {
  LV_DRIVER_EGL(eglGetDisplay);
  LV_DRIVER_EGL(eglInitialize);
  LV_DRIVER_EGL(eglGetError);
  LV_DRIVER_EGL(eglGetProcAddress);
  const std::set<std::string> before = LoadedObjects();
  EGLDisplay display =
      real_eglGetDisplay ? real_eglGetDisplay(EGL_DEFAULT_DISPLAY) : EGL_NO_DISPLAY;
  if (display != EGL_NO_DISPLAY && real_eglInitialize(display, nullptr, nullptr) == EGL_TRUE) {
    KeepLoadedSince(before);
    return display;
  }
  if (real_eglGetError) real_eglGetError();
  auto getPlatformDisplay = real_eglGetProcAddress
                                ? reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
                                      real_eglGetProcAddress("eglGetPlatformDisplayEXT"))
                                : nullptr;
  if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

void ForgetDisplayObjects(StandInState& s, EGLDisplay display) {
  for (auto it = s.surfaces.begin(); it != s.surfaces.end();) {
    it = it->second == display ? s.surfaces.erase(it) : std::next(it);
  }
  for (auto it = s.contexts.begin(); it != s.contexts.end();) {
    it = it->second.display == display ? s.contexts.erase(it) : std::next(it);
  }
}

}  // namespace

EGLDisplay eglGetDisplay(EGLNativeDisplayType displayId) {
  t_injectedError = EGL_SUCCESS;
  if (displayId != EGL_DEFAULT_DISPLAY) {
    LV_DRIVER_EGL(eglGetDisplay);
    return real_eglGetDisplay ? real_eglGetDisplay(displayId) : EGL_NO_DISPLAY;
  }
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.defaultResolved) {
    s.defaultDisplay = ResolveDefaultDisplay();
    s.defaultResolved = true;
  }
  return s.defaultDisplay;
}

EGLBoolean eglInitialize(EGLDisplay display, EGLint* major, EGLint* minor) {
  LV_DRIVER_EGL(eglInitialize);
  t_injectedError = EGL_SUCCESS;
  StandInState& s = State();
  std::lock_guard<std::mutex> lifecycle(s.lifecycle);
  const std::set<std::string> before = LoadedObjects();
  EGLBoolean ok = real_eglInitialize(display, major, minor);
  if (ok == EGL_TRUE) {
    KeepLoadedSince(before);
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.initCounts[display];
  }
  return ok;
}

EGLBoolean eglTerminate(EGLDisplay display) {
  LV_DRIVER_EGL(eglTerminate);
  t_injectedError = EGL_SUCCESS;
  StandInState& s = State();
  std::lock_guard<std::mutex> lifecycle(s.lifecycle);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.initCounts.find(display);
    if (it != s.initCounts.end() && it->second > 1) {
      --it->second;
      return EGL_TRUE;
    }
    if (it != s.initCounts.end()) s.initCounts.erase(it);
    ++s.driverTerminates;
    ForgetDisplayObjects(s, display);
  }
  return real_eglTerminate(display);
}

EGLBoolean eglGetConfigs(EGLDisplay display, EGLConfig* configs, EGLint configSize,
                         EGLint* numConfig) {
  LV_DRIVER_EGL(eglGetConfigs);
  t_injectedError = EGL_SUCCESS;
  {
    StandInState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.getConfigsTimes.push_back(std::chrono::steady_clock::now());
  }
  if (TakeFault(lv_platform::EGLFault::GetConfigs)) {
    if (numConfig != nullptr) *numConfig = 0;
    return EGL_TRUE;
  }
  return real_eglGetConfigs(display, configs, configSize, numConfig);
}

EGLBoolean eglChooseConfig(EGLDisplay display, const EGLint* attribList, EGLConfig* configs,
                           EGLint configSize, EGLint* numConfig) {
  LV_DRIVER_EGL(eglChooseConfig);
  t_injectedError = EGL_SUCCESS;
  if (TakeFault(lv_platform::EGLFault::ChooseConfig)) {
    if (numConfig != nullptr) *numConfig = 0;
    t_injectedError = EGL_BAD_ATTRIBUTE;
    return EGL_FALSE;
  }
  return real_eglChooseConfig(display, attribList, configs, configSize, numConfig);
}

EGLSurface eglCreatePbufferSurface(EGLDisplay display, EGLConfig config, const EGLint* attribList) {
  LV_DRIVER_EGL(eglCreatePbufferSurface);
  t_injectedError = EGL_SUCCESS;
  if (TakeFault(lv_platform::EGLFault::CreatePbufferSurface)) {
    t_injectedError = EGL_BAD_ALLOC;
    return EGL_NO_SURFACE;
  }
  EGLSurface surface = real_eglCreatePbufferSurface(display, config, attribList);
  if (surface != EGL_NO_SURFACE) {
    StandInState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.surfaces[surface] = display;
  }
  return surface;
}

EGLBoolean eglDestroySurface(EGLDisplay display, EGLSurface surface) {
  LV_DRIVER_EGL(eglDestroySurface);
  t_injectedError = EGL_SUCCESS;
  EGLBoolean ok = real_eglDestroySurface(display, surface);
  if (ok == EGL_TRUE) {
    StandInState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.surfaces.erase(surface);
  }
  return ok;
}

EGLContext eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext shareContext,
                            const EGLint* attribList) {
  LV_DRIVER_EGL(eglCreateContext);
  t_injectedError = EGL_SUCCESS;
  if (TakeFault(lv_platform::EGLFault::CreateContext)) {
    t_injectedError = EGL_BAD_ALLOC;
    return EGL_NO_CONTEXT;
  }
  EGLContext context = real_eglCreateContext(display, config, shareContext, attribList);
  if (context != EGL_NO_CONTEXT) {
    StandInState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.contexts[context] = {display, ++s.lastContextSerial};
  }
  return context;
}

EGLBoolean eglDestroyContext(EGLDisplay display, EGLContext context) {
  LV_DRIVER_EGL(eglDestroyContext);
  t_injectedError = EGL_SUCCESS;
  EGLBoolean ok = real_eglDestroyContext(display, context);
  if (ok == EGL_TRUE) {
    StandInState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.contexts.erase(context);
  }
  return ok;
}

EGLBoolean eglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read,
                          EGLContext context) {
  LV_DRIVER_EGL(eglMakeCurrent);
  t_injectedError = EGL_SUCCESS;
  if (context != EGL_NO_CONTEXT && TakeFault(lv_platform::EGLFault::MakeCurrent)) {
    t_injectedError = EGL_BAD_ACCESS;
    return EGL_FALSE;
  }
  return real_eglMakeCurrent(display, draw, read, context);
}

EGLint eglGetError(void) {
  LV_DRIVER_EGL(eglGetError);
  EGLint driverError = real_eglGetError();
  if (t_injectedError != EGL_SUCCESS) {
    EGLint injected = t_injectedError;
    t_injectedError = EGL_SUCCESS;
    return injected;
  }
  return driverError;
}

namespace lv_platform {

void FailNextEGLCalls(EGLFault fault, int count) {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults[static_cast<std::size_t>(fault)] = count > 0 ? count : 0;
}

std::vector<std::chrono::steady_clock::time_point> EGLGetConfigsCallTimes() {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.getConfigsTimes;
}

int EGLDisplayInitCount(EGLDisplay display) {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.initCounts.find(display);
  return it == s.initCounts.end() ? 0 : it->second;
}

int EGLDriverTerminateCount() {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.driverTerminates;
}

int LiveEGLSurfaces() {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int>(s.surfaces.size());
}

uint64_t LiveContextSerial(EGLContext context) {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.contexts.find(context);
  return it == s.contexts.end() ? 0 : it->second.serial;
}

int LiveEGLContexts() {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int>(s.contexts.size());
}

void ResetEGLSeams() {
  StandInState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.faults.fill(0);
  s.getConfigsTimes.clear();
  s.driverTerminates = 0;
}

}  // namespace lv_platform
