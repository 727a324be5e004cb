/*
 * Draws one eye as a textured strip and registers the program that shades it. A subclass picks its
 * program in Initialize and hands it to RegisterBrightEyeProgram, which also sets m_bUseExtraMask;
 * that flag then steers GetDefines, the argument checks and the draw path. FilterToFBO rejects
 * unusable vertices, binds target and program, lets the subclass bind textures and set uniforms,
 * and passes the strip to one of two render methods. Both end in DrawQuad.
 */
#include "effect/brighten/GLBrightEyeProcessBaseFilter.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "config/log/Log.h"
#include "effect/brighten/EyeMaterialInfo.h"
#include "effect/brighten/PackedQuad.h"
#include "service/core/MakeIdPairKey.h"
#include "service/core/ServiceContext.h"
#include "service/filter/GLBlendShaderText.h"
#include "service/gl/GLProgram.h"
#include "service/gl/GLProgramService.h"
#include "service/gl/GLVertexBufferObject.h"
#include "service/gl/ShaderTable.h"

namespace EffectEngine {

namespace {

// First id of the bright-eye shader file names.
constexpr uint32_t kFamilyId = 0x3BBBFA2Fu;
constexpr int kQuadFloats = 8;  // four vertices of two floats

std::string EmbeddedText(const char* name) {
  const char* text = ServiceEngine::ShaderTable::GetEmbeddedShader(name);
  return text != nullptr ? text : "";
}

bool AllFinite(const float* values) {
  for (int i = 0; i < kQuadFloats; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// Whether the strip's bounding box has an area: a zero-width or zero-height eye box (a face
// at or beyond the frame's edge) covers no pixel.
bool CoversArea(const float* positions) {
  // The finite test comes first because comparisons with NaN are false, so std::min and std::max
  // could skip a bad corner and still give a plausible box.
  if (!AllFinite(positions)) return false;
  float minX = positions[0], maxX = positions[0], minY = positions[1], maxY = positions[1];
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, positions[2 * i]);
    maxX = std::max(maxX, positions[2 * i]);
    minY = std::min(minY, positions[2 * i + 1]);
    maxY = std::max(maxY, positions[2 * i + 1]);
  }
  // Strict comparisons drop a flat box: x from 0 to 0 gives false, while x from 100 to 180 and y
  // from 200 to 240 leaves 80 by 40 and gives true.
  return maxX > minX && maxY > minY;
}

}  // namespace

GLBrightEyeProcessBaseFilter::GLBrightEyeProcessBaseFilter() = default;

GLBrightEyeProcessBaseFilter::~GLBrightEyeProcessBaseFilter() { m_pVertexBuffer.reset(); }

std::string GLBrightEyeProcessBaseFilter::GetDefines() {
  if (!m_bUseExtraMask) return std::string();
  return ServiceEngine::GLBlendShaderText::MaskChannelDefine(m_pServiceContextRef, "EXTRA_MASK_",
                                                             m_nExtraMaskChannel);
}

bool GLBrightEyeProcessBaseFilter::RegisterBrightEyeProgram(const char* filterKey,
                                                            uint32_t vertexId,
                                                            uint32_t fragmentId,
                                                            const char* vertexShader,
                                                            const char* fragmentShader) {
  m_bUseExtraMask = m_nExtraMaskChannel != -1;
  std::string fragment = EmbeddedText(fragmentShader);
  ServiceEngine::GLProgramService* programs =
      m_pServiceContextRef != nullptr ? m_pServiceContextRef->GetGLProgramService() : nullptr;
  if (m_bUseExtraMask && programs != nullptr) {
    // The selector goes in front of the fragment text because GLSL needs a macro or function
    // defined before its first use.
    fragment = ServiceEngine::GLBlendShaderText::ChannelSelectorBlock(
                   "EXTRA_MASK_", "EXTRA_MASK_VALUE", programs->m_mapChannelTypeDefine) +
               fragment;
  }
  m_pRefProgram = RegisterProgram(filterKey, ServiceEngine::MakeIdPairKey(kFamilyId, vertexId),
                                  ServiceEngine::MakeIdPairKey(kFamilyId, fragmentId),
                                  EmbeddedText(vertexShader), fragment);
  return m_pRefProgram != nullptr;
}

void GLBrightEyeProcessBaseFilter::FilterToFBO(const float* positions, const float* maskTexcoords,
                                               const float* extraMaskTexcoords) {
  if (!IsEnableRender()) return;
  // With the ROI flag the mask coordinates come from the matrix, so the caller may pass null for
  // them; only the fed case demands and checks the third array.
  const bool fedExtra = m_bUseExtraMask && !m_bUseRoiExtraMask;
  if (positions == nullptr || maskTexcoords == nullptr ||
      (fedExtra && extraMaskTexcoords == nullptr)) {
    LV_LOGE(LV_TAG_EFFECT, "GLBrightEyeProcessBaseFilter::%s::vertex data is nullptr!",
            "FilterToFBO");
    return;
  }
  // Returning before BindFBO leaves the target untouched; an eye off the frame is ordinary input,
  // so nothing is logged.
  if (!CoversArea(positions) || !AllFinite(maskTexcoords) ||
      (fedExtra && !AllFinite(extraMaskTexcoords))) {
    return;
  }
  if (!BindFBO()) {
    LV_LOGE(LV_TAG_EFFECT, "GLBrightEyeProcessBaseFilter::%s::BindFBO fail", "FilterToFBO");
    return;
  }
  glViewport(0, 0, m_nCanvasWidth, m_nCanvasHeight);
  glUseProgram(m_pRefProgram->m_nProgramHandle);
  BindTextures();
  SetUniforms(m_pRefProgram);
  if (m_bUseExtraMask) {
    RenderWithExtraMask(positions, maskTexcoords, extraMaskTexcoords);
  } else {
    RenderNormal(positions, maskTexcoords);
  }
  UnbindFBO();
}

void GLBrightEyeProcessBaseFilter::RenderNormal(const float* positions,
                                                const float* maskTexcoords) {
  const char* names[] = {"a_position", "a_mask_texcoord"};
  const float* arrays[] = {positions, maskTexcoords};
  DrawQuad(names, arrays, 2, 2);
}

void GLBrightEyeProcessBaseFilter::RenderWithExtraMask(const float* positions,
                                                       const float* maskTexcoords,
                                                       const float* extraMaskTexcoords) {
  const char* names[] = {"a_position", "a_mask_texcoord", "a_extra_mask_texcoord"};
  if (m_bUseRoiExtraMask && !m_bMapExtraMaskOnCpu) {
    const float* arrays[] = {positions, maskTexcoords, extraMaskTexcoords};
    // The program maps the frame point itself, so only two arrays are fed; the third is still
    // counted, which keeps the buffer at 3 x 32 = 96 bytes as in the path below.
    DrawQuad(names, arrays, 2, 3);
    return;
  }
  float mapped[kQuadFloats];
  if (m_bUseRoiExtraMask) {
    // The frame point of each corner, (gl_Position.xy + 1) / 2, through the mask matrix.
    const float* m = m_fMaskMatrix;
    for (int i = 0; i < 4; ++i) {
      // Dividing by the projection size turns frame pixels into 0..1: x = 270 at width 1080 gives
      // 0.25, and a first matrix row of 2, 0, -0.5 then gives ex = 0.5 - 0.5 = 0.
      const float sx = positions[2 * i] / static_cast<float>(m_nProjectionWidth);
      const float sy = positions[2 * i + 1] / static_cast<float>(m_nProjectionHeight);
      const float ex = m[0] * sx + m[1] * sy + m[2];
      const float ey = m[3] * sx + m[4] * sy + m[5];
      const float ez = m[6] * sx + m[7] * sy + m[8];
      // The divide happens at the corners and is interpolated between them, which matches a divide
      // per pixel only while ez is equal at all corners, as with a last row of 0, 0, 1.
      mapped[2 * i] = ex / ez;
      mapped[2 * i + 1] = ey / ez;
    }
    // An ez of 0 makes the quotient infinite or NaN, and the eye is then left undrawn; FilterToFBO
    // still unbinds the target afterwards.
    if (!AllFinite(mapped)) return;
    extraMaskTexcoords = mapped;
  }
  const float* arrays[] = {positions, maskTexcoords, extraMaskTexcoords};
  DrawQuad(names, arrays, 3, 3);
}

void GLBrightEyeProcessBaseFilter::DrawQuad(const char* const* names, const float* const* arrays,
                                            int fed, int count) {
  const char* declared[3] = {};
  for (int i = 0; i < fed; ++i) declared[i] = ShaderName(names[i]);
  DrawPackedQuad(m_pServiceContextRef, m_pVertexBuffer, m_pRefProgram, declared, arrays, fed,
                 count);
  // Enabled attribute arrays outlast a draw in GL state, so the ones fed here are switched off
  // before another program draws.
  for (int i = 0; i < fed; ++i) DisableAttribute(m_pRefProgram, names[i]);
}

LVCore::Rect_<float> GLBrightEyeProcessBaseFilter::GetLeftEyeRect(
    const ServiceEngine::Face2DInfo* face, int width, int height) {
  // A temporary default record does the work, so the box follows from the face and frame size
  // alone, without any initialised eye material.
  return EyeMaterialInfo().GetLeftEyeRect(face, width, height);
}

LVCore::Rect_<float> GLBrightEyeProcessBaseFilter::GetRightEyeRect(
    const ServiceEngine::Face2DInfo* face, int width, int height) {
  return EyeMaterialInfo().GetRightEyeRect(face, width, height);
}

}  // namespace EffectEngine
