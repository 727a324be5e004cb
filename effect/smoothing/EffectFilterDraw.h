#pragma once
// The steps the whole-frame filters of the sharpness, detail and grain effects share, with
// their messages under the effect tag: the context check of Initialize, the framebuffer-fetch
// choice and its program define, and the draw set-up of FilterWholeCanvasToFBO.

#include <cstdint>
#include <string>

namespace ServiceEngine {
class GLBaseFilter;
}

namespace EffectEngine {

// First number of the shader file names of these filters.
constexpr uint32_t kEffectShaderFamilyId = 1002175023u;

// The built-in text of service/gl/shaders/<name>.glsl; empty when there is none.
std::string EmbeddedShaderText(const char* name);
// False, logged as "<className>::Initialize:: m_pServiceContextRef is nullptr!", without a
// service context.
bool CheckFilterContext(const ServiceEngine::GLBaseFilter& filter, const char* className);
// Fetch is used when the filter is not forced off and the GL state service offers it.
bool ChooseFramebufferFetch(const ServiceEngine::GLBaseFilter& filter);
// The GL state service's fetch define while the filter uses fetch, else empty.
std::string FramebufferFetchDefines(const ServiceEngine::GLBaseFilter& filter);
// The render check, the target bound (logged as "<className>::FilterWholeCanvasToFBO::BindFBO
// fail" when it cannot be), the canvas viewport, the program, its textures and uniforms.
// After a true the caller draws its geometry and calls UnbindFBO.
bool BeginCanvasDraw(ServiceEngine::GLBaseFilter& filter, const char* className);

}  // namespace EffectEngine
