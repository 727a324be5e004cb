#include "service/filter/GLBlendColorLayerBaseFilter.h"

#include "config/log/Log.h"
#include "service/filter/GLBlendLayerDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

GLBlendColorLayerBaseFilter::GLBlendColorLayerBaseFilter() = default;

GLBlendColorLayerBaseFilter::~GLBlendColorLayerBaseFilter() = default;

bool GLBlendColorLayerBaseFilter::InitializeBlendProgram(BlendProgram program,
                                                         const char* className) {
  const BlendProgramInfo* info = GLBlendLayerDraw::PrepareProgram(*this, program, className);
  if (info == nullptr) return false;
  // The base's registration finds the program just built under the same key, and fixes the
  // names by which the draws address its inputs.
  m_pRefProgram = RegisterProgram(info->pFilterKey, info->nVertexId, info->nFragmentId, "", "");
  return m_pRefProgram != nullptr;
}

std::string GLBlendColorLayerBaseFilter::BuildDefines(int maskCount, int32_t maskChannelType,
                                                      int32_t extraMaskChannelType) const {
  return GLBlendLayerDraw::LayerDefines(*this, false, m_nBlendMode, false, m_bBlendAlpha, maskCount,
                                        maskChannelType, extraMaskChannelType);
}

void GLBlendColorLayerBaseFilter::BindLayerTextures(int maskCount) {
  GLBlendLayerDraw::BindLayerTextures(*this, false, maskCount);
}

bool GLBlendColorLayerBaseFilter::CheckLayerTextures(const char* className, int maskCount,
                                                     const char* missingMessage) {
  return GLBlendLayerDraw::CheckLayerTextures(*this, false, maskCount, className, missingMessage);
}

void GLBlendColorLayerBaseFilter::SetColorLayerUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLBaseFilter::SetUniforms(program);
  program->SetUniform3f(ShaderName("u_mix_color"), m_fMixColor[0], m_fMixColor[1], m_fMixColor[2]);
  program->SetUniform1f(ShaderName("u_alpha"), m_fAlpha);
}

void GLBlendColorLayerBaseFilter::ProcessWholeCanvasNormal(GLProgram* program) {
  DrawCanvasQuad(program, ShaderName("a_position"), nullptr, 0, "ProcessWholeCanvasNormal");
}

void GLBlendColorLayerBaseFilter::ProcessWholeCanvasWithMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 1, "ProcessWholeCanvasWithMask");
}

void GLBlendColorLayerBaseFilter::ProcessWholeCanvasWithTwoMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_mask_texcoord"), ShaderName("a_extra_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 2, "ProcessWholeCanvasWithTwoMask");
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
