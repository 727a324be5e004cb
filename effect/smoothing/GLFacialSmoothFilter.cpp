/*
 * Blends smoothed skin into one rectangle of the frame per call, with two variants that share
 * everything but the fragment text and a few uniforms. Initialize of either class goes through
 * InitializeProgram, which fixes the fetch flag that GetDefines, CheckTexture and BindTextures
 * later obey. FilterRectangleToFBO, inherited by the second variant, binds target, program,
 * textures and uniforms in that order and draws from the caller's arrays. SetUniforms is virtual,
 * so the same draw path picks up the uniforms of the variant in use.
 */
#include "effect/smoothing/GLFacialSmoothFilter.h"

#include "config/log/Log.h"
#include "service/core/GLStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kFamilyId = 1002175023u;
constexpr uint32_t kVertexId = 2411192458u;
constexpr uint32_t kFragmentId = 2484461034u;
constexpr uint32_t kFragmentV2Id = 437095270u;

// Two floats, 8 bytes, from one vertex to the next: positions and texture coordinates come in
// separate arrays, not interleaved.
constexpr GLsizei kPackedStride = 2 * sizeof(float);

std::string EmbeddedText(const char* name) {
  // Null for an unknown name is turned into an empty text, since a std::string must not be built
  // from a null pointer.
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLFacialSmoothFilter::GLFacialSmoothFilter() = default;

GLFacialSmoothFilter::~GLFacialSmoothFilter() = default;

bool GLFacialSmoothFilter::Initialize() {
  return InitializeProgram("GLFacialSmoothFilter", "FACIAL_SMOOTH_PROCESS", kFragmentId,
                           "FacialSmoothProcess_fragment");
}

// className serves only the log line; filterKey and the fragment arguments are what set one
// variant's program apart from the other's.
bool GLFacialSmoothFilter::InitializeProgram(const char* className, const char* filterKey,
                                             uint32_t fragmentId, const char* fragmentShader) {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s:: m_pServiceContextRef is nullptr!", className, "Initialize");
    return false;
  }
  const ServiceEngine::GLStateService* state = m_pServiceContextRef->GetGLStateService();
  // Fetch needs the owner's consent, a state service and GPU support together. With
  // m_bForceDisableFBOFetch set the result is false even on a GPU that supports it, and source 0
  // must then be bound.
  m_bUseFBOFetch =
      !m_bForceDisableFBOFetch && state != nullptr && state->m_bSupportFramebufferFetch;
  m_pRefProgram =
      RegisterProgram(filterKey, ServiceEngine::MakeIdPairKey(kFamilyId, kVertexId),
                      ServiceEngine::MakeIdPairKey(kFamilyId, fragmentId),
                      EmbeddedText("FacialSmoothProcess_vertex"), EmbeddedText(fragmentShader));
  return m_pRefProgram != nullptr;
}

std::string GLFacialSmoothFilter::GetDefines() {
  // The context is tested again here, so a call without one yields an empty string instead of a
  // null dereference.
  const ServiceEngine::GLStateService* state =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLStateService() : nullptr;
  if (!m_bUseFBOFetch || state == nullptr) return std::string();
  return state->m_strFramebufferFetchDefine;
}

bool GLFacialSmoothFilter::CheckTexture() {
  // These four are sampled whether or not fetch is in use, so the absence of a single one refuses
  // the draw before the frame itself is considered.
  if (m_pMaskTextures[0] == nullptr || m_pMaskTextures[1] == nullptr ||
      m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLFacialSmoothFilter::%s::return false. "
            "RoiSkinMask/RoiMask/RoiNewBaseLayer/BaseLayer Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT,
          "GLFacialSmoothFilter::%s::return false. Src Texture is nullptr without Fbo fetch!",
          "CheckTexture");
  return false;
}

void GLFacialSmoothFilter::BindTextures() {
  // Under fetch the frame is already in the bound target and unit 0 stays untouched. The units of
  // the remaining textures do not shift between the two modes.
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_roi_skinmask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[1], "s_roi_mask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pSourceTextures[1],
                       "s_roi_new_baselayer_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pSourceTextures[2], "s_roi_baselayer_texture");
}

