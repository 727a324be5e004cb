/*
 * Draws an indexed mesh from GPU buffers, sampling an image together with an offset texture.
 * Initialize copies the shared factors and registers the program; the flags read by GetDefines are
 * also read by SetUniforms, so they should be set before Initialize and kept as they are. Each
 * draw first checks its buffers, then binds the target, the program, the two textures and the
 * uniforms, and finally releases the target.
 */
#include "effect/reshape/filter/GLFacialRefineV2WarpFilter.h"

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLElementBuffer.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLFacialRefineV2WarpFilter";
constexpr uint32_t kVertexId = 2310547205u;
constexpr uint32_t kFragmentId = 2310547206u;

}  // namespace

GLFacialRefineV2WarpFilter::GLFacialRefineV2WarpFilter() = default;

GLFacialRefineV2WarpFilter::~GLFacialRefineV2WarpFilter() = default;

bool GLFacialRefineV2WarpFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", kClassName, "Initialize");
    return false;
  }
  // The factors are copied once, so a later change in the global state does not reach this filter
  // until Initialize runs again. With no global state the members keep the values they had.
  if (const ServiceEngine::GlobalStateService* state =
          m_pServiceContextRef->GetGlobalStateService()) {
    m_fEdgeSuppressionFactor = state->m_fEdgeSuppressionFactor;
    m_fExpandFactor = state->GetOffsetExpandFactor();
    m_fInvExpandFactor = 1.0f / m_fExpandFactor;
  }
  m_pRefProgram = RegisterProgram("FACIAL_REFINE_V2_WARP", kVertexId, kFragmentId,
                                  "FacialRefineV2Warp_vertex", "FacialRefineV2Warp_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLFacialRefineV2WarpFilter::GetDefines() {
  using ServiceEngine::GLBlendShaderText;
  // Liquid is the one flag here that only changes the defines; the other three also decide which
  // uniforms are sent. Liquid and UV map alone give "LIQUID;ENABLE_UVMAP".
  return GLBlendShaderText::JoinDefines({m_bEdgeSuppression ? "ENABLE_EG_SUPPRESSION" : "",
                                         m_bCatMullRomSample ? "DEF_CATMULL_ROM" : "",
                                         m_bLiquid ? "LIQUID" : "",
                                         m_bUVMap ? "ENABLE_UVMAP" : ""});
}

void GLFacialRefineV2WarpFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_image_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0], "s_offset_texture");
}

bool GLFacialRefineV2WarpFilter::CheckTexture() {
  // Both textures are required: the image is slot 0 of the sources, the offsets slot 0 of the
  // materials, and the two slots are independent of each other.
  if (m_pSourceTextures[0] == nullptr || m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Image/Offset Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return true;
}

void GLFacialRefineV2WarpFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  if (m_bCatMullRomSample) {
    program->SetUniform1f(ShaderName("u_Width"), static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f(ShaderName("u_Height"), static_cast<float>(m_nCanvasHeight));
  }
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  // One 2 x 2 matrix, not transposed, so OpenGL takes its four floats column by column.
  program->SetUniformMatrix2fv(ShaderName("u_transform_matrix"), 1, false, m_aTransformMatrix);
  // The inverse factor is sent in every mode, whereas the factor itself goes out only in UV-map
  // mode, at the end.
  program->SetUniform1f(ShaderName("u_inv_expand_factor"), m_fInvExpandFactor);
  if (m_bEdgeSuppression) {
    program->SetUniform1f(ShaderName("u_edge_suppression_factor"), m_fEdgeSuppressionFactor);
  }
  if (m_bUVMap) program->SetUniform1f(ShaderName("u_expand_factor"), m_fExpandFactor);
}

void GLFacialRefineV2WarpFilter::FilterMeshTriGrid(
    ServiceEngine::GLVertexBufferObject* positionBuffer,
    ServiceEngine::GLVertexBufferObject* texcoordBuffer,
    ServiceEngine::GLVertexBufferObject* offsetTexcoordBuffer,
    ServiceEngine::GLVertexBufferObject* faceScaleBuffer,
    ServiceEngine::GLElementBuffer* indexBuffer) {
  if (!IsEnableRender()) return;
  // This order is repeated in the attribute names further down; a buffer added or moved here must
  // be added or moved there, and the count of 4 kept in step.
  ServiceEngine::GLVertexBufferObject* const buffers[] = {positionBuffer, texcoordBuffer,
                                                          offsetTexcoordBuffer, faceScaleBuffer};
  // An unfilled buffer's attribute offset would be read as a client address.
  bool complete = indexBuffer != nullptr && indexBuffer->m_nEboId != 0;
  for (ServiceEngine::GLVertexBufferObject* vbo : buffers) {
    // The order of the tests matters: once one fails, the rest are short-circuited, so a null
    // buffer is never dereferenced.
    complete = complete && vbo != nullptr && vbo->IsValid() && vbo->m_bIsFilled;
  }
  if (!complete) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::vertex or element buffer is missing, draw skipped.", kClassName,
            "FilterMeshTriGrid");
    return;
  }
  // Reached only with complete buffers, so the return above needs no UnbindFBO.
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "FilterMeshTriGrid");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  // The program is made current before SetUniforms, because OpenGL uniform calls apply to the
  // program in use.
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  const char* const names[] = {ShaderName("a_position"), ShaderName("a_texcoord"),
                               ShaderName("a_offset_texcoord"), ShaderName("a_face_scales")};
  DrawIndexedMesh(m_pRefProgram, names, buffers, 4, indexBuffer, kClassName, "FilterMeshTriGrid");
  UnbindFBO();
}

}  // namespace EffectEngine
