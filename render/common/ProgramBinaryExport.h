#pragma once
// The export of a renderer's GL program binaries and of its service engine's shader and
// material sources into a directory, so that later runs load the binaries instead of
// compiling. One operation for both renderers; the capture also makes a "binKernel/"
// directory and logs with the service engine's tag.

#include <string>

namespace EffectEngine {
class EngineInterface;
}

namespace ServiceEngine {
class ServiceEngineInterface;
}

namespace Lucernova {

class FormatConverter;

struct ProgramBinaryExportTargets {
  EffectEngine::EngineInterface* pEngine = nullptr;
  ServiceEngine::ServiceEngineInterface* pServiceEngine = nullptr;
  FormatConverter* pConverter = nullptr;
  bool bKernelDirectory = false;
  const char* pLogTag = nullptr;
};

// Writes under `directory`, whose subdirectory names are appended as they stand (a
// directory without its trailing "/" gives sibling names): "binShader/" and
// "binShader/binShaders64/" for the binaries (the format converter's under "binShader/"),
// "resourceSource/" for the sources, after "binKernel/" when asked. Directories are made
// with mode 0777 and an existing one is fine. Switches the engine's text overlay on with
// one empty line. 0, or -1 with an error line for an empty directory (nothing is done), a
// service engine that refuses to save or to export (it is not initialised; the steps after
// a refusal do not run), a subdirectory that could not be made, or when the subdirectories
// hold no file at the end. GL errors are logged and do not change the
// result. Runs with the renderer's context current.
int ExportProgramBinaries(const std::string& directory, const ProgramBinaryExportTargets& targets);

// Logs the pending GL error, if any, as "[err][line], what failed : err = code(name)".
void CheckGLError(const std::string& what, int line, const char* tag = nullptr);

// "GL_NO_ERROR", "GL_INVALID_ENUM", ... or "OPENGL Unknown Error Code".
std::string GetGLErrorName(unsigned error);

}  // namespace Lucernova
