/*
 * Draws the lighting pass as one quad over the whole canvas and keeps the light, base colour and
 * shadow values that go to the program as uniforms. RegisterProcessProgram, run from a subclass's
 * Initialize, settles the fetch and name flags, and the later texture binding, texture check and
 * uniform upload go by them. The light count, blend type and debug mode enter through GetDefines,
 * so they have to be set before registration; directions, colours, shadow values and degree may
 * change between draws. FilterWholeCanvasToFBO then binds the target, textures and uniforms, draws
 * the quad and unbinds.
 */
#include "effect/finishing/GLPanoLightBaseProcessFilter.h"

#include <cmath>
#include <cstdio>

#include "config/log/Log.h"
#include "service/core/GlobalStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLResourceService.h"
#include "service/gl/GLTexture.h"
#include "service/gl/GLVertexArrayObject.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr const char kClassName[] = "GLPanoLightBaseProcessFilter";
constexpr const char kNameScope[] = "PanoLight";
// First id of the shader file names of the relighting programs.
constexpr uint32_t kFamilyId = 1002175023u;
// One vertex stage serves both concrete filters; the fragment id is handed in by the subclass.
constexpr uint32_t kVertexId = 3847079711u;

constexpr ServiceEngine::VertexBufferObjectType kResterQuadType = 1;
// Corner order for a triangle strip: the first three points make one triangle and the last three
// the other. The points are already in clip space, so no matrix is needed.
const float kResterPositions[8] = {-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};

// A mode outside 1 to 3 gives an empty text, which adds no define.
const char* DebugDefine(int32_t mode) {
  switch (mode) {
    case 1:
      return "DEBUG_NORMAL";
    case 2:
      return "DEBUG_DIFF_COLOR";
    case 3:
      return "DEBUG_SHADOW_RATIO";
    default:
      return "";
  }
}

// A std::string must not be built from a null pointer, so a name the table lacks becomes an empty
// text.
std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLPanoLightBaseProcessFilter::GLPanoLightBaseProcessFilter() = default;

GLPanoLightBaseProcessFilter::~GLPanoLightBaseProcessFilter() = default;

// The answer depends on m_bFullNames, which RegisterProcessProgram sets, so a name asked for
// earlier may not match the program.
const char* GLPanoLightBaseProcessFilter::Name(const char* fullName) const {
  return ServiceEngine::ShaderTable::GetName(kNameScope, fullName, m_bFullNames);
}

void GLPanoLightBaseProcessFilter::SetDirectionalLights(const LightPositions& positions,
                                                        const LightColors& colors) {
  // Rejected input keeps the previous lights, so passing empty lists does not switch the lighting
  // off.
  if (positions.empty() || colors.empty() || positions.size() != colors.size()) return;
  m_nLightCount = static_cast<int32_t>(positions.size());
  m_vecLightDir.clear();
  m_vecLightColor.clear();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::array<float, 3>& p = positions[i];
    // Position (0, 3, 4) has length 5 and is stored as (0, 0.6, 0.8). The zero test avoids a
    // division that would put NaN into the uniform.
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (length > 0.0f) {
      m_vecLightDir.push_back({{p[0] / length, p[1] / length, p[2] / length}});
    } else {
      m_vecLightDir.push_back({{0.0f, 0.0f, 0.0f}});
    }
    const std::array<float, 4>& c = colors[i];
    // The intensity is folded in here because the uniform carries three floats a light: (1, 0.5,
    // 0) at intensity 0.5 is stored as (0.5, 0.25, 0).
    m_vecLightColor.push_back({{c[0] * c[3], c[1] * c[3], c[2] * c[3]}});
  }
}

void GLPanoLightBaseProcessFilter::SetBaseColor(float r, float g, float b, float a) {
  m_vBaseColor = {{r * a, g * a, b * a}};
}

void GLPanoLightBaseProcessFilter::SetShadowParams(float minValue, float maxValue,
                                                   float threshold) {
  // The maximum is stored as given and the minimum is the one that gives way: 1.0 and 0.9 become a
  // minimum of 0.899999 and a maximum of 0.9.
  m_fShadowMaxVal = maxValue;
  m_fShadowThreshold = threshold;
  // The smooth step needs its lower edge below the upper one.
  if (minValue >= maxValue) minValue = maxValue - 0.000001f;
  m_fShadowMinVal = minValue;
}

std::string GLPanoLightBaseProcessFilter::GetDefines() {
  using ServiceEngine::GLBlendShaderText;
  std::string lights;
  if (m_nLightCount > 0) {
    // Two lights give "ENABLE_DIRECTIONAL_LIGHT;DIRECTIONAL_LIGHT_COUNT 2", two defines in one
    // entry. The fixed part takes 49 characters and a 32-bit number at most 11, so 64 leaves room
    // for the terminator.
    char text[64];
    std::snprintf(text, sizeof(text), "ENABLE_DIRECTIONAL_LIGHT;DIRECTIONAL_LIGHT_COUNT %d",
                  static_cast<int>(m_nLightCount));
    lights = text;
  }
  // Empty entries are left out: the program service turns each entry into a #define line.
  return GLBlendShaderText::JoinDefines(
      {GLBlendShaderText::BlendModeDefine(m_pServiceContextRef, false, m_nBlendType),
       m_bUseFBOFetch ? GLBlendShaderText::FramebufferFetchDefine(m_pServiceContextRef) : "",
       lights, DebugDefine(m_nDebugMode)});
}

