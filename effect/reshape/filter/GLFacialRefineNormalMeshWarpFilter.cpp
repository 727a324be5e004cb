/*
 * Draws a textured triangle mesh, either from client arrays or from buffers already on the GPU,
 * and offers the mesh check that other filters share. Three flags shape both the program's defines
 * and the uniforms that are sent, so they belong before Initialize and should stay unchanged while
 * that program is used. Both draw overloads name the same two attributes and hand over to
 * FilterIndexedMesh. Only the client-array overload checks its mesh itself.
 */
#include "effect/reshape/filter/GLFacialRefineNormalMeshWarpFilter.h"

#include <cmath>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr const char kClassName[] = "GLFacialRefineNormalMeshWarpFilter";
constexpr uint32_t kVertexId = 2964262565u;
constexpr uint32_t kFragmentId = 3162272328u;

}  // namespace

bool GLFacialRefineNormalMeshWarpFilter::Initialize() {
  if (!HasServiceContext(kClassName)) return false;
  // Without a global state the member defaults stay in force. The inverse is derived from the
  // factor just read, so the pair always matches here: a factor of 4 gives 0.25.
  if (const GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService()) {
    m_fExpandFactor = state->GetOffsetExpandFactor();
    m_fInvExpandFactor = 1.0f / m_fExpandFactor;
    m_fEdgeSuppressionFactor = state->m_fEdgeSuppressionFactor;
  }
  m_pRefProgram =
      RegisterProgram("FACIAL_REFINE_NORMAL_MESH_WARP", kVertexId, kFragmentId,
                      "FacialRefineNormalMeshWarp_vertex", "FacialRefineNormalMeshWarp_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLFacialRefineNormalMeshWarpFilter::GetDefines() {
  // A switched-off flag contributes an empty entry. Edge suppression and UV map together, without
  // Catmull-Rom, give "ENABLE_EG_SUPPRESSION;ENABLE_UVMAP".
  return GLBlendShaderText::JoinDefines({m_bEdgeSuppression ? "ENABLE_EG_SUPPRESSION" : "",
                                         m_bCatMullRomSample ? "DEF_CATMULL_ROM" : "",
                                         m_bUVMap ? "ENABLE_UVMAP" : ""});
}

void GLFacialRefineNormalMeshWarpFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // Each optional group of uniforms follows the same flag as its define above; a new flag needs
  // both places changed.
  if (m_bCatMullRomSample) {
    program->SetUniform1f(ShaderName("u_Width"), static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f(ShaderName("u_Height"), static_cast<float>(m_nCanvasHeight));
  }
  if (m_bEdgeSuppression) {
    program->SetUniform1f(ShaderName("u_edge_suppression_factor"), m_fEdgeSuppressionFactor);
  }
  if (m_bUVMap) {
    program->SetUniform1f(ShaderName("u_expand_factor"), m_fExpandFactor);
    program->SetUniform1f(ShaderName("u_inv_expand_factor"), m_fInvExpandFactor);
  }
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
}

// Checks the indices before the vertices and stops at the first failure, so at most one message is
// logged per call. The tag is a parameter because callers log under different ones.
bool GLFacialRefineNormalMeshWarpFilter::IsDrawableMesh(const float* positions,
                                                        const float* texcoords, int32_t vertexCount,
                                                        const uint16_t* indices, int32_t indexCount,
                                                        const char* className,
                                                        const char* operation, const char* tag) {
  if (positions == nullptr || texcoords == nullptr || indices == nullptr) {
    LV_LOGE(tag, "%s::%s::vertex or index array is nullptr, draw skipped.", className, operation);
    return false;
  }
  for (int32_t i = 0; i < indexCount; ++i) {
    const int32_t index = indices[i];
    // Valid indices run from 0 to vertexCount - 1: with 4 vertices, index 4 is refused. Widening
    // to a signed 32-bit value first keeps the comparison signed, so a negative count refuses any
    // index.
    if (index >= vertexCount) {
      LV_LOGE(tag, "%s::%s::index %d at %d is beyond the mesh's %d vertices, draw skipped.",
              className, operation, index, i, vertexCount);
      return false;
    }
  }
  // Every vertex, referenced or not: the mesh is refused as a whole.
  for (int64_t i = 0; i < 2 * static_cast<int64_t>(vertexCount); ++i) {
    // The counter runs over floats, not vertices, with x at 2k and y at 2k + 1; a bad value at i =
    // 5 is therefore reported as vertex 2. It is 64 bits wide so that doubling a large vertexCount
    // cannot overflow.
    if (!std::isfinite(positions[i]) || !std::isfinite(texcoords[i])) {
      LV_LOGE(tag, "%s::%s::vertex %d is not finite, draw skipped.", className, operation,
              static_cast<int>(i / 2));
      return false;
    }
  }
  return true;
}

void GLFacialRefineNormalMeshWarpFilter::FilterMeshTriGrid(const float* positions,
                                                           const float* texcoords,
                                                           int32_t vertexCount,
                                                           const uint16_t* indices,
                                                           int32_t indexCount) {
  // An empty mesh returns silently, before the array check could log anything about null pointers.
  if (indexCount <= 0) return;
  if (!IsDrawableMesh(positions, texcoords, vertexCount, indices, indexCount, kClassName,
                      "FilterMeshTriGrid")) {
    return;
  }
  const char* const names[] = {ShaderName("a_dst_position"), ShaderName("a_src_texcoord")};
  const float* const arrays[] = {positions, texcoords};
  FilterIndexedMesh(kClassName, "FilterMeshTriGrid", names, arrays, 2, indices, indexCount);
}

void GLFacialRefineNormalMeshWarpFilter::FilterMeshTriGrid(GLVertexBufferObject* positionBuffer,
                                                           GLVertexBufferObject* texcoordBuffer,
                                                           GLElementBuffer* indexBuffer) {
  // Same names in the same order as the client-array overload, since both feed one program; each
  // buffer must stand at the index of its attribute.
  const char* const names[] = {ShaderName("a_dst_position"), ShaderName("a_src_texcoord")};
  GLVertexBufferObject* const buffers[] = {positionBuffer, texcoordBuffer};
  FilterIndexedMesh(kClassName, "FilterMeshTriGrid", names, buffers, 2, indexBuffer);
}

}  // namespace ServiceEngine