// Expects a non-null program: both SetUniforms overrides test it before calling here, and a new
// caller must do the same.
void GLFacialSmoothFilter::SetCommonUniforms(ServiceEngine::GLProgram* program) {
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform1f(ShaderName("u_legal_alpha"), m_fLegalAlpha);
  program->SetUniform1f(ShaderName("u_dark_circle_alpha"), m_fDarkCircleAlpha);
  program->SetUniform1f(ShaderName("u_diff_minthreshold"), m_fDiffMinThreshold);
  program->SetUniform1f(ShaderName("u_diff_maxthreshold"), m_fDiffMaxThreshold);
}

// Holds the rest of the shared uniforms, with the same non-null precondition as SetCommonUniforms;
// each variant sends its own factors between the two calls.
void GLFacialSmoothFilter::SetTailUniforms(ServiceEngine::GLProgram* program) {
  program->SetUniform1f(ShaderName("u_mix_alpha"), m_fMixAlpha);
  program->SetUniform1f(ShaderName("u_high_freq_minthreshold"), m_fHighFreqMinThreshold);
  program->SetUniform1f(ShaderName("u_high_freq_maxthreshold"), m_fHighFreqMaxThreshold);
}

void GLFacialSmoothFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetCommonUniforms(program);
  program->SetUniform1f(ShaderName("u_diff_factor"), m_fDiffFactor);
  program->SetUniform1f(ShaderName("u_diff_padding_val"), m_fDiffPaddingVal);
  SetTailUniforms(program);
}

void GLFacialSmoothFilter::FilterRectangleToFBO(const float* positions, const float* texcoords) {
  if (positions == nullptr || texcoords == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "GLFacialSmoothFilter::%s::positions or texcoords is nullptr!",
            "FilterRectangleToFBO");
    return;
  }
  // Tested before BindFBO, so a refused draw returns with no target bound by this method and
  // nothing to undo.
  if (!IsEnableRender()) return;
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "GLFacialSmoothFilter::%s::BindFBO fail", "FilterRectangleToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  ServiceEngine::GLProgram* program = m_pRefProgram;
  // Has to come before SetUniforms, because GL writes uniform values to the program currently in
  // use.
  glUseProgram(program->m_nProgramHandle);
  BindTextures();
  SetUniforms(program);
  // With a buffer still bound, GL would read the two pointers as byte offsets into that buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // the pointers below are client memory
  program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                  positions);
  program->SetVertexAttribPointer(ShaderName("a_roi_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                  texcoords);
  // The strip forms two triangles, from vertices 0, 1, 2 and 1, 2, 3, so each array must hold 8
  // floats. GL reads client memory during this call, so the arrays need to live only until it
  // returns.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Left enabled, the attributes would still point at the caller's arrays, and a later draw could
  // read them after they are gone.
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_roi_texcoord");
  UnbindFBO();
}

GLFacialSmoothV2Filter::GLFacialSmoothV2Filter() = default;

GLFacialSmoothV2Filter::~GLFacialSmoothV2Filter() = default;

bool GLFacialSmoothV2Filter::Initialize() {
  // The separate key and fragment id keep this program apart from the base variant's, while the
  // vertex text is shared. Errors are logged under the base class's name, so the log does not tell
  // the two variants apart.
  return InitializeProgram("GLFacialSmoothFilter", "FACIAL_SMOOTH_PROCESS_V2", kFragmentV2Id,
                           "FacialSmoothProcessV2_fragment");
}

void GLFacialSmoothV2Filter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetCommonUniforms(program);
  // The uniform name is the base's but the value is this class's own field: setting m_fDiffFactor
  // on this variant has no effect, and m_fDiffPaddingVal is not sent at all.
  program->SetUniform1f(ShaderName("u_diff_factor"), m_fV2DiffFactor);
  program->SetUniform1f(ShaderName("u_diff_factor2"), m_fV2DiffFactor2);
  program->SetUniform1f(ShaderName("u_color_thresh_factor"), m_fColorThreshFactor);
  SetTailUniforms(program);
}

}  // namespace EffectEngine
