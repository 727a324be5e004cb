#include "service/filter/GLBlendImageLayerBaseFilter.h"

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendLayerDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr char kBaseName[] = "GLBlendImageLayerBaseFilter";

}  // namespace

GLBlendImageLayerBaseFilter::GLBlendImageLayerBaseFilter() = default;

GLBlendImageLayerBaseFilter::~GLBlendImageLayerBaseFilter() = default;

bool GLBlendImageLayerBaseFilter::InitializeBlendProgram(BlendProgram program,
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

std::string GLBlendImageLayerBaseFilter::BuildDefines(int maskCount, int32_t maskChannelType,
                                                      int32_t extraMaskChannelType) const {
  ServiceContext* context = m_pServiceContextRef;
  return GLBlendShaderText::JoinDefines(
      {GLBlendShaderText::BlendModeDefine(context, true, m_nBlendMode),
       m_bRefineMaterialColor ? "REFINE_MATERIAL_COLOR" : "",
       maskCount >= 1 ? GLBlendShaderText::MaskChannelDefine(context, "MASK_", maskChannelType)
                      : "",
       maskCount >= 2
           ? GLBlendShaderText::MaskChannelDefine(context, "EXTRA_MASK_", extraMaskChannelType)
           : "",
       m_bBlendAlpha ? "BLEND_ALPHA" : "",
       m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(context) : ""});
}

void GLBlendImageLayerBaseFilter::BindLayerTextures(int maskCount) {
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0], "s_material_texture");
  if (maskCount >= 1) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[0], "s_mask_texture");
  }
  if (maskCount >= 2) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaskTextures[1], "s_extra_mask_texture");
  }
}

bool GLBlendImageLayerBaseFilter::CheckLayerTextures(const char* className, int maskCount,
                                                     const char* missingMessage) {
  if (!m_bUseFBOFetch && m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. Src Texture is nullptr!", className,
            "CheckTexture");
    return false;
  }
  bool present = m_pMaterialTextures[0] != nullptr;
  for (int i = 0; i < maskCount; ++i) present = present && m_pMaskTextures[i] != nullptr;
  if (present) return true;
  LV_LOGE(LV_TAG_SERVICE, "%s::%s::return false. %s Texture is nullptr!", className, "CheckTexture",
          missingMessage);
  return false;
}

void GLBlendImageLayerBaseFilter::SetImageLayerUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLBaseFilter::SetUniforms(program);
  program->SetUniform1f(ShaderName("u_alpha"), m_fAlpha);
}

GLResourceService* GLBlendImageLayerBaseFilter::ResourceService() const {
  return m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
}

void GLBlendImageLayerBaseFilter::ProcessWholeCanvasNormal(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_material_texcoord")};
  GLBlendLayerDraw::WholeCanvas(ResourceService(), program, m_nCanvasWidth, m_nCanvasHeight,
                                ShaderName("a_position"), texcoords, 1);
}

void GLBlendImageLayerBaseFilter::ProcessWholeCanvasWithMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_material_texcoord"), ShaderName("a_mask_texcoord")};
  GLBlendLayerDraw::WholeCanvas(ResourceService(), program, m_nCanvasWidth, m_nCanvasHeight,
                                ShaderName("a_position"), texcoords, 2);
}

void GLBlendImageLayerBaseFilter::ProcessWholeCanvasWithTwoMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_material_texcoord"), ShaderName("a_mask_texcoord"),
                             ShaderName("a_extra_mask_texcoord")};
  GLBlendLayerDraw::WholeCanvas(ResourceService(), program, m_nCanvasWidth, m_nCanvasHeight,
                                ShaderName("a_position"), texcoords, 3);
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                                           GLVertexBufferObject* positionBuffer,
                                                           GLVertexBufferObject* materialBuffer,
                                                           GLElementBuffer* elementBuffer) {
  const BlendVertexInput inputs[] = {{ShaderName("a_position"), positionBuffer, nullptr},
                                     {ShaderName("a_material_texcoord"), materialBuffer, nullptr}};
  GLBlendLayerDraw::MeshFromBuffers(program, inputs, 2, elementBuffer, kBaseName,
                                    "ProcessMeshTriGridNormal");
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridWithMask(GLProgram* program,
                                                             GLVertexBufferObject* positionBuffer,
                                                             GLVertexBufferObject* materialBuffer,
                                                             GLVertexBufferObject* maskBuffer,
                                                             GLElementBuffer* elementBuffer) {
  const BlendVertexInput inputs[] = {{ShaderName("a_position"), positionBuffer, nullptr},
                                     {ShaderName("a_material_texcoord"), materialBuffer, nullptr},
                                     {ShaderName("a_mask_texcoord"), maskBuffer, nullptr}};
  GLBlendLayerDraw::MeshFromBuffers(program, inputs, 3, elementBuffer, kBaseName,
                                    "ProcessMeshTriGridWithMask");
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridWithTwoMask(
    GLProgram* program, GLVertexBufferObject* positionBuffer, GLVertexBufferObject* materialBuffer,
    GLVertexBufferObject* maskBuffer, GLVertexBufferObject* extraMaskBuffer,
    GLElementBuffer* elementBuffer) {
  const BlendVertexInput inputs[] = {
      {ShaderName("a_position"), positionBuffer, nullptr},
      {ShaderName("a_material_texcoord"), materialBuffer, nullptr},
      {ShaderName("a_mask_texcoord"), maskBuffer, nullptr},
      {ShaderName("a_extra_mask_texcoord"), extraMaskBuffer, nullptr}};
  GLBlendLayerDraw::MeshFromBuffers(program, inputs, 4, elementBuffer, kBaseName,
                                    "ProcessMeshTriGridWithTwoMask");
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridNormal(GLProgram* program,
                                                           const float* positions,
                                                           const float* materialCoords,
                                                           const uint16_t* indices,
                                                           int32_t indexCount) {
  const BlendVertexInput inputs[] = {{ShaderName("a_position"), nullptr, positions},
                                     {ShaderName("a_material_texcoord"), nullptr, materialCoords}};
  GLBlendLayerDraw::MeshFromArrays(program, inputs, 2, indices, indexCount, kBaseName,
                                   "ProcessMeshTriGridNormal");
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridWithMask(
    GLProgram* program, const float* positions, const float* materialCoords,
    const float* maskCoords, const uint16_t* indices, int32_t indexCount) {
  const BlendVertexInput inputs[] = {{ShaderName("a_position"), nullptr, positions},
                                     {ShaderName("a_material_texcoord"), nullptr, materialCoords},
                                     {ShaderName("a_mask_texcoord"), nullptr, maskCoords}};
  GLBlendLayerDraw::MeshFromArrays(program, inputs, 3, indices, indexCount, kBaseName,
                                   "ProcessMeshTriGridWithMask");
}

void GLBlendImageLayerBaseFilter::ProcessMeshTriGridWithTwoMask(
    GLProgram* program, const float* positions, const float* materialCoords,
    const float* maskCoords, const float* extraMaskCoords, const uint16_t* indices,
    int32_t indexCount) {
  const BlendVertexInput inputs[] = {
      {ShaderName("a_position"), nullptr, positions},
      {ShaderName("a_material_texcoord"), nullptr, materialCoords},
      {ShaderName("a_mask_texcoord"), nullptr, maskCoords},
      {ShaderName("a_extra_mask_texcoord"), nullptr, extraMaskCoords}};
  GLBlendLayerDraw::MeshFromArrays(program, inputs, 4, indices, indexCount, kBaseName,
                                   "ProcessMeshTriGridWithTwoMask");
}

}  // namespace ServiceEngine
