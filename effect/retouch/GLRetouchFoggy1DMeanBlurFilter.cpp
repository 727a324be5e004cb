/*
 * Draws one axis of the box mean, either with linear taps or with one of four texel-tap programs.
 * FilterWholeCanvasToFBO picks the way for each draw and records it in m_nTexelKind, which
 * BindTextures and SetUniforms read during the draw and the caller can query after it. The texel
 * programs are made on first use and kept until the next Initialize. Whenever a condition for them
 * fails, the draw falls back to the linear program in m_pRefProgram.
 */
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
constexpr uint32_t kDifferenceVertexId = 606870311u;

// The texel-tap programs by kind: whole and half texel steps, without and with the difference.
struct TexelProgramInfo {
  const char* pKey;
  uint32_t nFragmentId;
  const char* pFragment;
};
// Indexed by TexelKind, so the entries must stay in the order of that enum.
constexpr TexelProgramInfo kTexelProgramInfos[] = {
    {"RETOUCH_FOGGY_MEANBLUR_1D_TEXEL", 934371139u, "RetouchFoggyMeanBlurTexel_fragment"},
    {"RETOUCH_FOGGY_MEANBLUR_1D_HALF_TEXEL", 934371140u,
     "RetouchFoggyMeanBlurHalfTexel_fragment"},
    {"RETOUCH_FOGGY_MEAN_DIFFERENCE_TEXEL", 934371141u,
     "RetouchFoggyMeanDifferenceTexel_fragment"},
    {"RETOUCH_FOGGY_MEAN_DIFFERENCE_HALF_TEXEL", 934371142u,
     "RetouchFoggyMeanDifferenceHalfTexel_fragment"}};

// The whole number of half texels in `offset` texture units over `size` texels, else 0.
int HalfTexels(float offset, int size) {
  // An offset of 1.5 / 720 over 720 texels gives 2 x 1.5 = 3 half texels.
  const float halves = 2.0f * offset * static_cast<float>(size);
  const float rounded = std::round(halves);
  // The small tolerance absorbs float rounding in the caller's division. Zero and negative offsets
  // fall below 1 and give 0, which the caller takes as no texel taps.
  return rounded >= 1.0f && rounded < 4096.0f && std::fabs(halves - rounded) < 1e-3f
             ? static_cast<int>(rounded)
             : 0;
}

}  // namespace

GLRetouchFoggy1DMeanBlurFilter::GLRetouchFoggy1DMeanBlurFilter() = default;

GLRetouchFoggy1DMeanBlurFilter::~GLRetouchFoggy1DMeanBlurFilter() = default;

bool GLRetouchFoggy1DMeanBlurFilter::Initialize() {
  if (!CheckServiceContext("GLRetouchFoggy1DMeanBlurFilter")) return false;
  // Clearing the tried flags too lets kinds that failed earlier be attempted again.
  for (int kind = 0; kind < kTexelKinds; ++kind) {
    m_aTexelPrograms[kind] = nullptr;
    m_aTexelTried[kind] = false;
  }
  m_nTexelKind = -1;
  return RegisterFoggyProgram("RETOUCH_FOGGY_MEANBLUR_1D", kVertexId, kFragmentId,
                              "RetouchFoggyMeanBlur1D_vertex", "RetouchFoggyMeanBlur1D_fragment");
}

void GLRetouchFoggy1DMeanBlurFilter::FilterWholeCanvasToFBO() {
  // Reset first, so that a draw that ends up linear never reports the kind of the draw before it.
  m_nTexelKind = -1;
  const ServiceEngine::GLTexture* source = m_pSourceTextures[0];
  const ServiceEngine::GLTexture* target = m_pDifferenceTarget;
  const ServiceEngine::GLTexture* frame = m_pSourceTextures[1];
  // An unsuitable difference target or frame does not stop the draw; only the mean is written
  // then.
  const bool difference = target != nullptr && target->m_bIsValid &&
                          target->m_nWidth == m_nCanvasWidth &&
                          target->m_nHeight == m_nCanvasHeight && frame != nullptr &&
                          frame->m_bIsValid;
  if (m_bTexelTaps && !m_bUseAlphaWeight && m_pRefProgram != nullptr && source != nullptr &&
      source->m_bIsValid && source->m_nWidth == m_nCanvasWidth &&
      source->m_nHeight == m_nCanvasHeight) {
    const bool across = m_fCoordOffset[1] == 0.0f;
    const bool down = m_fCoordOffset[0] == 0.0f;
    // Exactly one offset must be zero. With both zero or both set, across equals down and halves
    // becomes 0, which leaves the linear taps.
    const int halves = across != down ? (across ? HalfTexels(m_fCoordOffset[0], m_nCanvasWidth)
                                                : HalfTexels(m_fCoordOffset[1], m_nCanvasHeight))
                                      : 0;
    // Three half texels with a difference give 1 + 2 = 3, kDifferenceHalfTexels; four without one
    // give 0, kWholeTexels.
    const int kind = (halves % 2 == 0 ? kWholeTexels : kHalfTexels) +
                     (difference ? kDifferenceWholeTexels : 0);
    // Testing halves first keeps a rejected offset, which also yields an even kind, from
    // registering a program. If the program cannot be made, the kind stays -1 and no difference is
    // written.
    if (halves > 0 && TexelProgram(kind) != nullptr) m_nTexelKind = kind;
    // Whole steps: one step between taps; odd half steps: two steps between texel taps.
    const float step = static_cast<float>(halves % 2 == 0 ? halves / 2 : halves);
    // Four half texels give a step of 2, the distance between neighbouring taps. Three give a step
    // of 3: tap 2 lies 2 x 1.5 = 3 texels out and tap 4 lies 6, while taps 1 and 3 fall between
    // texels.
    m_fTexelStep[0] = across ? step : 0.0f;
    m_fTexelStep[1] = across ? 0.0f : step;
  }
  if (m_nTexelKind < 0) {
    DrawWholeCanvas("GLRetouchFoggy1DMeanBlurFilter");
    return;
  }
  DrawTexelTaps();
}

