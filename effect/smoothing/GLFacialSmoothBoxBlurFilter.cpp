/*
 * Registers a box blur program on the common quad vertex text and leaves the drawing to
 * FilterWholeCanvasRester. The two steps are handed over whenever SetUniforms runs, so changing
 * them needs no new Initialize.
 */
#include "effect/smoothing/GLFacialSmoothBoxBlurFilter.h"

#include "config/log/Log.h"
#include "service/core/MakeIdPairKey.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFamilyId = 1002175023u;
constexpr uint32_t kVertexId = 3577067647u;
constexpr uint32_t kFragmentId = 3590035908u;

std::string EmbeddedText(const char* name) {
  // A name the table lacks can give null, and building a std::string from null is undefined
  // behaviour, so null becomes an empty text.
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLFacialSmoothBoxBlurFilter::GLFacialSmoothBoxBlurFilter() = default;

GLFacialSmoothBoxBlurFilter::~GLFacialSmoothBoxBlurFilter() = default;

bool GLFacialSmoothBoxBlurFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "GLFacialSmoothBoxBlurFilter::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  m_pRefProgram = RegisterProgram(
      "FACIAL_SMOOTH_BOX_BLUR", ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kFamilyId, kFragmentId), EmbeddedText("ResterQuad_vertex"),
      EmbeddedText("FacialSmoothBoxBlur_fragment"));
  return m_pRefProgram != nullptr;
}

void GLFacialSmoothBoxBlurFilter::FilterWholeCanvasToFBO() {
  ServiceEngine::FilterWholeCanvasRester(*this, "GLFacialSmoothBoxBlurFilter");
}

void GLFacialSmoothBoxBlurFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // Steps are fractions of the texture: on a side of 128 texels, 1 / 128 = 0.0078125 spaces the
  // taps one texel apart. At the default 0 the nine taps coincide and the mean is the pixel's own
  // colour.
  program->SetUniform1f(ShaderName("u_stepSize1"), m_fHorStep);
  program->SetUniform1f(ShaderName("u_stepSize2"), m_fVerStep);
}

}  // namespace EffectEngine
