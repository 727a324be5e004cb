#include "GLDriver.h"

#include <dlfcn.h>

namespace lv_platform {

namespace {

// The libraries are linked in, so dlopen only hands out their handles; a look-up in that
// handle finds the driver's function and skips our own definition of the same name.
void* LibraryProc(void* handle, const char* name) {
  return handle == nullptr ? nullptr : dlsym(handle, name);
}

}  // namespace

void* DriverEGLProc(const char* name) {
  static void* const handle = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  return LibraryProc(handle, name);
}

void* DriverGLESProc(const char* name) {
  static void* const handle = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL);
  return LibraryProc(handle, name);
}

}  // namespace lv_platform
