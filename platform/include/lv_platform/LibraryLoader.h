#pragma once
// dlopen, dlsym and dlclose for the libraries the library opens at run time. This machine has
// no "libnativewindow.so" and its "libEGL.so" lacks the Android-buffer functions, so those
// two names get a handle of the stand-ins: the hardware-buffer functions of lv_platform, and
// for "libEGL.so" the stand-in's Android client-buffer function with the driver's EGL for the
// rest. Every other name goes to the real dlopen.

namespace lv_platform {

void* OpenLibrary(const char* name, int flags);
void* LibrarySymbol(void* handle, const char* symbol);
int CloseLibrary(void* handle);

}  // namespace lv_platform
