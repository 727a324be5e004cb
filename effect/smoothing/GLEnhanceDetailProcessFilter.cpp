/*
 * Draws one full-canvas quad that combines the frame, a blurred copy and a curve texture in a
 * shader. Initialize has to run first: it settles m_bUseFBOFetch, and the texture check and the
 * texture binding both follow that flag, so they stay in step with the registered program.
 * FilterWholeCanvasToFBO then opens the draw, hands it to ProcessWholeCanvasNormal and unbinds the
 * target.
 */
#include "effect/smoothing/GLEnhanceDetailProcessFilter.h"

#include "config/log/Log.h"
#include "effect/smoothing/EffectFilterDraw.h"
#include "service/core/MakeIdPairKey.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 1230718558u;
constexpr uint32_t kFragmentId = 1250257236u;
constexpr char kClassName[] = "GLEnhanceDetailProcessFilter";

}  // namespace

GLEnhanceDetailProcessFilter::GLEnhanceDetailProcessFilter() = default;

GLEnhanceDetailProcessFilter::~GLEnhanceDetailProcessFilter() = default;

bool GLEnhanceDetailProcessFilter::Initialize() {
  if (!CheckFilterContext(*this, kClassName)) return false;
  // Settled before registration, because the program registered below is the one for this choice;
  // changing the flag later would leave the bindings at odds with the shader.
  m_bUseFBOFetch = ChooseFramebufferFetch(*this);
  m_pRefProgram = RegisterProgram("ENHANCE_DETAIL_PROCESS",
                                  ServiceEngine::MakeIdPairKey(kEffectShaderFamilyId, kVertexId),
                                  ServiceEngine::MakeIdPairKey(kEffectShaderFamilyId, kFragmentId),
                                  EmbeddedShaderText("EnhanceDetailProcess_vertex"),
                                  EmbeddedShaderText("EnhanceDetailProcess_fragment"));
  return m_pRefProgram != nullptr;
}

void GLEnhanceDetailProcessFilter::FilterWholeCanvasToFBO() {
  // On false the method leaves without UnbindFBO, so the unbind is paired with a draw that has
  // really begun.
  if (!BeginCanvasDraw(*this, kClassName)) return;
  ProcessWholeCanvasNormal(m_pRefProgram);
  UnbindFBO();
}

void GLEnhanceDetailProcessFilter::BindTextures() {
  // With fetch the shader reads the frame from the bound target, so unit 0 is left as it was. The
  // other two textures keep units 1 and 2 in both modes.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_blur_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaterialTextures[0], "s_hist_texture");
}

void GLEnhanceDetailProcessFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform1f(ShaderName("u_structure_degree"), m_fStructureDegree);
  program->SetUniform1f(ShaderName("u_sharpen_degree"), m_fSharpenDegree);
  // These are tile counts, not a size in pixels: a grid 8 wide and 6 high is sent as (8.0, 6.0).
  // The integers are cast because the uniform is a pair of floats.
  program->SetUniform2f(ShaderName("u_tile_size"), static_cast<float>(m_nGridWidth),
                        static_cast<float>(m_nGridHeight));
}

std::string GLEnhanceDetailProcessFilter::GetDefines() { return FramebufferFetchDefines(*this); }

bool GLEnhanceDetailProcessFilter::CheckTexture() {
  // The blurred copy and the curves are needed in both modes, so they are tested first; a missing
  // frame is an error only when it would have to be sampled.
  if (m_pSourceTextures[1] == nullptr || m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLEnhanceDetailProcessFilter::%s::return false. Blur/Hist Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT,
          "GLEnhanceDetailProcessFilter::%s::return false. Src Texture is nullptr without Fbo "
          "fetch!",
          "CheckTexture");
  return false;
}

void GLEnhanceDetailProcessFilter::ProcessWholeCanvasNormal(ServiceEngine::GLProgram* program) {
  DrawCanvasQuad(program, ShaderName("a_position"), nullptr, 0, "ProcessWholeCanvasNormal");
}

}  // namespace EffectEngine
