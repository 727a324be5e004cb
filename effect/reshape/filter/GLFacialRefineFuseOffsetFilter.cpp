/*
 * Registers a shader program and draws caller-supplied indexed triangles with it into the bound
 * target. Initialize comes first, because the draw dereferences the program it stores; the source
 * texture and canvas size are set before each draw that needs new ones. FilterMeshTriGrid then
 * checks the mesh, binds the target, and lets BindTextures and SetUniforms supply the shader's
 * inputs. The mesh check is borrowed from the normal mesh warp filter, so both filters refuse the
 * same meshes.
 */
#include "effect/reshape/filter/GLFacialRefineFuseOffsetFilter.h"

#include "config/log/Log.h"
#include "effect/reshape/filter/GLFacialRefineNormalMeshWarpFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLFacialRefineFuseOffsetFilter";
constexpr uint32_t kVertexId = 2170436218u;
constexpr uint32_t kFragmentId = 2171500735u;

}  // namespace

GLFacialRefineFuseOffsetFilter::GLFacialRefineFuseOffsetFilter() = default;

GLFacialRefineFuseOffsetFilter::~GLFacialRefineFuseOffsetFilter() = default;

bool GLFacialRefineFuseOffsetFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", kClassName, "Initialize");
    return false;
  }
  // A missing global state is not an error: the factors keep their defaults, 8 and 0.125. The two
  // are set together so that they stay reciprocal, which needs a factor other than zero.
  if (const ServiceEngine::GlobalStateService* state =
          m_pServiceContextRef->GetGlobalStateService()) {
    m_fExpandFactor = state->GetOffsetExpandFactor();
    m_fInvExpandFactor = 1.0f / m_fExpandFactor;
  }
  m_pRefProgram =
      RegisterProgram("FACIAL_REFINE_FUSE_OFFSET", kVertexId, kFragmentId,
                      "FacialRefineFuseOffset_vertex", "FacialRefineFuseOffset_fragment");
  return m_pRefProgram != nullptr;
}

std::string GLFacialRefineFuseOffsetFilter::GetDefines() { return std::string(); }

void GLFacialRefineFuseOffsetFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLFacialRefineFuseOffsetFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  if (m_bCatMullRomSample) {
    program->SetUniform1f(ShaderName("u_Width"), static_cast<float>(m_nCanvasWidth));
    program->SetUniform1f(ShaderName("u_Height"), static_cast<float>(m_nCanvasHeight));
  }
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform1f(ShaderName("u_expand_factor"), m_fExpandFactor);
  program->SetUniform1f(ShaderName("u_inv_expand_factor"), m_fInvExpandFactor);
}

void GLFacialRefineFuseOffsetFilter::FilterMeshTriGrid(const float* positions,
                                                       const float* texcoords, int32_t vertexCount,
                                                       const uint16_t* indices,
                                                       int32_t indexCount) {
  if (!IsEnableRender()) return;
  if (indexCount <= 0) return;
  // All checks on the mesh run before BindFBO, so a refused mesh returns with no target left
  // bound.
  if (!ServiceEngine::GLFacialRefineNormalMeshWarpFilter::IsDrawableMesh(
          positions, texcoords, vertexCount, indices, indexCount, kClassName, "FilterMeshTriGrid",
          LV_TAG_EFFECT)) {
    return;
  }
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "FilterMeshTriGrid");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  // OpenGL uniform calls write to the program in use, so this has to come before SetUniforms.
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  // Names and arrays are paired by position: entry 0 is the destination, entry 1 the source
  // coordinate. Reorder both or neither, and keep the count passed below in step.
  const char* const names[] = {ShaderName("a_position"), ShaderName("a_texcoord")};
  const float* const arrays[] = {positions, texcoords};
  DrawIndexedMesh(m_pRefProgram, names, arrays, 2, indices, indexCount, kClassName,
                  "FilterMeshTriGrid");
  UnbindFBO();
}

}  // namespace EffectEngine
