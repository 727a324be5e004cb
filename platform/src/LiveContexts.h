#pragma once
// The contexts the EGL stand-in has made and not yet seen destroyed, for the stand-ins that
// keep GL objects per context and must know whether a context is still the one they used.

#include <EGL/egl.h>

#include <cstdint>

namespace lv_platform {

// The serial the stand-in gave `context` at its creation, distinct for every context it has
// made; 0 once the context is destroyed or its display terminated, and for a context it did
// not make.
uint64_t LiveContextSerial(EGLContext context);

}  // namespace lv_platform
