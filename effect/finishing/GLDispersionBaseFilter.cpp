/*
 * Supplies the uniforms and the whole-canvas draw for the glitch-band filters, while each derived
 * filter registers its own program and binds its own textures.
 */
#include "effect/finishing/GLDispersionBaseFilter.h"

#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

GLDispersionBaseFilter::GLDispersionBaseFilter() = default;

GLDispersionBaseFilter::~GLDispersionBaseFilter() = default;

// A comparison with NaN is false, so NaN falls to 1 along with small values: 0.5 gives 1 and 10
// stays 10.
float GLDispersionBaseFilter::ProgramLevels(float levels) { return levels >= 1.0f ? levels : 1.0f; }

void GLDispersionBaseFilter::FilterWholeCanvasToFBO() {
  ServiceEngine::FilterWholeCanvasRester(*this, ClassName());
}

void GLDispersionBaseFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_glitch"), m_fGlitch);
  program->SetUniform1f(ShaderName("u_time"), m_fTime);
  program->SetUniform1f(ShaderName("u_hor_offset_factor"), m_fHorOffsetFactor);
  program->SetUniform1f(ShaderName("u_num_levels"), ProgramLevels(m_fNumLevels));
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
}

}  // namespace EffectEngine
