#pragma once
// What the distortion correction and dispersion filters share: the class name of their log
// lines and the registration of a program from the finishing family's shader files.

#include <cstdint>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLFinishingBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLFinishingBaseFilter();
  ~GLFinishingBaseFilter() override;

 protected:
  // The class name of the log lines.
  virtual const char* ClassName() const = 0;
  // Registers `filterKey` with the shader files (vertexId, fragmentId) of the finishing family
  // and the built-in texts of the two names.
  ServiceEngine::GLProgram* RegisterFinishingProgram(const char* filterKey, uint32_t vertexId,
                                                     uint32_t fragmentId, const char* vertexShader,
                                                     const char* fragmentShader);
};

}  // namespace EffectEngine
