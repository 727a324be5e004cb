/*
 * Draws a face mesh with depth testing, displaced by the difference between two model shapes.
 * Initialize fixes the program variant and the naming scheme, so m_bShowFactor has to be set
 * before it and keep its value through the draws that follow. Draw3DMesh checks its buffers, binds
 * the target, uploads through BindTextures and SetUniforms, and feeds three parallel vertex
 * streams to one indexed draw. Matrices, strength and directions are read at draw time, so they
 * may change between draws.
 */
#include "effect/reshape/filter/GLFacialRefineWarp3DFilter.h"

#include <algorithm>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLElementBuffer.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLFacialRefineWarp3DFilter";
// The compaction scope of the built-in texts of this program.
constexpr const char kNameScope[] = "FacialRefineWarp3D";
// First id of the shader file names of the reshape programs.
constexpr uint32_t kFamilyId = 1002175023u;
constexpr uint32_t kVertexId = 1489706311u;
constexpr uint32_t kFragmentId = 1494482371u;
// Three floats a vertex, tightly packed.
constexpr GLsizei kVertexStride = 3 * sizeof(float);

std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

// The null test has to come first, since the other conditions read through the pointer.
bool IsFilled(ServiceEngine::GLVertexBufferObject* vbo) {
  return vbo != nullptr && vbo->IsValid() && vbo->m_bIsFilled && vbo->m_nSize > 0;
}

}  // namespace

GLFacialRefineWarp3DFilter::GLFacialRefineWarp3DFilter() = default;

GLFacialRefineWarp3DFilter::~GLFacialRefineWarp3DFilter() = default;

const char* GLFacialRefineWarp3DFilter::Name(const char* fullName) const {
  return ServiceEngine::ShaderTable::GetName(kNameScope, fullName, m_bFullNames);
}

bool GLFacialRefineWarp3DFilter::Initialize() {
  m_pRefProgram = nullptr;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", kClassName, "Initialize");
    return false;
  }
  // The state is optional, and without it m_bFullNames is false. The flag has to match the program
  // registered below, because Name() uses it to choose the uniform and attribute names looked up
  // at draw time.
  const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  m_bFullNames = state != nullptr && state->m_bShaderName;
  m_pRefProgram = RegisterProgram(
      "FACIAL_REFINE_3D_WARP", ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kFamilyId, kFragmentId),
      EmbeddedText("FacialRefineWarp3D_vertex"), EmbeddedText("FacialRefineWarp3D_fragment"));
  return m_pRefProgram != nullptr;
}

std::string GLFacialRefineWarp3DFilter::GetDefines() { return m_bShowFactor ? "SHOW_FACTOR" : ""; }

void GLFacialRefineWarp3DFilter::BindTextures() {
  // The grey of the factor reads no texture, and its program declares no sampler.
  if (m_bShowFactor) return;
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLFacialRefineWarp3DFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniformMatrix4fv(Name("u_mvpMatrix"), 1, false, m_fMatrices);
  program->SetUniform1f(Name("u_strength"), m_fStrength);
  program->SetUniform3f(Name("u_view_position_vec"), m_fViewPosition[0], m_fViewPosition[1],
                        m_fViewPosition[2]);
  program->SetUniform3f(Name("u_light_dir"), m_fLightDir[0], m_fLightDir[1], m_fLightDir[2]);
}

void GLFacialRefineWarp3DFilter::SetMatrices(const float* matrices) {
  // Null keeps the matrices already held, the identity at first; any other pointer must have 32
  // readable floats behind it.
  if (matrices == nullptr) return;
  std::copy(matrices, matrices + kMatrixFloats, m_fMatrices);
}

void GLFacialRefineWarp3DFilter::Draw3DMesh(ServiceEngine::GLVertexBufferObject* faceMesh,
                                            ServiceEngine::GLVertexBufferObject* sourceModel,
                                            ServiceEngine::GLVertexBufferObject* targetModel,
                                            ServiceEngine::GLElementBuffer* elements) {
  if (!IsEnableRender()) return;
  // These checks come before BindFBO, so a draw skipped here has bound no target and changed no
  // depth state.
  if (!IsFilled(faceMesh) || !IsFilled(sourceModel) || !IsFilled(targetModel) ||
      elements == nullptr || elements->m_nEboId == 0) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::a vertex or element buffer is missing or empty, draw skipped.",
            kClassName, "Draw3DMesh");
    return;
  }
  // The shapes are read vertex by vertex beside the mesh: a shorter one would be read past
  // its end.
  if (sourceModel->m_nSize != faceMesh->m_nSize || targetModel->m_nSize != faceMesh->m_nSize) {
    // Sizes are in bytes, 12 a vertex: a mesh of 100 vertices takes 1200, and a shape one vertex
    // short, with 1188, ends here.
    LV_LOGE(LV_TAG_EFFECT,
            "%s::%s::vertex buffers differ in size (mesh %lld, source %lld, target %lld bytes), "
            "draw skipped.",
            kClassName, "Draw3DMesh", static_cast<long long>(faceMesh->m_nSize),
            static_cast<long long>(sourceModel->m_nSize),
            static_cast<long long>(targetModel->m_nSize));
    return;
  }
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "Draw3DMesh");
    return;
  }
  glEnable(GL_DEPTH_TEST);
  // glClear obeys the depth mask, so depth writes have to be on before the clear, or old depths
  // would remain and could hide parts of this face. Colour is not cleared: the mesh lands on what
  // the target already holds.
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
  glClear(GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);

  // Names and buffers pair by index. Exchanging the last two entries in one array alone would
  // reverse the shape difference, and with it the warp.
  const char* const names[] = {Name("a_position"), Name("a_model_src_point"),
                               Name("a_model_dst_point")};
  ServiceEngine::GLVertexBufferObject* const buffers[] = {faceMesh, sourceModel, targetModel};
  for (int i = 0; i < 3; ++i) {
    // An attribute pointer records the array buffer bound at that moment, so the Bind has to come
    // first; the null pointer then means byte offset 0 in that buffer.
    buffers[i]->Bind();
    m_pRefProgram->SetVertexAttribPointer(names[i], 3, GL_FLOAT, false, kVertexStride, nullptr);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements->m_nEboId);
  if (elements->m_nCount > 0) {
    glDrawElements(GL_TRIANGLES, elements->m_nCount, GL_UNSIGNED_SHORT, nullptr);
  }
  for (const char* name : names) {
    const GLint location = m_pRefProgram->GetAttribLocation(name);
    // An attribute that the linked program does not use has location -1, which is no valid index
    // once cast to unsigned. An array left enabled would carry over into later draws.
    if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  UnbindFBO();
  glDisable(GL_DEPTH_TEST);
}

}  // namespace EffectEngine
