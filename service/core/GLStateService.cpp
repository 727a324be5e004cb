#include "service/core/GLStateService.h"

#include <EGL/egl.h>

#include "config/log/Log.h"

namespace ServiceEngine {

GLStateService::GLStateService() {
  const EGLContext context = eglGetCurrentContext();
  if (context == EGL_NO_CONTEXT) {
    LV_LOGW(LV_TAG_SERVICE, "GLStateService: glCurrentContext: %p", static_cast<void*>(nullptr));
    return;
  }
  LV_LOGD(LV_TAG_SERVICE, "GLStateService: glCurrentContext: %p", context);
  m_bHasGLContext = true;
  m_eGpuVendorType = GLUtils::GetGpuVendorType();
  m_nGLVersion = GLUtils::GetGLVersion();
  if (m_eGpuVendorType == GPU_VENDOR_ARM) {
    m_bSupportFramebufferFetch = true;
    m_strFramebufferFetchDefine = "FRAMEBUFFER_FETCH_MALI";
  } else if (m_eGpuVendorType == GPU_VENDOR_QUALCOMM) {
    m_bSupportFramebufferFetch = true;
    m_strFramebufferFetchDefine = "FRAMEBUFFER_FETCH_ADRENO";
  }
  // Imagination and ARM GPUs copy frame buffers by drawing, every other GPU by blitting.
  const bool drawCopies =
      m_eGpuVendorType == GPU_VENDOR_IMAGINATION || m_eGpuVendorType == GPU_VENDOR_ARM;
  m_nBlitMode = drawCopies ? 0 : 2;
}

GLStateService::~GLStateService() {
  m_bHasGLContext = false;
  m_eGpuVendorType = GPU_VENDOR_UNKNOWN;
  m_nGLVersion = -1;
  m_bSupportFramebufferFetch = false;
  m_strFramebufferFetchDefine.clear();
  m_nBlitMode = 0;
}

}  // namespace ServiceEngine
