#include "service/filter/GLBlendColorLayerBaseFilter.h"

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendLayerDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

GLBlendColorLayerBaseFilter::GLBlendColorLayerBaseFilter() = default;

GLBlendColorLayerBaseFilter::~GLBlendColorLayerBaseFilter() = default;

bool GLBlendColorLayerBaseFilter::InitializeBlendProgram(BlendProgram program,
                                                         const char* className) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
    return false;
  }
  m_bUseFBOFetch = false;
  if (!m_bForceDisableFBOFetch) {
    m_bUseFBOFetch = GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  }
  m_pRefProgram = nullptr;
  if (GLBlendShaderText::RegisterProgram(m_pServiceContextRef, program, GetDefines()) == nullptr) {
    return false;
  }
  // The base's registration finds the program just built under the same key, and fixes the
  // names by which the draws address its inputs.
  const BlendProgramInfo& info = GLBlendShaderText::GetProgramInfo(program);
  m_pRefProgram = RegisterProgram(info.pFilterKey, info.nVertexId, info.nFragmentId, "", "");
  return m_pRefProgram != nullptr;
}

std::string GLBlendColorLayerBaseFilter::BuildDefines(int maskCount, int32_t maskChannelType,
                                                      int32_t extraMaskChannelType) const {
  ServiceContext* context = m_pServiceContextRef;
  return GLBlendShaderText::JoinDefines(
      {GLBlendShaderText::BlendModeDefine(context, false, m_nBlendMode),
       maskCount >= 1 ? GLBlendShaderText::MaskChannelDefine(context, "MASK_", maskChannelType)
                      : "",
       maskCount >= 2
           ? GLBlendShaderText::MaskChannelDefine(context, "EXTRA_MASK_", extraMaskChannelType)
           : "",
       m_bBlendAlpha ? "BLEND_ALPHA" : "",
       m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(context) : ""});
}

void GLBlendColorLayerBaseFilter::BindLayerTextures(int maskCount) {
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  if (maskCount >= 1) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
  }
  if (maskCount >= 2) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

bool GLBlendColorLayerBaseFilter::CheckLayerTextures(const char* className, int maskCount,
                                                     const char* missingMessage) {
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. Src Texture is nullptr!", className,
            "CheckTexture");
    return false;
  }
  bool present = true;
  for (int i = 0; i < maskCount; ++i) present = present && m_pMaskTextures[i] != nullptr;
  if (present) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. %s Texture is nullptr!", className, "CheckTexture",
          missingMessage);
  return false;
}

void GLBlendColorLayerBaseFilter::SetColorLayerUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLBaseFilter::SetUniforms(program);
  program->SetUniform3f(ShaderName("u_mix_color"), m_fMixColor[0], m_fMixColor[1], m_fMixColor[2]);
  program->SetUniform1f(ShaderName("u_alpha"), m_fAlpha);
}

GLResourceService* GLBlendColorLayerBaseFilter::ResourceService() const {
  return m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
}

void GLBlendColorLayerBaseFilter::ProcessWholeCanvasNormal(GLProgram* program) {
  GLBlendLayerDraw::WholeCanvas(ResourceService(), program, m_nCanvasWidth, m_nCanvasHeight,
                                ShaderName("a_position"), nullptr, 0);
}

void GLBlendColorLayerBaseFilter::ProcessWholeCanvasWithMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_mask_texcoord")};
  GLBlendLayerDraw::WholeCanvas(ResourceService(), program, m_nCanvasWidth, m_nCanvasHeight,
                                ShaderName("a_position"), texcoords, 1);
}

void GLBlendColorLayerBaseFilter::ProcessWholeCanvasWithTwoMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_mask_texcoord"), ShaderName("a_extra_mask_texcoord")};
  GLBlendLayerDraw::WholeCanvas(ResourceService(), program, m_nCanvasWidth, m_nCanvasHeight,
                                ShaderName("a_position"), texcoords, 2);
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                                           GLVertexBufferObject* positionBuffer,
                                                           GLElementBuffer* elementBuffer) {
  const BlendVertexInput inputs[] = {{ShaderName("a_position"), positionBuffer, nullptr}};
  GLBlendLayerDraw::MeshFromBuffers(program, inputs, 1, elementBuffer,
                                    "GLBlendColorLayerBaseFilter", "ProcessMeshTriGridNormal");
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program,
                                                             GLVertexBufferObject* positionBuffer,
                                                             GLVertexBufferObject* maskBuffer,
                                                             GLElementBuffer* elementBuffer) {
  const BlendVertexInput inputs[] = {{ShaderName("a_position"), positionBuffer, nullptr},
                                     {ShaderName("a_mask_texcoord"), maskBuffer, nullptr}};
  GLBlendLayerDraw::MeshFromBuffers(program, inputs, 2, elementBuffer,
                                    "GLBlendColorLayerBaseFilter", "ProcessMeshTriGridWithMask");
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridWithTwoMask(
    GLProgram* program, GLVertexBufferObject* positionBuffer, GLVertexBufferObject* maskBuffer,
    GLVertexBufferObject* extraMaskBuffer, GLElementBuffer* elementBuffer) {
  const BlendVertexInput inputs[] = {
      {ShaderName("a_position"), positionBuffer, nullptr},
      {ShaderName("a_mask_texcoord"), maskBuffer, nullptr},
      {ShaderName("a_extra_mask_texcoord"), extraMaskBuffer, nullptr}};
  GLBlendLayerDraw::MeshFromBuffers(program, inputs, 3, elementBuffer,
                                    "GLBlendColorLayerBaseFilter", "ProcessMeshTriGridWithTwoMask");
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                                           const float* positions,
                                                           const uint16_t* indices,
                                                           int32_t indexCount) {
  const BlendVertexInput inputs[] = {{ShaderName("a_position"), nullptr, positions}};
  GLBlendLayerDraw::MeshFromArrays(program, inputs, 1, indices, indexCount,
                                   "GLBlendColorLayerBaseFilter", "ProcessMeshTriGridNormal");
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program,
                                                             const float* positions,
                                                             const float* maskCoords,
                                                             const uint16_t* indices,
                                                             int32_t indexCount) {
  const BlendVertexInput inputs[] = {{ShaderName("a_position"), nullptr, positions},
                                     {ShaderName("a_mask_texcoord"), nullptr, maskCoords}};
  GLBlendLayerDraw::MeshFromArrays(program, inputs, 2, indices, indexCount,
                                   "GLBlendColorLayerBaseFilter", "ProcessMeshTriGridWithMask");
}

void GLBlendColorLayerBaseFilter::ProcessMeshTriGridWithTwoMask(
    GLProgram* program, const float* positions, const float* maskCoords,
    const float* extraMaskCoords, const uint16_t* indices, int32_t indexCount) {
  const BlendVertexInput inputs[] = {
      {ShaderName("a_position"), nullptr, positions},
      {ShaderName("a_mask_texcoord"), nullptr, maskCoords},
      {ShaderName("a_extra_mask_texcoord"), nullptr, extraMaskCoords}};
  GLBlendLayerDraw::MeshFromArrays(program, inputs, 3, indices, indexCount,
                                   "GLBlendColorLayerBaseFilter", "ProcessMeshTriGridWithTwoMask");
}

}  // namespace ServiceEngine
