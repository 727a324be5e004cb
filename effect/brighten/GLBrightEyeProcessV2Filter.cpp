/*
 * Chooses one of five shader programs for the curve-based eye pass and supplies its textures and
 * uniforms. Initialize matches extra mask, pupil pass and ROI flag against a table, decides
 * whether the base class must map the mask coordinates on the CPU, and registers the row. The
 * texture check, the bindings and the uniforms read the same flags again at draw time, so a change
 * to any of them needs another Initialize to keep program and inputs in step.
 */
#include "effect/brighten/GLBrightEyeProcessV2Filter.h"

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

// The ROI flag matters only with the extra mask and the pupil pass; without the pupil pass
// the extra-mask program reads fed coordinates either way.
struct ProgramChoice {
  bool bExtraMask;
  bool bPupil;
  bool bRoiExtraMask;
  const char* pKey;
  uint32_t nVertexId;  // second numbers of the shader file names
  uint32_t nFragmentId;
  const char* pVertexShader;  // built-in texts
  const char* pFragmentShader;
};

// Extra mask with the pupil pass has two rows, split by the ROI flag; extra mask without it has
// one, whose vertex shader takes fed coordinates. These five rows cover every combination of the
// three flags.
const ProgramChoice kPrograms[] = {
    {false, false, false, "BRIGHT_EYE_PROCESS_V2", 0x34838269u, 0x43FF3B57u,
     "BrightEyeProcess_vertex", "BrightEyeProcessV2_fragment"},
    {false, true, false, "BRIGHT_EYE_PROCESS_V2_WITH_PUPIL", 0x34838269u, 0xBCA41F29u,
     "BrightEyeProcess_vertex", "BrightEyeProcessV2WithPupil_fragment"},
    {true, false, false, "BRIGHT_EYE_PROCESS_V2_WITH_EXTRA_MASK", 0x84EB7A4Fu, 0x412A8BB4u,
     "BrightEyeProcessWithExtraMask_vertex", "BrightEyeProcessV2WithExtraMask_fragment"},
    {true, true, true, "BRIGHT_EYE_PROCESS_V2_WITH_PUPIL_AND_ROIEXTRA_MASK", 0xEDFC376Cu,
     0x65BAE004u, "BrightEyeProcessWithRoiExtraMask_vertex",
     "BrightEyeProcessV2WithPupilAndExtraMask_fragment"},
    {true, true, false, "BRIGHT_EYE_PROCESS_V2_WITH_PUPIL_AND_EXTRA_MASK", 0x84EB7A4Fu,
     0x65BAE004u, "BrightEyeProcessWithExtraMask_vertex",
     "BrightEyeProcessV2WithPupilAndExtraMask_fragment"},
};

}  // namespace

GLBrightEyeProcessV2Filter::GLBrightEyeProcessV2Filter() = default;

GLBrightEyeProcessV2Filter::~GLBrightEyeProcessV2Filter() = default;

bool GLBrightEyeProcessV2Filter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "GLBrightEyeProcessV2Filter::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  const bool extra = m_nExtraMaskChannel != -1;
  // Only this combination lacks a program that applies the matrix. Left false here, the base draw
  // would feed just two arrays and the shader's extra-mask coordinates would have no data.
  m_bMapExtraMaskOnCpu = extra && !m_bUsePupil && m_bUseRoiExtraMask;
  for (const ProgramChoice& choice : kPrograms) {
    if (choice.bExtraMask != extra || choice.bPupil != m_bUsePupil) continue;
    // The ROI column counts only when both passes are on. With extra mask and ROI flag set but no
    // pupil pass, the third row is taken although its ROI column is false.
    if (extra && m_bUsePupil && choice.bRoiExtraMask != m_bUseRoiExtraMask) continue;
    return RegisterBrightEyeProgram(choice.pKey, choice.nVertexId, choice.nFragmentId,
                                    choice.pVertexShader, choice.pFragmentShader);
  }
  return false;
}

bool GLBrightEyeProcessV2Filter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr || m_pMaskTextures[0] == nullptr ||
      m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLBrightEyeProcessV2Filter::%s::return false. Src/EyeMask/Lut Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  // The pupil pass needs its mask and its curve together, so one without the other fails the
  // check.
  if (m_bUsePupil && (m_pMaskTextures[1] == nullptr || m_pMaterialTextures[1] == nullptr)) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLBrightEyeProcessV2Filter::%s::return false. Pupil Mask/Lut Texture is nullptr",
            "CheckTexture");
    return false;
  }
  // The extra mask sits in mask slot 2 here, not slot 1 as in the first filter, because slot 1
  // belongs to the pupil mask; it stays in slot 2 when the pupil pass is off.
  if (m_bUseExtraMask && m_pMaskTextures[2] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLBrightEyeProcessV2Filter::%s::return false. Extra Mask Texture is nullptr",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLBrightEyeProcessV2Filter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaterialTextures[0], "s_lut_texture");
  if (m_bUsePupil) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[1], "s_pupil_mask_texture");
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pMaterialTextures[1],
                         "s_pupil_lut_texture");
  }
  // Texture units are fixed per role, so the extra mask uses unit 5 even when units 3 and 4 are
  // left unbound by this filter.
  if (m_bUseExtraMask) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE5, m_pMaskTextures[2], "s_extra_mask_texture");
  }
}

void GLBrightEyeProcessV2Filter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform1f(ShaderName("u_eye_bright_alpha"), m_fEyeBrightAlpha);
  // Gives the horizontal sampling step in texture units: 1 pixel on a canvas 500 wide is 0.002.
  // The canvas size has to be set before the draw, as the division needs a width and height above
  // 0.
  program->SetUniform1f(ShaderName("u_width_offset"),
                        m_fHorizontalInterval / static_cast<float>(m_nCanvasWidth));
  program->SetUniform1f(ShaderName("u_height_offset"),
                        m_fVerticalInterval / static_cast<float>(m_nCanvasHeight));
  program->SetUniform1f(ShaderName("u_sharpeness_alpha"), m_fSharpnessAlpha);
  program->SetUniform1f(ShaderName("u_sharpeness_threshold"), m_fSharpnessThreshold);
  program->SetUniform1f(ShaderName("u_sharpeness_factor"), m_fSharpnessFactor);
  // The program that reads fed extra-mask coordinates has no matrix.
  if (m_bUseExtraMask && m_bUseRoiExtraMask && !m_bMapExtraMaskOnCpu) {
    // Sent by rows with the transpose argument true, since GL expects columns. With extra mask and
    // ROI flag set this runs only for the pupil program; without the pupil pass the corners are
    // already mapped on the CPU.
    program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
  }
}

}  // namespace EffectEngine
