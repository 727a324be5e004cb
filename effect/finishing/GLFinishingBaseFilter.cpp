/*
 * Gives the finishing filters one way to register a program from two shader ids and two embedded
 * shader names.
 */
#include "effect/finishing/GLFinishingBaseFilter.h"

#include "effect/smoothing/EffectFilterDraw.h"
#include "service/core/MakeIdPairKey.h"

namespace EffectEngine {

GLFinishingBaseFilter::GLFinishingBaseFilter() = default;

GLFinishingBaseFilter::~GLFinishingBaseFilter() = default;

ServiceEngine::GLProgram* GLFinishingBaseFilter::RegisterFinishingProgram(
    const char* filterKey, uint32_t vertexId, uint32_t fragmentId, const char* vertexShader,
    const char* fragmentShader) {
  // Both ids are paired with the same family id, so the keys of two shaders differ only through
  // their own ids.
  return RegisterProgram(filterKey, ServiceEngine::MakeIdPairKey(kEffectShaderFamilyId, vertexId),
                         ServiceEngine::MakeIdPairKey(kEffectShaderFamilyId, fragmentId),
                         EmbeddedShaderText(vertexShader), EmbeddedShaderText(fragmentShader));
}

}  // namespace EffectEngine
