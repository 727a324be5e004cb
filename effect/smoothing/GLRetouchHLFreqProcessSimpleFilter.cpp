/*
 * Runs the last whole-frame retouch step, blending the frame with its two layers under the skin
 * mask and the adjust curve. Initialize settles whether the frame comes from framebuffer fetch or
 * from a texture, and BindTextures, CheckTexture and the inherited GetDefines all follow that one
 * flag. The draw goes through the shared whole-canvas routine, and the settings come from the base
 * class.
 */
#include "effect/smoothing/GLRetouchHLFreqProcessSimpleFilter.h"

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 405015774u;
constexpr uint32_t kFragmentId = 409315537u;

}  // namespace

GLRetouchHLFreqProcessSimpleFilter::GLRetouchHLFreqProcessSimpleFilter() = default;

GLRetouchHLFreqProcessSimpleFilter::~GLRetouchHLFreqProcessSimpleFilter() = default;

bool GLRetouchHLFreqProcessSimpleFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLRetouchHLFreqProcessSimpleFilter::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  // Starts from off, so a forced-off owner or a missing state service leaves the frame to be read
  // as a texture. The flag must be final before the program is registered, because the defines
  // depend on it.
  m_bUseFBOFetch = false;
  const ServiceEngine::GLStateService* state = m_pServiceContextRef->GetGLStateService();
  if (!m_bForceDisableFBOFetch && state != nullptr) {
    m_bUseFBOFetch = state->m_bSupportFramebufferFetch;
  }
  m_pRefProgram =
      RegisterFamilyProgram("RETOUCH_HLFREQUENCY_PROCESS_SIMPLE", kVertexId, kFragmentId,
                            "ResterQuad_vertex", "RetouchHLFreqProcessSimple_fragment");
  return m_pRefProgram != nullptr;
}

void GLRetouchHLFreqProcessSimpleFilter::FilterWholeCanvasToFBO() {
  ServiceEngine::FilterWholeCanvasRester(*this, "GLRetouchHLFreqProcessSimpleFilter");
}

void GLRetouchHLFreqProcessSimpleFilter::BindTextures() {
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  // These four keep units 1 to 4 in both forms; with fetch, unit 0 is simply left unbound here.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_gauss_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pSourceTextures[2], "s_median_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[0], "s_skinmask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pMaterialTextures[0], "s_adjust_lut_texture");
}

void GLRetouchHLFreqProcessSimpleFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  SetProcessUniforms(program);
}

bool GLRetouchHLFreqProcessSimpleFilter::CheckTexture() {
  // With fetch in use an empty source slot 0 is valid, because the frame is then read from the
  // target itself.
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLRetouchHLFreqProcessSimpleFilter::%s::return false. Src Texture is nullptr "
            "without Fbo fetch!",
            "CheckTexture");
    return false;
  }
  if (m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr ||
      m_pMaskTextures[0] == nullptr || m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLRetouchHLFreqProcessSimpleFilter::%s::return false. "
            "Gauss/Median/SkinMask/AdjustLut Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

}  // namespace EffectEngine
