#pragma once
// The base of the texture retouch filters: full-canvas passes over the clip-space quad whose
// failures are logged under the effect tag, with programs of the texture retouch shader
// file family.

#include <cstdint>
#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLRetouchTextureBaseFilter : public ServiceEngine::GLBaseFilter {
 public:
  // The first number of every texture retouch shader file id pair.
  static constexpr uint32_t kShaderFamilyId = 1002175023u;

  GLRetouchTextureBaseFilter();
  ~GLRetouchTextureBaseFilter() override;

  // The base filter's clip-space quad, attribute a_position.
  void ProcessWholeCanvasRester(ServiceEngine::GLProgram* program) override;

 protected:
  // False, logged as "<className>::Initialize:: m_pServiceContextRef is nullptr!", without a
  // service context.
  bool CheckServiceContext(const char* className) const;
  // Registers the program of `filterKey` and the current defines: the shader files
  // "1002175023_<vertexId>" and "1002175023_<fragmentId>", else the given texts.
  bool RegisterTextureProgram(const char* filterKey, uint32_t vertexId, uint32_t fragmentId,
                              const std::string& vertexText, const std::string& fragmentText);
  // The whole-canvas draw; "<className>::FilterWholeCanvasToFBO::BindFBO fail" when the
  // target cannot be bound.
  void DrawWholeCanvas(const char* className);
  // The GL state's fetch define, or empty.
  std::string FetchDefine() const;
  // Whether fetch may be used: not forced off and offered by the GPU.
  bool FetchAvailable() const;
};

// The built-in text service/gl/shaders/<name>.glsl, empty when there is none.
std::string TextureShaderText(const char* name);

}  // namespace EffectEngine
