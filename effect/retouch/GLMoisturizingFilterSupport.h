#pragma once
// Steps shared by the moisturising filters: the framebuffer-fetch decision, the program
// registration of the family's shader files and the whole-canvas draw whose failures are
// logged under the effect tag.

#include <cstdint>
#include <string>

namespace ServiceEngine {
class GLBaseFilter;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

// The first number of every moisturising shader file id pair.
constexpr uint32_t kMoisturizingShaderFamilyId = 1002175023u;

// False, logged as "<className>::Initialize:: m_pServiceContextRef is nullptr!", without a
// context.
bool CheckMoisturizingContext(const ServiceEngine::GLBaseFilter& filter, const char* className);
// Fetch is used when it is not forced off and the GPU offers it.
bool MoisturizingFetchAvailable(const ServiceEngine::GLBaseFilter& filter);
// The GL state's fetch define, or empty.
std::string MoisturizingFetchDefine(ServiceEngine::ServiceContext* context);
// `defines` followed by ";" and the fetch define while the filter fetches.
std::string WithMoisturizingFetchDefine(const ServiceEngine::GLBaseFilter& filter,
                                        const std::string& defines);
// Checks, binds the target ("<className>::FilterWholeCanvasToFBO::BindFBO fail" when it
// cannot), draws the clip-space quad with the filter's textures (and its uniforms when
// `setUniforms`: the weight program has none) and unbinds.
void DrawMoisturizingCanvas(ServiceEngine::GLBaseFilter& filter, const char* className,
                            bool setUniforms);

}  // namespace EffectEngine
