#include "effect/retouch/GLRetouchFoggy1DMeanBlurFilter.h"

#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 606870309u;
constexpr uint32_t kFragmentId = 934371138u;

}  // namespace

GLRetouchFoggy1DMeanBlurFilter::GLRetouchFoggy1DMeanBlurFilter() = default;

GLRetouchFoggy1DMeanBlurFilter::~GLRetouchFoggy1DMeanBlurFilter() = default;

bool GLRetouchFoggy1DMeanBlurFilter::Initialize() {
  if (!CheckServiceContext("GLRetouchFoggy1DMeanBlurFilter")) return false;
  return RegisterFoggyProgram("RETOUCH_FOGGY_MEANBLUR_1D", kVertexId, kFragmentId,
                              "RetouchFoggyMeanBlur1D_vertex", "RetouchFoggyMeanBlur1D_fragment");
}

void GLRetouchFoggy1DMeanBlurFilter::FilterWholeCanvasToFBO() {
  DrawWholeCanvas("GLRetouchFoggy1DMeanBlurFilter");
}

void GLRetouchFoggy1DMeanBlurFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLRetouchFoggy1DMeanBlurFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
}

std::string GLRetouchFoggy1DMeanBlurFilter::GetDefines() {
  return m_bUseAlphaWeight ? "USE_ALPHA_WEIGHT" : "";
}

}  // namespace EffectEngine
