/*
 * Chooses one of three shader programs for the first eye-brightening pass and supplies its
 * textures and uniforms. Initialize matches the extra-mask channel and the ROI flag against a
 * table and registers the matching row through the base class, whose draw later calls BindTextures
 * and SetUniforms. Channel and ROI flag must therefore keep their values from Initialize until the
 * last draw, or the inputs no longer fit the registered program.
 */
#include "effect/brighten/GLBrightEyeProcessFilter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

// The ROI flag matters only with the extra mask.
struct ProgramChoice {
  bool bExtraMask;
  bool bRoiExtraMask;
  const char* pKey;
  uint32_t nVertexId;  // second numbers of the shader file names
  uint32_t nFragmentId;
  const char* pVertexShader;  // built-in texts
  const char* pFragmentShader;
};

// Both extra-mask rows share one fragment shader and differ in the vertex shader, which either
// maps the frame point through the matrix or takes fed coordinates.
const ProgramChoice kPrograms[] = {
    {false, false, "BRIGHT_EYE_PROCESS", 0x34838269u, 0x34DF1291u, "BrightEyeProcess_vertex",
     "BrightEyeProcess_fragment"},
    {true, true, "BRIGHT_EYE_PROCESS_WITH_ROIEXTRA_MASK", 0xEDFC376Cu, 0xB747F868u,
     "BrightEyeProcessWithRoiExtraMask_vertex", "BrightEyeProcessWithExtraMask_fragment"},
    {true, false, "BRIGHT_EYE_PROCESS_WITH_EXTRA_MASK", 0x84EB7A4Fu, 0xB747F868u,
     "BrightEyeProcessWithExtraMask_vertex", "BrightEyeProcessWithExtraMask_fragment"},
};

}  // namespace

GLBrightEyeProcessFilter::GLBrightEyeProcessFilter() = default;

GLBrightEyeProcessFilter::~GLBrightEyeProcessFilter() = default;

bool GLBrightEyeProcessFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "GLBrightEyeProcessFilter::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  // The ROI row has a vertex shader that applies the matrix, so the base class must not map the
  // corners as well.
  m_bMapExtraMaskOnCpu = false;
  const bool extra = m_nExtraMaskChannel != -1;
  for (const ProgramChoice& choice : kPrograms) {
    // With channel 1 and the ROI flag off, the first row fails on the extra mask, the second on
    // the ROI flag, and the third is taken. With channel -1 the first row matches whatever the ROI
    // flag says.
    if (choice.bExtraMask != extra || (extra && choice.bRoiExtraMask != m_bUseRoiExtraMask)) {
      continue;
    }
    return RegisterBrightEyeProgram(choice.pKey, choice.nVertexId, choice.nFragmentId,
                                    choice.pVertexShader, choice.pFragmentShader);
  }
  return false;
}

bool GLBrightEyeProcessFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr || m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLBrightEyeProcessFilter::%s::return false. Src/EyeMask Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  if (m_bUseExtraMask && m_pMaskTextures[1] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLBrightEyeProcessFilter::%s::return false. Extra Mask Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLBrightEyeProcessFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
  if (m_bUseExtraMask) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

void GLBrightEyeProcessFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  // Turns a pixel distance into texture units: 1.5 pixels on a canvas 1000 wide become 0.0015. The
  // canvas size must be set before the draw, since a width of 0 would give infinity.
  program->SetUniform1f(ShaderName("u_hor_interval"),
                        m_fHorizontalInterval / static_cast<float>(m_nCanvasWidth));
  program->SetUniform1f(ShaderName("u_ver_interval"),
                        m_fVerticalInterval / static_cast<float>(m_nCanvasHeight));
  program->SetUniform1f(ShaderName("u_eye_bright_alpha"), m_fEyeBrightAlpha);
  program->SetUniform1f(ShaderName("u_eye_shadow_alpha"), m_fEyeShadowAlpha);
  if (m_bUseExtraMask && m_bUseRoiExtraMask) {
    // The matrix is stored by rows while GL expects columns, hence the transpose argument of true.
    program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
  }
  program->SetUniform1f(ShaderName("u_diff_factor"), m_fDiffFactor);
  program->SetUniform1f(ShaderName("u_bright_square_factor"), m_fBrightSquareFactor);
  program->SetUniform1f(ShaderName("u_bright_factor"), m_fBrightFactor);
  program->SetUniform1f(ShaderName("u_shadow_square_factor"), m_fShadowSquareFactor);
  program->SetUniform1f(ShaderName("u_shadow_factor"), m_fShadowFactor);
}

}  // namespace EffectEngine
