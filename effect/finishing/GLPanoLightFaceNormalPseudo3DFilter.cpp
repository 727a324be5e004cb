/*
 * Draws one face's textured mesh into the bound target with source-alpha blending and, on request,
 * a depth test. Initialize fixes which names the program uses, and the texture, uniform and
 * attribute lookups of each draw rely on that. Draw3DMesh sets the GL state, leaves the attribute
 * work to DrawPanoLightMesh and puts blending and depth test off again. The normal matrix and the
 * depth switch are plain members, read at the draw, so they can be set anew for each face.
 */
#include "effect/finishing/GLPanoLightFaceNormalPseudo3DFilter.h"

#include <cstdint>
#include <string>

#include "config/log/Log.h"
#include "effect/finishing/GLPanoLightFaceMaskFilter.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLPanoLightFaceNormalPseudo3DFilter";
constexpr const char kNameScope[] = "PanoLight";
constexpr uint32_t kFamilyId = 1002175023u;

}  // namespace

GLPanoLightFaceNormalPseudo3DFilter::GLPanoLightFaceNormalPseudo3DFilter() = default;

GLPanoLightFaceNormalPseudo3DFilter::~GLPanoLightFaceNormalPseudo3DFilter() = default;

const char* GLPanoLightFaceNormalPseudo3DFilter::Name(const char* fullName) const {
  return ServiceEngine::ShaderTable::GetName(kNameScope, fullName, m_bFullNames);
}

bool GLPanoLightFaceNormalPseudo3DFilter::Initialize() {
  m_pRefProgram = nullptr;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", kClassName, "Initialize");
    return false;
  }
  const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  // Kept from Initialize on, so that the names asked for at a draw fit the program registered here
  // even if the global flag changes later.
  m_bFullNames = state != nullptr && state->m_bShaderName;
  m_pRefProgram = RegisterProgram("PANO_LIGHT_FACE_NORMAL_PSEUDO_3D",
                                  ServiceEngine::MakeIdPairKey(kFamilyId, 3617442848u),
                                  ServiceEngine::MakeIdPairKey(kFamilyId, 3621381828u),
                                  PanoLightShaderText("PanoLightFaceNormalPseudo3D_vertex"),
                                  PanoLightShaderText("PanoLightFaceNormalPseudo3D_fragment"));
  return m_pRefProgram != nullptr;
}

void GLPanoLightFaceNormalPseudo3DFilter::BindTextures() {
  // The face normal image comes from the material slots; the source slots are not read by this
  // filter.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pMaterialTextures[0],
                       Name("s_normal_texture"));
}

void GLPanoLightFaceNormalPseudo3DFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // Without transposing, GL reads the nine floats column by column: the first three are the first
  // column.
  program->SetUniformMatrix3fv(Name("u_normalMatrix"), 1, false, m_fNormalMatrix);
}

bool GLPanoLightFaceNormalPseudo3DFilter::CheckTexture() {
  if (m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Normal Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return true;
}

void GLPanoLightFaceNormalPseudo3DFilter::Draw3DMesh(
    ServiceEngine::GLVertexBufferObject* positions, ServiceEngine::GLVertexBufferObject* texcoords,
    ServiceEngine::GLVertexBufferObject* pointWeights, ServiceEngine::GLElementBuffer* indices) {
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "Draw3DMesh");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  glEnable(GL_BLEND);
  // A pixel of alpha 0.25 becomes a quarter of the new normal and three quarters of what the
  // target held, for the alpha channel too.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (m_bDepthTest) {
    glEnable(GL_DEPTH_TEST);
    // Depth is cleared at each call, so triangles of one mesh hide each other but an earlier face
    // does not hide a later one.
    glClear(GL_DEPTH_BUFFER_BIT);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  const char* names[] = {Name("a_position"), Name("a_texcoord"), Name("a_point_normal")};
  // Floats a vertex, in the same order as the names and buffers.
  const int sizes[] = {3, 2, 4};
  ServiceEngine::GLVertexBufferObject* const buffers[] = {positions, texcoords, pointWeights};
  DrawPanoLightMesh(m_pRefProgram, names, sizes, buffers, 3, indices, kClassName);
  // These resets also run when DrawPanoLightMesh skips the draw for a missing buffer, so the blend
  // and depth state does not leak into the next pass.
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  UnbindFBO();
}

}  // namespace EffectEngine
