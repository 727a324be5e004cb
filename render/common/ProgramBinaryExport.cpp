#include "render/common/ProgramBinaryExport.h"

#include <GLES3/gl32.h>
#include <sys/stat.h>

#include <vector>

#include "config/log/Log.h"
#include "effect/engine/EngineInterface.h"
#include "render/gl/FormatConverter.h"
#include "service/core/ServiceEngineInterface.h"

namespace Lucernova {

namespace {

const char* TagOf(const char* tag) { return tag != nullptr ? tag : LV_TAG_SDK; }

}  // namespace

int ExportProgramBinaries(const std::string& directory, const ProgramBinaryExportTargets& targets) {
  const char* tag = TagOf(targets.pLogTag);
  std::vector<std::string> made;
  if (targets.bKernelDirectory) made.push_back(directory + "binKernel/");
  made.push_back(directory + "binShader/");
  made.push_back(directory + "binShader/binShaders64/");
  made.push_back(directory + "resourceSource/");
  // An existing directory is fine; a save into one that could not be made logs itself.
  for (const std::string& path : made) mkdir(path.c_str(), 0777);

  if (targets.pEngine != nullptr) {
    targets.pEngine->SetEnableDrawAlphabet(true);
    targets.pEngine->SetAlphabetTexts({std::string()});
  }

  ServiceEngine::ServiceEngineInterface* service = targets.pServiceEngine;
  if (service == nullptr || !service->SaveBinaryData(directory + "binShader/binShaders64/")) {
    LV_LOGE(tag, "[%s][%d] ServiceEngine save binary data failed!", "SaveBinary", __LINE__);
    return -1;
  }
  CheckGLError("ServiceEngine SaveBinaryData", __LINE__, tag);

  if (!service->ExportResource(directory + "resourceSource/")) {
    LV_LOGE(tag, "[%s][%d] ServiceEngine export resource failed!", "SaveBinary", __LINE__);
    return -1;
  }
  CheckGLError("ServiceEngine ExportResource", __LINE__, tag);

  if (targets.pConverter != nullptr) targets.pConverter->SaveBinary(directory + "binShader/");
  CheckGLError("FilterTools save binary data failed!", __LINE__, tag);
  return 0;
}

void CheckGLError(const std::string& what, int line, const char* tag) {
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return;
  LV_LOGE(TagOf(tag), "[err][%d], %s failed : err = %d(%s)\n", line, what.c_str(),
          static_cast<int>(error), GetGLErrorName(error).c_str());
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
