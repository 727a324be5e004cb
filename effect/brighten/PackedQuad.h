#pragma once

#include <memory>

namespace ServiceEngine {
class GLProgram;
class GLVertexBufferObject;
class ServiceContext;
}  // namespace ServiceEngine

namespace EffectEngine {

// Draws a strip of four vertices from `count` arrays of eight floats (x, y per vertex), packed
// one after another in `buffer`, which is made, or remade at the size the arrays need, from
// the context's resource service when there is one. The first `fed` arrays go to the program
// inputs `names` (as the program declares them); the others are stored only, for programs
// that read them at their offset. Without a buffer the arrays are drawn from the caller's
// memory. The caller disables the attribute arrays afterwards.
void DrawPackedQuad(ServiceEngine::ServiceContext* context,
                    std::shared_ptr<ServiceEngine::GLVertexBufferObject>& buffer,
                    ServiceEngine::GLProgram* program, const char* const* names,
                    const float* const* arrays, int fed, int count);

}  // namespace EffectEngine
