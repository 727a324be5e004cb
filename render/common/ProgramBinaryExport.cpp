#include "render/common/ProgramBinaryExport.h"

#include <GLES3/gl32.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/log/Log.h"
#include "effect/engine/EngineInterface.h"
#include "render/gl/FormatConverter.h"
#include "service/core/ServiceEngineInterface.h"

namespace Lucernova {

namespace {

const char* TagOf(const char* tag) { return tag != nullptr ? tag : LV_TAG_SDK; }

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether any regular file lies in or below one of the directories.
bool HoldsAFile(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(directory, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::error_code kindError;
      if (it->is_regular_file(kindError)) return true;
    }
  }
  return false;
}

void LogGLError(GLenum error, const std::string& what, int line, const char* tag) {
  if (error == GL_NO_ERROR) return;
  LV_LOGE(TagOf(tag), "[err][%d], %s failed : err = %d(%s)\n", line, what.c_str(),
          static_cast<int>(error), GetGLErrorName(error).c_str());
}

}  // namespace

int ExportProgramBinaries(const std::string& directory, const ProgramBinaryExportTargets& targets) {
  const char* tag = TagOf(targets.pLogTag);
  std::vector<std::string> made;
  if (targets.bKernelDirectory) made.push_back(directory + "binKernel/");
  made.push_back(directory + "binShader/");
  made.push_back(directory + "binShader/binShaders64/");
  made.push_back(directory + "resourceSource/");
  if (directory.empty()) {
    LV_LOGE(tag, "[%s][%d] no directory to save into!", "SaveBinary", __LINE__);
    return -1;
  }
  // An existing directory is fine. One that cannot be made (a file in the way, a missing
  // parent) fails the export, after the steps below have logged their own failed saves.
  bool allMade = true;
  for (const std::string& path : made) {
    if (mkdir(path.c_str(), 0777) == 0) continue;
    const int error = errno;
    if (IsDirectory(path)) continue;
    LV_LOGE(tag, "[%s][%d] cannot make directory %s: %s", "SaveBinary", __LINE__, path.c_str(),
            std::strerror(error));
    allMade = false;
  }

  // Making the text overlay's cell uploads its glyph strip and builds its programs, and
  // those steps clear what is pending before them so as not to take it for their own
  // failure. An error the caller left pending is read first and reported by the check after
  // the save, as it would be without them.
  const GLenum pendingBefore = glGetError();
  if (targets.pEngine != nullptr) {
    targets.pEngine->SetEnableDrawAlphabet(true);
    targets.pEngine->SetAlphabetTexts({std::string()});
  }

  ServiceEngine::ServiceEngineInterface* service = targets.pServiceEngine;
  if (service == nullptr || !service->SaveBinaryData(directory + "binShader/binShaders64/")) {
    LogGLError(pendingBefore, "ServiceEngine SaveBinaryData", __LINE__, tag);
    LV_LOGE(tag, "[%s][%d] ServiceEngine save binary data failed!", "SaveBinary", __LINE__);
    return -1;
  }
  LogGLError(pendingBefore, "ServiceEngine SaveBinaryData", __LINE__, tag);
  CheckGLError("ServiceEngine SaveBinaryData", __LINE__, tag);

  if (!service->ExportResource(directory + "resourceSource/")) {
    LV_LOGE(tag, "[%s][%d] ServiceEngine export resource failed!", "SaveBinary", __LINE__);
    return -1;
  }
  CheckGLError("ServiceEngine ExportResource", __LINE__, tag);

  if (targets.pConverter != nullptr) targets.pConverter->SaveBinary(directory + "binShader/");
  CheckGLError("FilterTools save binary data failed!", __LINE__, tag);
  if (!allMade) return -1;
  if (!HoldsAFile(made)) {
    LV_LOGE(tag, "[%s][%d] no file was written under %s", "SaveBinary", __LINE__,
            directory.c_str());
    return -1;
  }
  return 0;
}

void CheckGLError(const std::string& what, int line, const char* tag) {
  LogGLError(glGetError(), what, line, tag);
}

std::string GetGLErrorName(unsigned error) {
  switch (error) {
    case GL_NO_ERROR:
      return "GL_NO_ERROR";
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
      return "OPENGL Unknown Error Code";
  }
}

}  // namespace Lucernova
