/*
 * Answers library lookups the way dlopen, dlsym and dlclose do, but serves two library names from
 * tables compiled into the program. OpenLibrary turns those names into the address of a tag, and
 * LibrarySymbol and CloseLibrary compare the handle with the tags before they pass it on to the
 * real loader. A tag handle must therefore never reach dlsym or dlclose directly, since the loader
 * did not issue it.
 */
#include "lv_platform/LibraryLoader.h"

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <android/hardware_buffer.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "GLDriver.h"

namespace {

// Socket hand-over of buffers between processes has no counterpart here; the functions exist
// so that a caller sees the whole interface of the platform's library.
int SendHandleToUnixSocket(const AHardwareBuffer*, int) { return -ENOSYS; }
int RecvHandleFromUnixSocket(int, AHardwareBuffer** outBuffer) {
  // Clearing the output first means a caller that ignores the error code sees null and not a stale
  // pointer.
  if (outBuffer != nullptr) *outBuffer = nullptr;
  return -ENOSYS;
}

struct Entry {
  const char* name;
  void* address;
};

const Entry kNativeWindow[] = {
    {"AHardwareBuffer_allocate", reinterpret_cast<void*>(&AHardwareBuffer_allocate)},
    {"AHardwareBuffer_acquire", reinterpret_cast<void*>(&AHardwareBuffer_acquire)},
    {"AHardwareBuffer_release", reinterpret_cast<void*>(&AHardwareBuffer_release)},
    {"AHardwareBuffer_describe", reinterpret_cast<void*>(&AHardwareBuffer_describe)},
    {"AHardwareBuffer_lock", reinterpret_cast<void*>(&AHardwareBuffer_lock)},
    {"AHardwareBuffer_lockPlanes", reinterpret_cast<void*>(&AHardwareBuffer_lockPlanes)},
    {"AHardwareBuffer_unlock", reinterpret_cast<void*>(&AHardwareBuffer_unlock)},
    {"AHardwareBuffer_sendHandleToUnixSocket", reinterpret_cast<void*>(&SendHandleToUnixSocket)},
    {"AHardwareBuffer_recvHandleFromUnixSocket",
     reinterpret_cast<void*>(&RecvHandleFromUnixSocket)},
};

const Entry kEglAndroid[] = {
    {"eglGetNativeClientBufferANDROID",
     reinterpret_cast<void*>(&eglGetNativeClientBufferANDROID)},
};

// The handles of the two stand-in libraries are the addresses of these tags.
char g_nativeWindowTag;
char g_eglTag;

void* Find(const Entry* table, size_t count, const char* symbol) {
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(table[i].name, symbol) == 0) return table[i].address;
  }
  return nullptr;
}

}  // namespace

namespace lv_platform {

void* OpenLibrary(const char* name, int flags) {
  // Only the bare name matches; a name with a directory in front goes to dlopen, as does a null
  // name. The flags play no part for the two tags.
  if (name != nullptr && std::strcmp(name, "libnativewindow.so") == 0) return &g_nativeWindowTag;
  if (name != nullptr && std::strcmp(name, "libEGL.so") == 0) return &g_eglTag;
  return dlopen(name, flags);
}

void* LibrarySymbol(void* handle, const char* symbol) {
  if (symbol == nullptr) return nullptr;
  if (handle == &g_nativeWindowTag) {
    return Find(kNativeWindow, sizeof(kNativeWindow) / sizeof(kNativeWindow[0]), symbol);
  }
  if (handle == &g_eglTag) {
    void* own = Find(kEglAndroid, sizeof(kEglAndroid) / sizeof(kEglAndroid[0]), symbol);
    // The local table wins over the driver, so an entry added there overrides the driver's
    // function of the same name.
    return own != nullptr ? own : DriverEGLProc(symbol);
  }
  return handle == nullptr ? nullptr : dlsym(handle, symbol);
}

int CloseLibrary(void* handle) {
  // Tags carry no open count, so closing one changes nothing and the handle keeps working
  // afterwards.
  if (handle == &g_nativeWindowTag || handle == &g_eglTag) return 0;
  return handle == nullptr ? -1 : dlclose(handle);
}

}  // namespace lv_platform
