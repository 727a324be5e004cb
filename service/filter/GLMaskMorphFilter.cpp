/*
 * Reshapes a mask in two draws: the horizontal program writes the source into an intermediate
 * framebuffer, and the vertical program reads that and writes the filter's output. Both programs
 * come from Initialize, and drawing stops with a log line while either is missing. The
 * intermediate is made at the first draw that needs it, kept in the filter and fitted to the
 * canvas at every draw.
 */
#include "service/filter/GLMaskMorphFilter.h"

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLFrameBufferObject.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLResourceService.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVerVertexId = 579993307u;
constexpr uint32_t kVerFragmentId = 729567618u;
constexpr uint32_t kHorVertexId = 810206596u;
constexpr uint32_t kHorFragmentId = 1324476552u;

// The radius is covered by four taps on each side.
constexpr float kTapsPerRadius = 0.25f;

}  // namespace

GLMaskMorphFilter::GLMaskMorphFilter() = default;

GLMaskMorphFilter::~GLMaskMorphFilter() { m_pMiddleFbo.reset(); }

// The second program is registered even when the first one fails; success needs both.
bool GLMaskMorphFilter::Initialize() {
  if (!HasServiceContext("GLMaskMorphFilter")) return false;
  m_pVerProgram = RegisterProgram("MASK_MORPH_VER", kVerVertexId, kVerFragmentId,
                                  "MaskMorphVer_vertex", "MaskMorphVer_fragment");
  m_pHorProgram = RegisterProgram("MASK_MORPH_HOR", kHorVertexId, kHorFragmentId,
                                  "MaskMorphHor_vertex", "MaskMorphHor_fragment");
  return m_pVerProgram != nullptr && m_pHorProgram != nullptr;
}

std::string GLMaskMorphFilter::GetDefines() { return m_bEnableDilate ? "ENABLE_DILATE" : ""; }

bool GLMaskMorphFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLMaskMorphFilter::%s::return false. Src Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

void GLMaskMorphFilter::FilterWholeCanvasToFBO() {
  if (m_pHorProgram == nullptr || m_pVerProgram == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "IsEnableRender::return false. m_pRefProgram is nullptr!");
    return;
  }
  if (m_nCanvasWidth < 1 || m_nCanvasHeight < 1) {
    LV_LOGE(LV_TAG_SERVICE, "IsEnableRender::return false. please call SetCanvasSize");
    return;
  }
  if (!CheckTexture()) return;
  GLint ownerFrameBuffer = 0;
  // An external target is whatever framebuffer the caller has bound. Binding the intermediate
  // would lose it, so its name is kept here and bound again before the second pass.
  if (m_bExternalFBO) glGetIntegerv(GL_FRAMEBUFFER_BINDING, &ownerFrameBuffer);

  if (m_pMiddleFbo == nullptr) {
    GLResourceService* resources =
        m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLResourceService() : nullptr;
    // Four channels: the vertical pass reads all the packed extremes.
    if (resources != nullptr) {
      m_pMiddleFbo = resources->GenIsolateFboAsSharedPtr(m_nCanvasWidth, m_nCanvasHeight, GL_RGBA);
    }
  }
  // Without an intermediate the vertical pass would have nothing to read.
  if (m_pMiddleFbo == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLMaskMorphFilter::%s:: m_pMiddleFbo is nullptr!",
            "FilterWholeCanvasToFBO");
    return;
  }
  // A kept intermediate may date from another canvas size, and both passes use the canvas size as
  // their viewport.
  m_pMiddleFbo->Resize(m_nCanvasWidth, m_nCanvasHeight);
  m_pMiddleFbo->Bind();
  // A radius of 0.02 gives a step of 0.02 * 0.25 = 0.005, so the fourth tap on a side lands at the
  // full 0.02.
  DrawPass(m_pHorProgram, m_pSourceTextures[0], "u_hor_offset", m_fHorRadius * kTapsPerRadius);

  if (m_bExternalFBO) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(ownerFrameBuffer));
  // A target that exists but does not bind takes the draw as a no-op; with no target at all
  // the draw would land in the intermediate it reads.
  if (!BindFBO() && m_pOutputFBO == nullptr) {
    LV_LOGE(LV_TAG_SERVICE, "GLMaskMorphFilter::%s::BindFBO fail", "FilterWholeCanvasToFBO");
    // The intermediate may still be bound at this point; binding 0 keeps later draws out of it.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  DrawPass(m_pVerProgram, m_pMiddleFbo->GetTexture(), "u_ver_offset",
           m_fVerRadius * kTapsPerRadius);
  UnbindFBO();
}

// Draws into whichever framebuffer is bound, so the caller binds the target first. The program is
// made current before its uniforms are set, since plain GL uniform calls go to the current
// program.
void GLMaskMorphFilter::DrawPass(GLProgram* program, GLTexture* source, const char* offsetName,
                                 float offset) {
  glUseProgram(program->m_nProgramHandle);
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  BindTextureToSampler(program, GL_TEXTURE0, source, "s_texture");
  GLBaseFilter::SetUniforms(program);
  program->SetUniform1f(ShaderName(offsetName), offset);
  ProcessWholeCanvasNormal(program);
}

}  // namespace ServiceEngine
