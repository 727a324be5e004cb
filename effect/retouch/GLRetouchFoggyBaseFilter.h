#pragma once
// The base of the foggy retouch filters: full-canvas passes over the clip-space quad (the
// base filter's rester draw) whose failures are logged under the effect tag. Each subclass
// registers its program under its own key and shader file ids of the foggy family.

#include <cstdint>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLRetouchFoggyBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  // The first number of every foggy shader file id pair.
  static constexpr uint32_t kShaderFamilyId = 1002175023u;

  GLRetouchFoggyBaseFilter();
  ~GLRetouchFoggyBaseFilter() override;

 protected:
  // False, logged as "<className>::Initialize:: m_pServiceContextRef is nullptr!", without a
  // service context.
  bool CheckServiceContext(const char* className) const;
  // Registers the program of `filterKey` and the current defines: the shader files
  // "1002175023_<vertexId>" and "1002175023_<fragmentId>", else the built-in texts.
  bool RegisterFoggyProgram(const char* filterKey, uint32_t vertexId, uint32_t fragmentId,
                            const char* vertexShader, const char* fragmentShader);
  // The whole-canvas draw: checks, the target (logged as "<className>::FilterWholeCanvasToFBO::
  // BindFBO fail"), the viewport, the program, the textures, the uniforms unless
  // `withUniforms` is false, the quad, the unbind.
  void DrawWholeCanvas(const char* className, bool withUniforms = true);
};

}  // namespace EffectEngine
