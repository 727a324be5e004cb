/*
 * Draws one pass of a luma blur over texels that pack four pixels each, using one of five program
 * variants chosen by pass and by whole or half-pixel interval. Initialize registers all five. Each
 * draw turns the interval into a count of half texels, checks the source, points m_pRefProgram at
 * the variant and goes through DrawMoisturizingCanvas, which calls back into BindTextures and
 * SetUniforms. SetUniforms depends on the half-texel count stored just before.
 */
#include "effect/retouch/GLMoisturizingLumaBlurFilter.h"

#include <GLES3/gl32.h>

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "effect/retouch/GLMoisturizingFilterSupport.h"
#include "service/core/GLStateService.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLTexture.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

constexpr char kClassName[] = "GLMoisturizingLumaBlurFilter";
constexpr uint32_t kVertexId = 1205018331u;
constexpr uint32_t kFragmentId = 1189857624u;

std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

}  // namespace

GLMoisturizingLumaBlurFilter::GLMoisturizingLumaBlurFilter() = default;

GLMoisturizingLumaBlurFilter::~GLMoisturizingLumaBlurFilter() = default;

// Returns twice the interval as an integer, or 0 if the interval is not a multiple of one half.
// 1.5 gives 3 and 2 gives 4, while 1.3 doubles to 2.6, too far from 3, and gives 0. Zero, negative
// and NaN intervals fail the lower bound, and the upper bound keeps the cast in range.
int GLMoisturizingLumaBlurFilter::HalfTexelsOf(float interval) {
  const float halves = 2.0f * interval;
  const float rounded = std::round(halves);
  return rounded >= 1.0f && rounded < 4096.0f && std::fabs(halves - rounded) < 1e-3f
             ? static_cast<int>(rounded)
             : 0;
}

bool GLMoisturizingLumaBlurFilter::Initialize() {
  if (!CheckMoisturizingContext(*this, kClassName)) return false;
  const ServiceEngine::GLStateService* state = m_pServiceContextRef->GetGLStateService();
  if (state == nullptr || state->m_nGLVersion < 32) return false;
  m_pPrograms[0] = RegisterVariant("RETOUCH_MOISTURIZING_LUMA_BLUR_ACROSS", "LV_ACROSS_INTERVAL");
  m_pPrograms[1] = RegisterVariant("RETOUCH_MOISTURIZING_LUMA_BLUR_ACROSS_HALF",
                                   "LV_ACROSS_INTERVAL;LV_HALF");
  m_pPrograms[2] = RegisterVariant("RETOUCH_MOISTURIZING_LUMA_BLUR_DOWN", "LV_DOWN_INTERVAL");
  m_pPrograms[3] =
      RegisterVariant("RETOUCH_MOISTURIZING_LUMA_BLUR_DOWN_HALF", "LV_DOWN_INTERVAL;LV_HALF");
  m_pPrograms[4] = RegisterVariant("RETOUCH_MOISTURIZING_LUMA_BLUR_ACROSS_ONE", "LV_ACROSS_ONE");
  m_pRefProgram = m_pPrograms[0];
  // All five must exist, since a later draw can select any of them from its pass and interval.
  return std::all_of(std::begin(m_pPrograms), std::end(m_pPrograms),
                     [](const ServiceEngine::GLProgram* program) { return program != nullptr; });
}

ServiceEngine::GLProgram* GLMoisturizingLumaBlurFilter::RegisterVariant(const char* key,
                                                                        const char* defines) {
  // The defines reach registration through GetDefines, not as an argument, so the member is filled
  // before the call and cleared after it. Each variant also needs its own key to stay a separate
  // program.
  m_strVariantDefines = defines;
  ServiceEngine::GLProgram* program = RegisterProgram(
      key, ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, kVertexId),
      ServiceEngine::MakeIdPairKey(kMoisturizingShaderFamilyId, kFragmentId),
      EmbeddedText("MoisturizingLumaBlur_vertex"), EmbeddedText("MoisturizingLumaBlur_fragment"));
  m_strVariantDefines.clear();
  return program;
}

