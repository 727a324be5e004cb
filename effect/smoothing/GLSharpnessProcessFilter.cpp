/*
 * Adds sharpened detail to the full-size frame, taking that detail from a reduced copy and its
 * blur. Initialize picks between framebuffer fetch and a frame texture before it registers the
 * program, and the binding, the defines and the texture check follow that choice. Each draw is
 * opened by BeginCanvasDraw and closed by UnbindFBO.
 */
#include "effect/smoothing/GLSharpnessProcessFilter.h"

#include "config/log/Log.h"
#include "effect/smoothing/EffectFilterDraw.h"
#include "service/core/MakeIdPairKey.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 4190503616u;
constexpr uint32_t kFragmentId = 4169196447u;
constexpr char kClassName[] = "GLSharpnessProcessFilter";

}  // namespace

GLSharpnessProcessFilter::GLSharpnessProcessFilter() = default;

GLSharpnessProcessFilter::~GLSharpnessProcessFilter() = default;

bool GLSharpnessProcessFilter::Initialize() {
  if (!CheckFilterContext(*this, kClassName)) return false;
  // Must come before RegisterProgram, since GetDefines answers from this flag.
  m_bUseFBOFetch = ChooseFramebufferFetch(*this);
  m_pRefProgram = RegisterProgram(
      "SHARPNESS_PROCESS", ServiceEngine::MakeIdPairKey(kEffectShaderFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kEffectShaderFamilyId, kFragmentId),
      EmbeddedShaderText("ResterQuad_vertex"), EmbeddedShaderText("SharpnessProcess_fragment"));
  return m_pRefProgram != nullptr;
}

void GLSharpnessProcessFilter::FilterWholeCanvasToFBO() {
  if (!BeginCanvasDraw(*this, kClassName)) return;
  ProcessWholeCanvasRester(m_pRefProgram);
  UnbindFBO();
}

void GLSharpnessProcessFilter::BindTextures() {
  if (!m_bUseFBOFetch) {
    BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  }
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pSourceTextures[1], "s_base_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pSourceTextures[2], "s_blur_texture");
}

void GLSharpnessProcessFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // For a detail of 0.05, a threshold of 0.01 and a factor of 2, (0.05 - 0.01) x 2 = 0.08 is added
  // to the colour; a strength of 0.5 lets half of that, 0.04, through.
  program->SetUniform1f(ShaderName("u_alpha"), m_fStrength);
  program->SetUniform1f(ShaderName("u_threshold"), m_fThreshold);
  program->SetUniform1f(ShaderName("u_factor"), m_fFactor);
}

std::string GLSharpnessProcessFilter::GetDefines() { return FramebufferFetchDefines(*this); }

bool GLSharpnessProcessFilter::CheckTexture() {
  if (m_pSourceTextures[1] == nullptr || m_pSourceTextures[2] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLSharpnessProcessFilter::%s::return false. Base/Blur Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  // Reached only with both reduced images present, so the frame is the last thing that can be
  // missing.
  if (m_bUseFBOFetch || m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT,
          "GLSharpnessProcessFilter::%s::return false. Src Texture is nullptr without Fbo fetch!",
          "CheckTexture");
  return false;
}

}  // namespace EffectEngine
