/*
 * Draws a face mesh into the bound target with blending off, and supplies the shader text lookup
 * and the attribute draw that the face normal filter calls as well. Initialize registers the
 * program, after which Draw3DMesh binds the target and source 0, pairs each buffer with its
 * attribute name and hands them to DrawPanoLightMesh. Names are looked up again at each draw from
 * the global state's shader name flag.
 */
#include "effect/finishing/GLPanoLightFaceMaskFilter.h"

#include <cstdint>
#include <string>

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

constexpr const char kClassName[] = "GLPanoLightFaceMaskFilter";
constexpr const char kNameScope[] = "PanoLight";
constexpr uint32_t kFamilyId = 1002175023u;

// The context must not be null here; Initialize refuses a null one before a program exists.
bool FullNames(ServiceEngine::ServiceContext* context) {
  const ServiceEngine::GlobalStateService* state = context->GetGlobalStateService();
  return state != nullptr && state->m_bShaderName;
}

}  // namespace

std::string PanoLightShaderText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

void DrawPanoLightMesh(ServiceEngine::GLProgram* program, const char* const* names,
                       const int* sizes, ServiceEngine::GLVertexBufferObject* const* buffers,
                       int count, ServiceEngine::GLElementBuffer* indices, const char* className) {
  if (program == nullptr) return;
  // Buffers are checked before the first one is bound, so a skipped draw leaves the attribute and
  // buffer state as it was. The loop stops at the first buffer that fails.
  bool complete = indices != nullptr && indices->m_nEboId != 0;
  for (int i = 0; i < count && complete; ++i) {
    complete = buffers[i] != nullptr && buffers[i]->IsValid() && buffers[i]->m_bIsFilled;
  }
  if (!complete) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::vertex or element buffer is missing, draw skipped.",
            className, "Draw3DMesh");
    return;
  }
  for (int i = 0; i < count; ++i) {
    // GL ties an attribute to the array buffer bound at the moment its pointer is set, so each
    // buffer is bound just before its own attribute. Three floats give a stride of 12 bytes, four
    // give 16.
    buffers[i]->Bind();
    program->SetVertexAttribPointer(names[i], sizes[i], GL_FLOAT, false,
                                    static_cast<int>(sizes[i] * sizeof(float)), nullptr);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->m_nEboId);
  // An empty element buffer draws nothing but still runs through the cleanup below. The null
  // pointer is offset 0 in the bound element buffer.
  if (indices->m_nCount > 0) {
    glDrawElements(GL_TRIANGLES, indices->m_nCount, GL_UNSIGNED_SHORT, nullptr);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  for (int i = 0; i < count; ++i) {
    const GLint location = program->GetAttribLocation(names[i]);
    // The location is -1 when the linked program has no such active attribute; cast to unsigned it
    // would be an invalid index.
    if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
  }
}

GLPanoLightFaceMaskFilter::GLPanoLightFaceMaskFilter() = default;

GLPanoLightFaceMaskFilter::~GLPanoLightFaceMaskFilter() = default;

bool GLPanoLightFaceMaskFilter::Initialize() {
  m_pRefProgram = nullptr;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", kClassName, "Initialize");
    return false;
  }
  m_pRefProgram = RegisterProgram("PANO_LIGHT_FACE_MASK",
                                  ServiceEngine::MakeIdPairKey(kFamilyId, 220274549u),
                                  ServiceEngine::MakeIdPairKey(kFamilyId, 216966469u),
                                  PanoLightShaderText("PanoLightFaceMask_vertex"),
                                  PanoLightShaderText("PanoLightFaceMask_fragment"));
  return m_pRefProgram != nullptr;
}

void GLPanoLightFaceMaskFilter::BindTextures() {
  // Without a context the lookup is made with the full-name flag off.
  const bool full = m_pServiceContextRef != nullptr && FullNames(m_pServiceContextRef);
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0],
                       ServiceEngine::ShaderTable::GetName(kNameScope, "s_src_texture", full));
}

bool GLPanoLightFaceMaskFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr!", kClassName,
            "CheckTexture");
    return false;
  }
  return true;
}

void GLPanoLightFaceMaskFilter::Draw3DMesh(ServiceEngine::GLVertexBufferObject* positions,
                                           ServiceEngine::GLVertexBufferObject* pointWeights,
                                           ServiceEngine::GLElementBuffer* indices) {
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "Draw3DMesh");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  // The shader already keeps the larger of its own value and source 0, so its result must replace
  // the pixel; blending would mix the old value in a second time.
  glDisable(GL_BLEND);
  const bool full = FullNames(m_pServiceContextRef);
  // Names, sizes and buffers are parallel arrays: entry i of each describes the same attribute,
  // and the count passed below has to match their length.
  const char* names[] = {ServiceEngine::ShaderTable::GetName(kNameScope, "a_position", full),
                         ServiceEngine::ShaderTable::GetName(kNameScope, "a_point_normal", full)};
  const int sizes[] = {3, 4};
  ServiceEngine::GLVertexBufferObject* const buffers[] = {positions, pointWeights};
  DrawPanoLightMesh(m_pRefProgram, names, sizes, buffers, 2, indices, kClassName);
  UnbindFBO();
}

}  // namespace EffectEngine
