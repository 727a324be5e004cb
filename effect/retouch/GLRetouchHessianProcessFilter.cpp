/*
 * Draws one textured rectangle that blends a retouched face region into the frame. Initialize
 * registers the program, after which the caller sets the inputs and factors and calls FilterToFBO
 * with the rectangle's vertices. Unlike the foggy passes it supplies its own geometry, with
 * separate coordinates for the frame and for the region textures. The draw goes through
 * client-side vertex arrays, so the order of GL calls in FilterToFBO matters.
 */
#include "effect/retouch/GLRetouchHessianProcessFilter.h"

#include "config/log/Log.h"
#include "service/core/MakeIdPairKey.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFamilyId = 1002175023u;
constexpr uint32_t kVertexId = 2699363734u;
constexpr uint32_t kFragmentId = 2728496118u;
// Two tightly packed floats make one vertex, so vertex i starts at element 2 * i and four vertices
// fill the eight floats of each array.
constexpr GLsizei kPackedStride = 2 * sizeof(float);

std::string EmbeddedText(const char* name) {
  // Building a std::string from a null pointer is undefined, so a missing text becomes an empty
  // string.
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLRetouchHessianProcessFilter::GLRetouchHessianProcessFilter() = default;

GLRetouchHessianProcessFilter::~GLRetouchHessianProcessFilter() = default;

bool GLRetouchHessianProcessFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "GLRetouchHessianProcessFilter::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  // Cleared before registration, so the frame is always read from source 0, which has to be a
  // texture other than the target.
  m_bUseFBOFetch = false;
  m_pRefProgram = RegisterProgram(
      "RETOUCH_HESSIAN_PROCESS", ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kFamilyId, kFragmentId),
      EmbeddedText("ResterRoiQuad_vertex"), EmbeddedText("RetouchHessianProcess_fragment"));
  return m_pRefProgram != nullptr;
}

void GLRetouchHessianProcessFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0],
                       "s_roi_facemask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaterialTextures[1], "s_roi_hessian_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaterialTextures[2],
                       "s_roi_baselayer_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pMaterialTextures[3], "s_skinmap_texture");
}

void GLRetouchHessianProcessFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // Positions arrive in canvas pixels, and this matrix takes them to clip space; without it the
  // rectangle would not land on the face.
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform1f(ShaderName("u_retouch_factor"), m_fRetouchFactor);
  program->SetUniform1f(ShaderName("u_spotless_factor"), m_fSpotlessFactor);
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
}

bool GLRetouchHessianProcessFilter::CheckTexture() {
  // Every texture that BindTextures binds is tested, and a single missing one fails the check.
  if (m_pSourceTextures[0] != nullptr && m_pMaterialTextures[0] != nullptr &&
      m_pMaterialTextures[1] != nullptr && m_pMaterialTextures[2] != nullptr &&
      m_pMaterialTextures[3] != nullptr) {
    return true;
  }
  LV_LOGE(LV_TAG_EFFECT,
          "GLRetouchHessianProcessFilter::%s::return false. Bind Texture is nullptr!",
          "CheckTexture");
  return false;
}

void GLRetouchHessianProcessFilter::FilterToFBO(const float positions[8], const float texcoords[8],
                                                const float roiCoords[8]) {
  // Missing arrays end the call silently, before the target is bound.
  if (positions == nullptr || texcoords == nullptr || roiCoords == nullptr) return;
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "GLRetouchHessianProcessFilter::%s::BindFBO fail", "FilterToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  // With a buffer still bound, GL would read the addresses below as offsets into that buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // the pointers below are client memory
  ServiceEngine::GLProgram* program = m_pRefProgram;
  program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                  positions);
  program->SetVertexAttribPointer(ShaderName("a_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                  texcoords);
  program->SetVertexAttribPointer(ShaderName("a_roi_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                  roiCoords);
  // A strip of four vertices forms triangles 0-1-2 and 1-2-3, so the corners must come in zigzag
  // order, for example top left, bottom left, top right, bottom right. Client arrays are read
  // during this call, so the caller's memory must stay valid until it returns.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // An attribute left enabled would keep pointing at the caller's arrays, and a later draw could
  // read them after they are gone.
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_texcoord");
  DisableAttribute(program, "a_roi_texcoord");
  UnbindFBO();
}

}  // namespace EffectEngine