void GLRetouchFoggy1DMeanBlurFilter::DrawTexelTaps() {
  // The member is swapped because BindTextures takes its program from there; every way out of this
  // method puts the linear one back.
  ServiceEngine::GLProgram* const linear = m_pRefProgram;
  m_pRefProgram = m_aTexelPrograms[m_nTexelKind];
  if (!DifferenceWrittenLastDraw()) {
    DrawWholeCanvas("GLRetouchFoggy1DMeanBlurFilter");
    m_pRefProgram = linear;
    return;
  }
  // The difference goes to a second attachment of the caller's frame buffer, for this draw.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                         m_pDifferenceTarget->m_nTextureId, 0);
  const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, both);
  DrawWholeCanvas("GLRetouchFoggy1DMeanBlurFilter");
  const GLenum first = GL_COLOR_ATTACHMENT0;
  glDrawBuffers(1, &first);
  // Detached after the draw, so that a later pass can sample the difference texture while this
  // frame buffer is bound.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
  m_pRefProgram = linear;
}

ServiceEngine::GLProgram* GLRetouchFoggy1DMeanBlurFilter::TexelProgram(int kind) {
  if (!m_aTexelTried[kind]) {
    // Marked before the attempt, so that a failure, including too low a version, is remembered and
    // not repeated on each draw.
    m_aTexelTried[kind] = true;
    // Texel fetches and a second colour output come with OpenGL ES 3.0; the difference's
    // unfused rounding (precise) with 3.2.
    const bool difference = kind >= kDifferenceWholeTexels;
    const ServiceEngine::GLStateService* state =
        m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
    if (state == nullptr || state->m_nGLVersion < (difference ? 32 : 30)) return nullptr;
    // RegisterFoggyProgram leaves its result in m_pRefProgram, so the linear program is saved here
    // and put back whether or not the registration succeeds.
    ServiceEngine::GLProgram* const linear = m_pRefProgram;
    const TexelProgramInfo& info = kTexelProgramInfos[kind];
    if (RegisterFoggyProgram(info.pKey, difference ? kDifferenceVertexId : kTexelVertexId,
                             info.nFragmentId,
                             difference ? "RetouchFoggyMeanDifference_vertex"
                                        : "RetouchFoggyMeanBlurTexel_vertex",
                             info.pFragment)) {
      m_aTexelPrograms[kind] = m_pRefProgram;
    }
    m_pRefProgram = linear;
  }
  return m_aTexelPrograms[kind];
}

void GLRetouchFoggy1DMeanBlurFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  // Source 1 is bound only for the programs that compare the frame with the mean.
  if (DifferenceWrittenLastDraw()) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_src_texture");
  }
}

void GLRetouchFoggy1DMeanBlurFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  if (m_nTexelKind < 0) {
    program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
    return;
  }
  // The whole-texel taps need no texture coordinate.
  if (m_nTexelKind == kHalfTexels || m_nTexelKind == kDifferenceHalfTexels) {
    // Half-texel taps that fall between texels still need the offset in texture units.
    program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  }
  // Set in whole texels along one axis, with 0 for the other.
  program->SetUniform2f("u_texel_step", m_fTexelStep[0], m_fTexelStep[1]);
  if (DifferenceWrittenLastDraw()) program->SetUniform1f(ShaderName("u_diff_factor"), m_fDiffFactor);
}

std::string GLRetouchFoggy1DMeanBlurFilter::GetDefines() {
  return m_bUseAlphaWeight ? "USE_ALPHA_WEIGHT" : "";
}

}  // namespace EffectEngine
