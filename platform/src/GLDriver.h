#pragma once
// The driver's own entry points, for the stand-ins that replace an EGL or GL function by
// name and still have to reach the real one.

namespace lv_platform {

// The function `name` of the driver's libEGL, or null when the library or the function is
// missing.
void* DriverEGLProc(const char* name);
// The same for libGLESv2.
void* DriverGLESProc(const char* name);

}  // namespace lv_platform
