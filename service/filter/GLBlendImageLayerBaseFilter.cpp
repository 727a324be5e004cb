#include "service/filter/GLBlendImageLayerBaseFilter.h"

#include "config/log/Log.h"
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
  const BlendProgramInfo* info = GLBlendLayerDraw::PrepareProgram(*this, program, className);
  if (info == nullptr) return false;
  // The base's registration finds the program just built under the same key, and fixes the
  // names by which the draws address its inputs.
  m_pRefProgram = RegisterProgram(info->pFilterKey, info->nVertexId, info->nFragmentId, "", "");
  return m_pRefProgram != nullptr;
}

std::string GLBlendImageLayerBaseFilter::BuildDefines(int maskCount, int32_t maskChannelType,
                                                      int32_t extraMaskChannelType) const {
  return GLBlendLayerDraw::LayerDefines(*this, true, m_nBlendMode, m_bRefineMaterialColor,
                                        m_bBlendAlpha, maskCount, maskChannelType,
                                        extraMaskChannelType);
}

void GLBlendImageLayerBaseFilter::BindLayerTextures(int maskCount) {
  GLBlendLayerDraw::BindLayerTextures(*this, true, maskCount);
}

bool GLBlendImageLayerBaseFilter::CheckLayerTextures(const char* className, int maskCount,
                                                     const char* missingMessage) {
  return GLBlendLayerDraw::CheckLayerTextures(*this, true, maskCount, className, missingMessage);
}

void GLBlendImageLayerBaseFilter::SetImageLayerUniforms(GLProgram* program) {
  if (program == nullptr) return;
  GLBaseFilter::SetUniforms(program);
  program->SetUniform1f(ShaderName("u_alpha"), m_fAlpha);
}

void GLBlendImageLayerBaseFilter::ProcessWholeCanvasNormal(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_material_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 1, "ProcessWholeCanvasNormal");
}

void GLBlendImageLayerBaseFilter::ProcessWholeCanvasWithMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_material_texcoord"), ShaderName("a_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 2, "ProcessWholeCanvasWithMask");
}

void GLBlendImageLayerBaseFilter::ProcessWholeCanvasWithTwoMask(GLProgram* program) {
  const char* texcoords[] = {ShaderName("a_material_texcoord"), ShaderName("a_mask_texcoord"),
                             ShaderName("a_extra_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 3, "ProcessWholeCanvasWithTwoMask");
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
