/*
 * Picks one of three shader programs for a filter kind, sets the uniforms both kinds share, and
 * draws one mouth quad into the bound frame buffer. InitializeProgram has to run first: it settles
 * the fetch and extra-mask flags that GetDefines, CheckExtraAndSource and the kinds' BindTextures
 * read later. A draw then goes through the frame buffer, program, textures, uniforms and quad in
 * that order. The textures and the kind's own uniforms come from virtual calls.
 */
#include "effect/brighten/GLWhitenTeethProcessBaseFilter.h"

#include <map>

#include "config/log/Log.h"
#include "effect/brighten/PackedQuad.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

using ServiceEngine::GLBlendShaderText;

// The first number of the family's shader file names.
constexpr uint32_t kFamilyId = 0x3BBBFA2Fu;
// A missing text becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLWhitenTeethProcessBaseFilter::GLWhitenTeethProcessBaseFilter() = default;

GLWhitenTeethProcessBaseFilter::~GLWhitenTeethProcessBaseFilter() { m_pVertexBuffer.reset(); }

bool GLWhitenTeethProcessBaseFilter::InitializeProgram(const char* className,
                                                       const ProgramChoices& choices) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
    return false;
  }
  // The forced switch is tested first, so a filter with fetch disabled doesn't query the context
  // at all. When this ends up false, the source texture becomes mandatory in CheckExtraAndSource.
  m_bUseFBOFetch =
      !m_bForceDisableFBOFetch && GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  // Must be set before the choice below, which depends on it. With channel -1 the plain program is
  // taken even if m_bUseRoiExtraMask is true.
  m_bUseExtraMask = m_nExtraMaskChannel != -1;
  const ProgramChoice& choice = !m_bUseExtraMask     ? choices.stPlain
                                : m_bUseRoiExtraMask ? choices.stRoiExtraMask
                                                     : choices.stExtraMask;
  std::string fragment = EmbeddedText(choice.pFragmentShader);
  if (m_bUseExtraMask) {
    // The selectors of every channel type come first, so the program reads the channel its
    // define names.
    ServiceEngine::GLProgramService* programs = m_pServiceContextRef->GetGLProgramService();
    // Without a program service the fragment text goes on without the selector block.
    if (programs != nullptr) {
      fragment =
          GLBlendShaderText::ChannelSelectorBlock("EXTRA_MASK_", "WHITEN_TEETH_EXTRA_MASK_VALUE",
                                                  programs->m_mapChannelTypeDefine) +
          fragment;
    }
  }
  // Both keys share the family number and differ in the second one, so vertex and fragment shaders
  // are identified separately.
  m_pRefProgram =
      RegisterProgram(choice.pFilterKey, ServiceEngine::MakeIdPairKey(kFamilyId, choice.nVertexId),
                      ServiceEngine::MakeIdPairKey(kFamilyId, choice.nFragmentId),
                      EmbeddedText(choice.pVertexShader), fragment);
  return m_pRefProgram != nullptr;
}

std::string GLWhitenTeethProcessBaseFilter::GetDefines() {
  // Parts that don't apply are handed over as empty strings, in a fixed order: mask channel, gray
  // fuse, fetch.
  return GLBlendShaderText::JoinDefines(
      {m_bUseExtraMask ? GLBlendShaderText::MaskChannelDefine(m_pServiceContextRef, "EXTRA_MASK_",
                                                              m_nExtraMaskChannel)
                       : std::string(),
       m_bEnableGrayFuse ? std::string("USE_GRAY_FUSE") : std::string(),
       m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(m_pServiceContextRef)
                      : std::string()});
}

void GLWhitenTeethProcessBaseFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
  program->SetUniform1f(ShaderName("u_softlight_alpha"), m_fSoftLightAlpha);
  // Channel -1 is the case for which InitializeProgram picks the plain program, so the extra-mask
  // uniforms are left alone.
  if (m_nExtraMaskChannel == -1) return;
  program->SetUniform1f(ShaderName("u_extra_mask_base_factor"), m_fExtraMaskBaseFactor);
  program->SetUniform1f(ShaderName("u_extra_mask_factor"), m_fExtraMaskFactor);
  if (m_bUseRoiExtraMask) {
    // The true argument asks for a transpose: the matrix is stored by rows, while GL expects
    // columns.
    program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
  }
}

// Relies on the flags from InitializeProgram. Mask slot 1 holds the extra mask. Source slot 0 may
// be empty only with fetch, where the shader reads the frame from the frame buffer itself.
bool GLWhitenTeethProcessBaseFilter::CheckExtraAndSource(const char* className) {
  if (m_bUseExtraMask && m_pMaskTextures[1] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. ExtraMask Texture is nullptr!", className,
            "CheckTexture");
    return false;
  }
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr without Fbo fetch!",
            className, "CheckTexture");
    return false;
  }
  return true;
}

void GLWhitenTeethProcessBaseFilter::FilterRectangleToFBO(const float* positions,
                                                          const float* maskTexcoords) {
  if (positions == nullptr || maskTexcoords == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLWhitenTeethProcessBaseFilter::%s::positions or mask texcoords are nullptr!",
            "FilterRectangleToFBO");
    return;
  }
  if (!IsEnableRender()) return;
  // The early returns all come before a successful bind, so once the frame buffer is bound the
  // code runs straight through to UnbindFBO.
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "GLWhitenTeethProcessBaseFilter::%s::BindFBO fail",
            "FilterRectangleToFBO");
    return;
  }
  // The program is dereferenced just below, so a draw needs an InitializeProgram that returned
  // true.
  ServiceEngine::GLProgram* program = m_pRefProgram;
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(program->m_nProgramHandle);
  BindTextures();
  SetUniforms(program);
  const char* names[] = {ShaderName("a_position"), ShaderName("a_mask_texcoord")};
  const float* arrays[] = {positions, maskTexcoords};
  // Both arrays are stored and both are fed, which makes a buffer of 2 x 32 = 64 bytes.
  DrawPackedQuad(m_pServiceContextRef, m_pVertexBuffer, program, names, arrays, 2, 2);
  // DrawPackedQuad leaves the attribute arrays enabled, and disabling them is the caller's part.
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_mask_texcoord");
  UnbindFBO();
}

}  // namespace EffectEngine