bool GLPanoLightBaseProcessFilter::RegisterProcessProgram(const char* className,
                                                          const char* filterKey,
                                                          uint32_t fragmentId,
                                                          const char* fragmentShader) {
  // Cleared first, so that a failed call does not leave the program of an earlier one in place.
  m_pRefProgram = nullptr;
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
    return false;
  }
  // GetDefines reads this flag, so it is settled before the program is registered.
  m_bUseFBOFetch = !m_bForceDisableFBOFetch &&
                   ServiceEngine::GLBlendShaderText::SupportsFramebufferFetch(m_pServiceContextRef);
  const ServiceEngine::GlobalStateService* state = m_pServiceContextRef->GetGlobalStateService();
  m_bFullNames = state != nullptr && state->m_bShaderName;
  m_pRefProgram = RegisterProgram(filterKey, ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
                                  ServiceEngine::MakeIdPairKey(kFamilyId, fragmentId),
                                  EmbeddedText("PanoLightProcess_vertex"),
                                  EmbeddedText(fragmentShader));
  return m_pRefProgram != nullptr;
}

void GLPanoLightBaseProcessFilter::BindFrameTexture() {
  // With fetch the shader reads the target's own pixel, so unit 0 is left alone.
  if (m_bUseFBOFetch) return;
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], Name("s_src_texture"));
}

bool GLPanoLightBaseProcessFilter::CheckFrameTexture(const char* className) const {
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Src Texture is nullptr without Fbo fetch!",
          className, "CheckTexture");
  return false;
}

void GLPanoLightBaseProcessFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // The count and the two lists are public and can be changed apart, so the sizes are checked
  // before that many entries are read. The arrays lie end to end in the vector, which lets the
  // first one's address stand for the whole list.
  if (m_nLightCount > 0 && static_cast<int32_t>(m_vecLightDir.size()) >= m_nLightCount &&
      static_cast<int32_t>(m_vecLightColor.size()) >= m_nLightCount) {
    program->SetUniform3fv(Name("u_dir_light_pos"), m_nLightCount, m_vecLightDir[0].data());
    program->SetUniform3fv(Name("u_dir_light_color"), m_nLightCount, m_vecLightColor[0].data());
  }
  program->SetUniform3f(Name("u_base_color"), m_vBaseColor[0], m_vBaseColor[1], m_vBaseColor[2]);
  program->SetUniform1f(Name("u_degree"), m_fDegree);
  program->SetUniform1f(Name("u_shadow_min_val"), m_fShadowMinVal);
  program->SetUniform1f(Name("u_shadow_max_val"), m_fShadowMaxVal);
  program->SetUniform1f(Name("u_shadow_threshold"), m_fShadowThreshold);
}

void GLPanoLightBaseProcessFilter::FilterWholeCanvasToFBO() {
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::BindFBO fail", kClassName, "FilterWholeCanvasToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  // A GL uniform upload writes to the program in use, so the program is made current before
  // SetUniforms.
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  ProcessWholeCanvasRester(m_pRefProgram);
  UnbindFBO();
}

// Tries the shared buffer first and falls through to client memory when no buffer is handed out or
// the one handed out holds no data.
void GLPanoLightBaseProcessFilter::ProcessWholeCanvasRester(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  const char* position = Name("a_position");
  const GLint location = program->GetAttribLocation(position);
  ServiceEngine::GLResourceService* resources =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
  ServiceEngine::GLVertexBufferObject* vbo =
      resources != nullptr ? resources->AllocVbo(0, 0, kResterQuadType) : nullptr;
  if (vbo != nullptr) {
    // The object, when the filter has one, records the attribute; client memory below never
    // goes through it.
    ServiceEngine::GLVertexArrayObject* vertexArray =
        m_pVertexArray != nullptr && m_pVertexArray->Prepare() ? m_pVertexArray.get() : nullptr;
    if (vertexArray != nullptr) vertexArray->Bind();
    vbo->Bind();
    const bool bound = vbo->IsValid() && vbo->m_bIsFilled;
    if (bound) {
      // With a buffer bound the null pointer means offset 0 in that buffer.
      program->SetVertexAttribPointer(position, 2, GL_FLOAT, false, vbo->m_nStride, nullptr);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if (vertexArray != nullptr) {
      // An attribute enabled while a vertex array object is bound belongs to that object, so
      // unbinding is enough. Without one the attribute has to be disabled by hand, or it would
      // stay on for later draws.
      vertexArray->Unbind();
    } else if (location != -1) {
      glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The borrowed buffer goes back whether or not it could be drawn from, so this has to stay
    // ahead of the return.
    resources->RecycleVbo(vbo);
    if (bound) return;
  }
  // With no buffer bound GL takes the pointer as a client address; with one bound it would be read
  // as an offset.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program->SetVertexAttribPointer(position, 2, GL_FLOAT, false, 2 * sizeof(float),
                                  kResterPositions);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (location != -1) glDisableVertexAttribArray(static_cast<GLuint>(location));
}

}  // namespace EffectEngine
