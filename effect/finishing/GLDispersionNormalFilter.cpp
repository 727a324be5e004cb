/*
 * Registers the program for dispersion over the whole frame and binds its single source; the
 * uniforms and the quad draw are inherited from the base filter.
 */
#include "effect/finishing/GLDispersionNormalFilter.h"

#include <cstdint>

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 2917201066u;
constexpr uint32_t kFragmentId = 243834737u;

}  // namespace

GLDispersionNormalFilter::GLDispersionNormalFilter() = default;

GLDispersionNormalFilter::~GLDispersionNormalFilter() = default;

bool GLDispersionNormalFilter::Initialize() {
  if (!HasServiceContext(ClassName())) return false;
  m_pRefProgram = RegisterFinishingProgram("DISPERSION_NORMAL", kVertexId, kFragmentId,
                                           "ResterQuad_vertex", "Dispersion_fragment");
  // A null program is the failure signal, so callers must not draw after a false result.
  return m_pRefProgram != nullptr;
}

void GLDispersionNormalFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

}  // namespace EffectEngine