std::string GLMoisturizingLumaBlurFilter::GetDefines() { return m_strVariantDefines; }

void GLMoisturizingLumaBlurFilter::FilterWholeCanvasToFBO() {
  m_nHalfTexels = HalfTexelsOf(m_fSampleInterval);
  const ServiceEngine::GLTexture* source = m_pSourceTextures[0];
  // The source is compared with the canvas in pixels, so this test has to come before the canvas
  // is narrowed for the draw.
  if (m_nHalfTexels == 0 || source == nullptr || !source->m_bIsValid ||
      source->m_nWidth != m_nCanvasWidth || source->m_nHeight != m_nCanvasHeight) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Interval %g or the source size is not one "
            "the pass takes!", kClassName, "FilterWholeCanvasToFBO",
            static_cast<double>(m_fSampleInterval));
    return;
  }
  // An odd count is a half-pixel interval: 3 stands for 1.5 and picks a LV_HALF variant, 4 stands
  // for 2 and does not.
  const bool half = m_nHalfTexels % 2 == 1;
  switch (m_ePass) {
    case Pass::kAcrossAtInterval: m_pRefProgram = m_pPrograms[half ? 1 : 0]; break;
    case Pass::kDownAtInterval: m_pRefProgram = m_pPrograms[half ? 3 : 2]; break;
    // This pass has a single variant, yet its interval must still satisfy the check above.
    case Pass::kAcrossOneTexel: m_pRefProgram = m_pPrograms[4]; break;
  }
  // The draw covers the texels of four pixels each; the canvas keeps the pixel size.
  const int width = m_nCanvasWidth;
  // Only the viewport and draw see the packed width; SetUniforms takes the pixel width from the
  // source.
  m_nCanvasWidth = PackedWidth(width);
  DrawMoisturizingCanvas(*this, kClassName, true);
  // Restored even when the draw gave up early; otherwise the next call would compare the source
  // with the packed width and refuse it.
  m_nCanvasWidth = width;
}

void GLMoisturizingLumaBlurFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
}

void GLMoisturizingLumaBlurFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  const ServiceEngine::GLTexture* source = m_pSourceTextures[0];
  // The fallback of 1 keeps the offset division below defined when there is no source.
  const int width = source != nullptr ? source->m_nWidth : 1;
  const int height = source != nullptr ? source->m_nHeight : 1;
  // Whole steps: one step between taps; odd half steps: two steps between texel taps.
  const int step = m_nHalfTexels % 2 == 0 ? m_nHalfTexels / 2 : m_nHalfTexels;
  const bool down = m_ePass == Pass::kDownAtInterval;
  if (m_ePass != Pass::kAcrossOneTexel) {
    // An interval of 2 is 4 halves and a step of 2. An interval of 1.5 is 3 halves and a step of
    // 3, because two intervals of 1.5 land on a whole texel.
    program->SetUniform1i("u_step", step);
    // The taps between two texels are linear reads one step apart in texture units.
    if (m_nHalfTexels % 2 == 1) {
      // Only one axis is non-zero: an interval of 1.5 across a source 300 wide gives (0.005, 0).
      program->SetUniform2f("u_offset",
                            down ? 0.0f : m_fSampleInterval / static_cast<float>(width),
                            down ? m_fSampleInterval / static_cast<float>(height) : 0.0f);
    }
  }
  // The pixels of a row, which the packed texels do not tell.
  if (!down) program->SetUniform1i("u_width", width);
  program->SetUniform1f("u_cur_weight", m_fCurWeight);
  program->SetUniform1fv("u_neighbor_weight", 8, m_fNeighborWeight);
}

bool GLMoisturizingLumaBlurFilter::CheckTexture() {
  if (m_pSourceTextures[0] != nullptr) return true;
  LV_LOGE(LV_TAG_EFFECT, "%s::%s::return false. Luma Texture is nullptr!", kClassName,
          "CheckTexture");
  return false;
}

}  // namespace EffectEngine
