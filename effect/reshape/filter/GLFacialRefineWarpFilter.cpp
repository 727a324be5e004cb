/*
 * Runs one full-canvas pass that displaces a source image by a packed offset texture. Initialize
 * reads the shared factors and registers the program variant named by GetDefines, so the
 * edge-suppression, Catmull-Rom and UV-map switches have to be set before it.
 * FilterWholeCanvasToFBO then binds the target, the textures and the uniforms in turn and draws
 * the quad. SetUniforms tests the same switches again, so they must keep their values after
 * Initialize for the uniforms to fit the program.
 */
#include "effect/reshape/filter/GLFacialRefineWarpFilter.h"

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLFacialRefineWarpFilter";
constexpr uint32_t kVertexId = 2190112307u;
constexpr uint32_t kFragmentId = 2193548126u;

}  // namespace

GLFacialRefineWarpFilter::GLFacialRefineWarpFilter() = default;

GLFacialRefineWarpFilter::~GLFacialRefineWarpFilter() = default;

bool GLFacialRefineWarpFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", kClassName, "Initialize");
    return false;
  }
  // The state is optional, and without it the members keep the values they hold. Both expand
  // factors are set together so that they stay reciprocals: 8 gives 0.125.
  if (const ServiceEngine::GlobalStateService* state =
          m_pServiceContextRef->GetGlobalStateService()) {
    m_fEdgeSuppressionFactor = state->m_fEdgeSuppressionFactor;
    m_fExpandFactor = state->GetOffsetExpandFactor();
    m_fInvExpandFactor = 1.0f / m_fExpandFactor;
  }
  m_pRefProgram = RegisterProgram("FACIAL_REFINE_WARP", kVertexId, kFragmentId, "ResterQuad_vertex",
                                  "FacialRefineWarp_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLFacialRefineWarpFilter::GetDefines() {
  using ServiceEngine::GLBlendShaderText;
  // The order is fixed, so one set of switches gives one string: edge suppression and UV mapping
  // without Catmull-Rom give "ENABLE_EG_SUPPRESSION;ENABLE_UVMAP".
  return GLBlendShaderText::JoinDefines({m_bEdgeSuppression ? "ENABLE_EG_SUPPRESSION" : "",
                                         m_bCatMullRomSample ? "DEF_CATMULL_ROM" : "",
                                         m_bUVMap ? "ENABLE_UVMAP" : ""});
}

void GLFacialRefineWarpFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0], "s_offset_texture");
}

bool GLFacialRefineWarpFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr || m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src/Offset Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return true;
}

void GLFacialRefineWarpFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_inv_expand_factor"), m_fInvExpandFactor);
  if (m_bCatMullRomSample) {
    // This is the canvas size, not the source's: a 720 by 1280 canvas uploads 720.0 and 1280.0
    // whatever the source measures.
    program->SetUniform1f(ShaderName("u_Width"), static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f(ShaderName("u_Height"), static_cast<float>(m_nCanvasHeight));
  }
  if (m_bEdgeSuppression) {
    program->SetUniform1f(ShaderName("u_edge_suppression_factor"), m_fEdgeSuppressionFactor);
  }
  if (m_bUVMap) program->SetUniform1f(ShaderName("u_expand_factor"), m_fExpandFactor);
}

void GLFacialRefineWarpFilter::FilterWholeCanvasToFBO() {
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "FilterWholeCanvasToFBO");
    return;
  }
  // The viewport is context state that earlier draws may have changed, so it is set on every pass;
  // otherwise the quad could cover another area.
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  ProcessWholeCanvasRester(m_pRefProgram);
  UnbindFBO();
}

}  // namespace EffectEngine
