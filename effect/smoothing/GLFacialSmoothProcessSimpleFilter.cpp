/*
 * Draws one face rectangle with a simple smoothing shader whose region-mask channel is chosen by a
 * define. Initialize puts a block of channel selectors in front of the fragment text, and
 * GetDefines names the one to use, so both depend on the channel table of the program service and
 * on the same "MASK_" prefix. The fetch flag set in Initialize also governs the defines, the
 * texture check and the binding. FilterRectangleToFBO then does the whole draw from the caller's
 * arrays, with no vertex buffer.
 */
#include "effect/smoothing/GLFacialSmoothProcessSimpleFilter.h"

#include <map>

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFamilyId = 1002175023u;
constexpr uint32_t kVertexId = 2841531174u;
constexpr uint32_t kFragmentId = 2862281916u;
constexpr char kRedChannel[] = "CHANNEL_TYPE_R";

// Each array is tightly packed x, y pairs, so consecutive vertices lie 8 bytes apart.
constexpr GLsizei kPackedStride = 2 * sizeof(float);

std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

// Returns a pointer into the program service's own map, not a copy, so it must not be kept beyond
// the service's life. It is null when the context or the service is missing, and both callers test
// for that.
const std::map<int32_t, std::string>* ChannelTable(ServiceEngine::ServiceContext* context) {
  ServiceEngine::GLProgramService* programs =
      context != nullptr ? context->GetGLProgramService() : nullptr;
  return programs != nullptr ? &programs->m_mapChannelTypeDefine : nullptr;
}

}  // namespace

GLFacialSmoothProcessSimpleFilter::GLFacialSmoothProcessSimpleFilter() = default;

GLFacialSmoothProcessSimpleFilter::~GLFacialSmoothProcessSimpleFilter() = default;

bool GLFacialSmoothProcessSimpleFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLFacialSmoothProcessSimpleFilter::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  const ServiceEngine::GLStateService* state = m_pServiceContextRef->GetGLStateService();
  // True only if the owner has not forbidden fetch and a state service reports support; without a
  // state service the filter falls back to sampling source 0.
  m_bUseFBOFetch =
      !m_bForceDisableFBOFetch && state != nullptr && state->m_bSupportFramebufferFetch;
  // Stays empty when there is no channel table, and the fragment text is then registered without a
  // selector block.
  std::string selectors;
  if (const std::map<int32_t, std::string>* table = ChannelTable(m_pServiceContextRef)) {
    // The prefix must match the one GetDefines puts before the channel name, or the define would
    // select none of these entries.
    selectors = ServiceEngine::GLBlendShaderText::ChannelSelectorBlock("MASK_", "SIMPLE_MASK_VALUE",
                                                                       *table);
  }
  m_pRefProgram = RegisterProgram("FACIAL_SMOOTH_PROCESS_SIMPLE",
                                  ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
                                  ServiceEngine::MakeIdPairKey(kFamilyId, kFragmentId),
                                  EmbeddedText("FacialSmoothProcess_vertex"),
                                  selectors + EmbeddedText("FacialSmoothProcessSimple_fragment"));
  return m_pRefProgram != nullptr;
}

std::string GLFacialSmoothProcessSimpleFilter::GetDefines() {
  // Red is the starting value and is replaced only by a non-empty name from the table, so a
  // missing table, an unknown type and an empty entry all end up as red.
  std::string name = kRedChannel;
  if (const std::map<int32_t, std::string>* table = ChannelTable(m_pServiceContextRef)) {
    const auto found = table->find(m_nChannelType);
    if (found != table->end() && !found->second.empty()) name = found->second;
  }
  // For the red channel this gives "MASK_CHANNEL_TYPE_R"; with a fetch define D in use the result
  // is "MASK_CHANNEL_TYPE_R;D", the semicolon separating the two.
  std::string defines = "MASK_" + name;
  const ServiceEngine::GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  // The empty test keeps a trailing semicolon out of the list when the GPU has no fetch define.
  if (m_bUseFBOFetch && state != nullptr && !state->m_strFramebufferFetchDefine.empty()) {
    defines += ";" + state->m_strFramebufferFetchDefine;
  }
  return defines;
}

bool GLFacialSmoothProcessSimpleFilter::CheckTexture() {
  // Both masks and both base layers are read in either mode, so they are checked before the frame,
  // whose absence matters only without fetch.
  if (m_pMaskTextures[0] == nullptr || m_pMaskTextures[1] == nullptr ||
      m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLFacialSmoothProcessSimpleFilter::%s::return false. "
            "RoiSkinMask/RoiMask/RoiNewBaseLayer/BaseLayer Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT,
          "GLFacialSmoothProcessSimpleFilter::%s::return false. Src Texture is nullptr without "
          "Fbo fetch!",
          "CheckTexture");
  return false;
}

void GLFacialSmoothProcessSimpleFilter::BindTextures() {
  // Binding is skipped under fetch, when source 0 may rightly be null: CheckTexture lets that case
  // through.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_roi_skinmask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[1], "s_roi_mask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pSourceTextures[1],
                       "s_roi_new_baselayer_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pSourceTextures[2], "s_roi_baselayer_texture");
}

void GLFacialSmoothProcessSimpleFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  // The degree scales the product of both masks: degree 0.5 with region mask 0.8 and skin mask 0.5
  // moves a pixel 0.2 of the way to its smoothed value. It is sent without clamping, so the range
  // is up to the owner.
  program->SetUniform1f(ShaderName("u_degree"), m_fDegree);
  program->SetUniform1f(ShaderName("u_highfreq_factor"), m_fHighFreqFactor);
}

void GLFacialSmoothProcessSimpleFilter::FilterRectangleToFBO(const float* positions,
                                                             const float* texcoords) {
  if (positions == nullptr || texcoords == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLFacialSmoothProcessSimpleFilter::%s::positions or texcoords is nullptr!",
            "FilterRectangleToFBO");
    return;
  }
  // This and the binding test return before any GL state is set below, so a refused draw leaves
  // viewport and program as they were.
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "GLFacialSmoothProcessSimpleFilter::%s::BindFBO fail",
            "FilterRectangleToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  ServiceEngine::GLProgram* program = m_pRefProgram;
  // Made current before SetUniforms, since uniform values go to the program in use.
  glUseProgram(program->m_nProgramHandle);
  BindTextures();
  SetUniforms(program);
  // Otherwise GL would treat the addresses as offsets into the bound buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // the pointers below are client memory
  program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                  positions);
  program->SetVertexAttribPointer(ShaderName("a_roi_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                  texcoords);
  // Four vertices make two triangles that share the edge between vertices 1 and 2, so the corners
  // must come in zigzag order, not around the outline. The arrays are read during this call.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Switched off again so that a later draw does not fetch vertices from arrays the caller may
  // have released.
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_roi_texcoord");
  UnbindFBO();
}

}  // namespace EffectEngine
