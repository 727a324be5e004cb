/*
 * Draws film grain in one whole-canvas pass that reads source 0. Initialize has to succeed first,
 * as it sets the program that BindTextures and the draw use. The context check, the start of a
 * draw and the shader texts come from the shared effect helpers, so the class itself adds only its
 * ids, one texture and two uniforms.
 */
#include "effect/smoothing/GLRandomNoiseFilterCollection.h"

#include "effect/smoothing/EffectFilterDraw.h"
#include "service/core/MakeIdPairKey.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 2007510910u;
constexpr uint32_t kFragmentId = 1838609803u;
// The name its messages go by.
constexpr char kClassName[] = "GLRetouchNoiseFilter";

}  // namespace

GLRandomNoiseFilterCollection::GLRandomNoiseFilterCollection() = default;

GLRandomNoiseFilterCollection::~GLRandomNoiseFilterCollection() = default;

bool GLRandomNoiseFilterCollection::Initialize() {
  if (!CheckFilterContext(*this, kClassName)) return false;
  m_bUseFBOFetch = false;
  m_pRefProgram = RegisterProgram(
      "RETOUCH_NOISE_PROCESS", ServiceEngine::MakeIdPairKey(kEffectShaderFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kEffectShaderFamilyId, kFragmentId),
      EmbeddedShaderText("ResterQuad_vertex"), EmbeddedShaderText("RandomNoise_fragment"));
  return m_pRefProgram != nullptr;
}

void GLRandomNoiseFilterCollection::FilterWholeCanvasToFBO() {
  // A refused start returns before both the draw and UnbindFBO, so the pass is skipped whole.
  if (!BeginCanvasDraw(*this, kClassName)) return;
  ProcessWholeCanvasRester(m_pRefProgram);
  UnbindFBO();
}

void GLRandomNoiseFilterCollection::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
}

void GLRandomNoiseFilterCollection::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("frameNumberCount"), m_fFrameNumber);
  program->SetUniform1f(ShaderName("noiseDensity"), m_fDensity);
}

}  // namespace EffectEngine
