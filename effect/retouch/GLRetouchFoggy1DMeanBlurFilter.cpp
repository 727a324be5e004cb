#include "effect/retouch/GLRetouchFoggy1DMeanBlurFilter.h"

#include <cmath>

#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLTexture.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 606870309u;
constexpr uint32_t kFragmentId = 934371138u;
constexpr uint32_t kTexelVertexId = 606870310u;
constexpr uint32_t kWholeTexelFragmentId = 934371139u;
constexpr uint32_t kHalfTexelFragmentId = 934371140u;

// The whole number of half texels in `offset` texture units over `size` texels, else 0.
int HalfTexels(float offset, int size) {
  const float halves = 2.0f * offset * static_cast<float>(size);
  const float rounded = std::round(halves);
  return rounded >= 1.0f && rounded < 4096.0f && std::fabs(halves - rounded) < 1e-3f
             ? static_cast<int>(rounded)
             : 0;
}

}  // namespace

GLRetouchFoggy1DMeanBlurFilter::GLRetouchFoggy1DMeanBlurFilter() = default;

GLRetouchFoggy1DMeanBlurFilter::~GLRetouchFoggy1DMeanBlurFilter() = default;

bool GLRetouchFoggy1DMeanBlurFilter::Initialize() {
  if (!CheckServiceContext("GLRetouchFoggy1DMeanBlurFilter")) return false;
  m_pWholeTexelProgram = m_pHalfTexelProgram = m_pTexelProgram = nullptr;
  m_bWholeTexelTried = m_bHalfTexelTried = false;
  return RegisterFoggyProgram("RETOUCH_FOGGY_MEANBLUR_1D", kVertexId, kFragmentId,
                              "RetouchFoggyMeanBlur1D_vertex", "RetouchFoggyMeanBlur1D_fragment");
}

void GLRetouchFoggy1DMeanBlurFilter::FilterWholeCanvasToFBO() {
  m_pTexelProgram = nullptr;
  const ServiceEngine::GLTexture* source = m_pSourceTextures[0];
  if (m_bTexelTaps && !m_bUseAlphaWeight && m_pRefProgram != nullptr && source != nullptr &&
      source->m_bIsValid && source->m_nWidth == m_nCanvasWidth &&
      source->m_nHeight == m_nCanvasHeight) {
    const bool across = m_fCoordOffset[1] == 0.0f;
    const bool down = m_fCoordOffset[0] == 0.0f;
    const int halves = across != down ? (across ? HalfTexels(m_fCoordOffset[0], m_nCanvasWidth)
                                                : HalfTexels(m_fCoordOffset[1], m_nCanvasHeight))
                                      : 0;
    m_pTexelProgram = halves > 0 ? TexelProgram(halves) : nullptr;
    // Whole steps: one step between taps; odd half steps: two steps between texel taps.
    const float step = static_cast<float>(halves % 2 == 0 ? halves / 2 : halves);
    m_fTexelStep[0] = across ? step : 0.0f;
    m_fTexelStep[1] = across ? 0.0f : step;
  }
  if (m_pTexelProgram == nullptr) {
    DrawWholeCanvas("GLRetouchFoggy1DMeanBlurFilter");
    return;
  }
  ServiceEngine::GLProgram* const linear = m_pRefProgram;
  m_pRefProgram = m_pTexelProgram;
  DrawWholeCanvas("GLRetouchFoggy1DMeanBlurFilter");
  m_pRefProgram = linear;
}

ServiceEngine::GLProgram* GLRetouchFoggy1DMeanBlurFilter::TexelProgram(int halfTexels) {
  // Texel fetches come with OpenGL ES 3.0.
  const ServiceEngine::GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  if (state == nullptr || state->m_nGLVersion < 30) return nullptr;
  ServiceEngine::GLProgram* const linear = m_pRefProgram;
  const bool whole = halfTexels % 2 == 0;
  bool& tried = whole ? m_bWholeTexelTried : m_bHalfTexelTried;
  ServiceEngine::GLProgram*& program = whole ? m_pWholeTexelProgram : m_pHalfTexelProgram;
  if (!tried) {
    tried = true;
    const bool made =
        whole ? RegisterFoggyProgram("RETOUCH_FOGGY_MEANBLUR_1D_TEXEL", kTexelVertexId,
                                     kWholeTexelFragmentId, "RetouchFoggyMeanBlurTexel_vertex",
                                     "RetouchFoggyMeanBlurTexel_fragment")
              : RegisterFoggyProgram("RETOUCH_FOGGY_MEANBLUR_1D_HALF_TEXEL", kTexelVertexId,
                                     kHalfTexelFragmentId, "RetouchFoggyMeanBlurTexel_vertex",
                                     "RetouchFoggyMeanBlurHalfTexel_fragment");
    program = made ? m_pRefProgram : nullptr;
    m_pRefProgram = linear;
  }
  return program;
}

void GLRetouchFoggy1DMeanBlurFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLRetouchFoggy1DMeanBlurFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The whole-texel taps need no texture coordinate.
  if (program != m_pWholeTexelProgram) {
    program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  }
  if (program == m_pTexelProgram) {
    program->SetUniform2f("u_texel_step", m_fTexelStep[0], m_fTexelStep[1]);
  }
}

std::string GLRetouchFoggy1DMeanBlurFilter::GetDefines() {
  return m_bUseAlphaWeight ? "USE_ALPHA_WEIGHT" : "";
}

}  // namespace EffectEngine
