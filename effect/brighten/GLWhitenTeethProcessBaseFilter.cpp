#include "effect/brighten/GLWhitenTeethProcessBaseFilter.h"

#include <map>

#include "config/log/Log.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

using ServiceEngine::GLBlendShaderText;

// The first number of the family's shader file names.
constexpr uint32_t kFamilyId = 0x3BBBFA2Fu;
constexpr GLsizei kPackedStride = 2 * sizeof(float);
// Four vertices of two floats each, positions first.
constexpr int64_t kArrayBytes = 4 * kPackedStride;
constexpr int64_t kBufferBytes = 2 * kArrayBytes;
constexpr ServiceEngine::VertexBufferObjectType kQuadType = -1;

const void* BufferOffset(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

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
  m_bUseFBOFetch =
      !m_bForceDisableFBOFetch && GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  m_bUseExtraMask = m_nExtraMaskChannel != -1;
  const ProgramChoice& choice = !m_bUseExtraMask     ? choices.stPlain
                                : m_bUseRoiExtraMask ? choices.stRoiExtraMask
                                                     : choices.stExtraMask;
  std::string fragment = EmbeddedText(choice.pFragmentShader);
  if (m_bUseExtraMask) {
    // The selectors of every channel type come first, so the program reads the channel its
    // define names.
    ServiceEngine::GLProgramService* programs = m_pServiceContextRef->GetGLProgramService();
    if (programs != nullptr) {
      fragment =
          GLBlendShaderText::ChannelSelectorBlock("EXTRA_MASK_", "WHITEN_TEETH_EXTRA_MASK_VALUE",
                                                  programs->m_mapChannelTypeDefine) +
          fragment;
    }
  }
  m_pRefProgram =
      RegisterProgram(choice.pFilterKey, ServiceEngine::MakeIdPairKey(kFamilyId, choice.nVertexId),
                      ServiceEngine::MakeIdPairKey(kFamilyId, choice.nFragmentId),
                      EmbeddedText(choice.pVertexShader), fragment);
  return m_pRefProgram != nullptr;
}

std::string GLWhitenTeethProcessBaseFilter::GetDefines() {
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
  if (m_nExtraMaskChannel == -1) return;
  program->SetUniform1f(ShaderName("u_extra_mask_base_factor"), m_fExtraMaskBaseFactor);
  program->SetUniform1f(ShaderName("u_extra_mask_factor"), m_fExtraMaskFactor);
  if (m_bUseRoiExtraMask) {
    program->SetUniformMatrix3fv(ShaderName("u_mvpMaskMatrix"), 1, true, m_fMaskMatrix);
  }
}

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
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "GLWhitenTeethProcessBaseFilter::%s::BindFBO fail",
            "FilterRectangleToFBO");
    return;
  }
  ServiceEngine::GLProgram* program = m_pRefProgram;
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(program->m_nProgramHandle);
  BindTextures();
  SetUniforms(program);
  if (m_pVertexBuffer == nullptr || !m_pVertexBuffer->IsValid() ||
      m_pVertexBuffer->m_nSize != kBufferBytes) {
    ServiceEngine::GLResourceService* resources =
        m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
    std::shared_ptr<ServiceEngine::GLVertexBufferObject> vbo =
        resources != nullptr ? resources->GenIsolateVboAsSharedPtr(kQuadType)
                             : std::make_shared<ServiceEngine::GLVertexBufferObject>(kQuadType);
    if (vbo != nullptr &&
        vbo->FillData(kBufferBytes, nullptr, kPackedStride, 4, 2, GL_DYNAMIC_DRAW) == 0) {
      m_pVertexBuffer = std::move(vbo);
    } else {
      m_pVertexBuffer.reset();
    }
  }
  if (m_pVertexBuffer != nullptr) {
    m_pVertexBuffer->UpdateData(0, positions, kArrayBytes);
    m_pVertexBuffer->UpdateData(kArrayBytes, maskTexcoords, kArrayBytes);
    m_pVertexBuffer->Bind();
    program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                    BufferOffset(0));
    program->SetVertexAttribPointer(ShaderName("a_mask_texcoord"), 2, GL_FLOAT, false,
                                    kPackedStride, BufferOffset(kArrayBytes));
  } else {
    // Without a buffer of its own the quad is drawn from the caller's memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                    positions);
    program->SetVertexAttribPointer(ShaderName("a_mask_texcoord"), 2, GL_FLOAT, false,
                                    kPackedStride, maskTexcoords);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_mask_texcoord");
  UnbindFBO();
}

}  // namespace EffectEngine
