#pragma once
// What the GPU and GL context current when the engine was built can do: framebuffer fetch,
// frame-buffer blits, the GPU family and the GL version. Decided once, at construction.

#include <cstdint>
#include <string>

#include "service/core/ServiceContextProtocol.h"
#include "service/gl/GLUtils.h"

namespace ServiceEngine {

class GLStateService : public ServiceContextProtocol {
 public:
  // Needs no context of the engine, but reads the GPU through the thread's current EGL
  // context; without one it keeps the values of an unknown GPU.
  GLStateService();
  ~GLStateService() override;

  bool m_bHasGLContext = false;
  GpuVendorType m_eGpuVendorType = GPU_VENDOR_UNKNOWN;
  int32_t m_nGLVersion = -1;  // major * 10 + minor
  bool m_bSupportFramebufferFetch = false;
  // The program define that selects the framebuffer-fetch form of the GPU; empty without.
  std::string m_strFramebufferFetchDefine;
  // How frame buffers are copied: 0 draws, 2 blits.
  int32_t m_nBlitMode = 0;
};

}  // namespace ServiceEngine
