/*
 * Draws a rectangle of the canvas with two textures, one read at the rectangle's own place and one
 * stretched over it whole. Subclasses supply the fragment shader through InitializeFuseProgram and
 * their strengths through SetUniforms, while the geometry and the draw sequence live here.
 * FilterRoiToFBO calls the virtual SetUniforms, so a subclass's override takes part in each draw
 * and has to call the base version for the projection and expand factors.
 */
#include "effect/reshape/filter/GLFacialRefineV2FuseOffsetBaseFilter.h"

#include <cmath>

#include "config/log/Log.h"
#include "effect/brighten/PackedQuad.h"
#include "service/core/GlobalStateService.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLVertexBufferObject.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLFacialRefineV2FuseOffsetBaseFilter";
constexpr uint32_t kVertexId = 2310547201u;

}  // namespace

GLFacialRefineV2FuseOffsetBaseFilter::GLFacialRefineV2FuseOffsetBaseFilter() = default;

GLFacialRefineV2FuseOffsetBaseFilter::~GLFacialRefineV2FuseOffsetBaseFilter() = default;

// The key and fragment shader vary by subclass, whereas the vertex shader is fixed, so each
// fragment shader must accept that shader's outputs. Without a global state the factors stay at 8
// and 0.125.
bool GLFacialRefineV2FuseOffsetBaseFilter::InitializeFuseProgram(const char* className,
                                                                 const char* programKey,
                                                                 uint32_t fragmentId,
                                                                 const char* fragmentShader) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
    return false;
  }
  if (const ServiceEngine::GlobalStateService* state =
          m_pServiceContextRef->GetGlobalStateService()) {
    m_fExpandFactor = state->GetOffsetExpandFactor();
    m_fInvExpandFactor = 1.0f / m_fExpandFactor;
  }
  m_pRefProgram = RegisterProgram(programKey, kVertexId, fragmentId,
                                  "FacialRefineV2FuseOffset_vertex", fragmentShader);
  return m_pRefProgram != nullptr;
}

std::string GLFacialRefineV2FuseOffsetBaseFilter::GetDefines() { return std::string(); }

void GLFacialRefineV2FuseOffsetBaseFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0], "s_roi_texture");
}

bool GLFacialRefineV2FuseOffsetBaseFilter::CheckTexture() {
  // Only the pointers are tested. The message carries the base class's name whichever subclass is
  // running, unlike the one in InitializeFuseProgram.
  if (m_pSourceTextures[0] == nullptr || m_pMaterialTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src/Roi Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return true;
}

void GLFacialRefineV2FuseOffsetBaseFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform1f(ShaderName("u_expand_factor"), m_fExpandFactor);
  program->SetUniform1f(ShaderName("u_inv_expand_factor"), m_fInvExpandFactor);
}

void GLFacialRefineV2FuseOffsetBaseFilter::FilterRoiToFBO(float x, float y, float width,
                                                          float height) {
  if (!IsEnableRender()) return;
  // A NaN or infinity here would spread into the positions and texture coordinates computed below.
  // A zero width or height passes and merely gives triangles without area.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::the rectangle is not finite, draw skipped.", kClassName,
            "FilterRoiToFBO");
    return;
  }
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "FilterRoiToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);

  const float right = x + width;
  const float bottom = y + height;
  const float w = static_cast<float>(m_nCanvasWidth);
  const float h = static_cast<float>(m_nCanvasHeight);
  // Strip order: the two corners at y + height, then the two at y, left before right. All three
  // arrays must keep this order. On a 280 x 280 canvas the rectangle (70, 140, 140, 70) has right
  // = 210 and bottom = 210, so its canvas coordinates run from 0.25 to 0.75 in x and from 0.5 to
  // 0.75 in y.
  const float positions[8] = {x, bottom, right, bottom, x, y, right, y};
  const float texcoords[8] = {x / w, bottom / h, right / w, bottom / h,
                              x / w, y / h,      right / w, y / h};
  // Constant because the part image is used whole wherever the rectangle lies; v = 1 goes with the
  // bottom edge, as in the arrays above.
  static const float kRoiTexcoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
  const float* const arrays[] = {positions, texcoords, kRoiTexcoords};
  const char* const names[] = {ShaderName("a_position"), ShaderName("a_texcoord"),
                               ShaderName("a_roi_texcoord")};
  DrawPackedQuad(m_pServiceContextRef, m_pRectangleBuffer, m_pRefProgram, names, arrays, 3, 3);
  DisableAttribute(m_pRefProgram, "a_position");
  DisableAttribute(m_pRefProgram, "a_texcoord");
  DisableAttribute(m_pRefProgram, "a_roi_texcoord");
  UnbindFBO();
}

}  // namespace EffectEngine
