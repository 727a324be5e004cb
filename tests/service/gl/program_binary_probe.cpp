// Registers one program in a fresh process, so a program-binary file written by another
// process can be shown to load. Usage:
//   program_binary_probe <binary directory> <key>
// The service engine's log goes to standard error; the probe prints "program <GL name>" (0
// when nothing was registered) on standard output.

#include <EGL/egl.h>

#include <cstdio>
#include <string>

#include "config/log/LogFacade.h"
#include "service/core/PathService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <binary directory> <key>\n", argv[0]);
    return 2;
  }
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return 3;
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_ES3_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglChooseConfig(display, configAttribs, &config, 1, &count) != EGL_TRUE || count != 1) {
    return 3;
  }
  const EGLint surfaceAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT || eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) {
    return 3;
  }
  LVCore::g_nLogLevel.store(LVCore::kLogVerbose);
  unsigned program = 0;
  {
    ServiceEngine::ServiceContext services;
    services.GetPathService()->SetPath(argv[1], ServiceEngine::kPathTypeProgramBinary);
    ServiceEngine::GLProgramService programs;
    programs.SetServiceContext(&services);
    // Texts that cannot compile: only the binary file can give the program.
    ServiceEngine::GLProgram* registered =
        programs.RegisterProgramByChose(argv[2], "", "", "no vertex", "no fragment", "");
    if (registered != nullptr) program = registered->m_nProgramHandle;
  }
  std::printf("program %u\n", program);
  std::fflush(stdout);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
  eglDestroySurface(display, surface);
  eglTerminate(display);
  return 0;
}
