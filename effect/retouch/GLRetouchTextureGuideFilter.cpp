/*
 * Computes the numbers for a full-canvas draw that reads one source texture. Initialize registers
 * the program once; the tap spacing, tap count and smoothing are derived from the public fields on
 * each SetUniforms call, so changing those fields needs no new program.
 */
#include "effect/retouch/GLRetouchTextureGuideFilter.h"

#include "effect/retouch/GLMeanFilter.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 3041692511u;
constexpr uint32_t kFragmentId = 3038031451u;

}  // namespace

GLRetouchTextureGuideFilter::GLRetouchTextureGuideFilter() = default;

GLRetouchTextureGuideFilter::~GLRetouchTextureGuideFilter() = default;

bool GLRetouchTextureGuideFilter::Initialize() {
  if (!CheckServiceContext("GLRetouchTextureGuideFilter")) return false;
  return RegisterTextureProgram("RETOUCH_TEXTURE_GUIDE", kVertexId, kFragmentId,
                                TextureShaderText("ResterQuad_vertex"),
                                TextureShaderText("RetouchTextureGuide_fragment"));
}

void GLRetouchTextureGuideFilter::FilterWholeCanvasToFBO() {
  DrawWholeCanvas("GLRetouchTextureGuideFilter");
}

void GLRetouchTextureGuideFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLRetouchTextureGuideFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  // Pixel distances become texture coordinates: an interval of 8 in a 400 x 800 projection gives
  // offsets of 0.02 and 0.01. A zero width or height gives offset 0 instead of a division by zero.
  const float interval = static_cast<float>(m_nInterval);
  const float width = static_cast<float>(m_nProjectionWidth);
  const float height = static_cast<float>(m_nProjectionHeight);
  program->SetUniform1f(ShaderName("u_smoothing"), m_fEpsilon);
  program->SetUniform2f(ShaderName("u_coord_offset"), width > 0.0f ? interval / width : 0.0f,
                        height > 0.0f ? interval / height : 0.0f);
  // The reciprocal is taken of the square because the taps form an n x n grid: n = 3 gives 1/9.
  const int32_t n = ServiceEngine::GLMeanFilter::SmallKernelSize(m_nKernelSize, m_nInterval);
  program->SetUniform1i(ShaderName("u_small_kernel_size"), n);
  program->SetUniform1f(ShaderName("u_kernel_size_rcp"), 1.0f / static_cast<float>(n * n));
}

}  // namespace EffectEngine
