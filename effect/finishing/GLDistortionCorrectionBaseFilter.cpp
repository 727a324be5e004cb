/*
 * Turns a centre and a torsion into the uniforms of a radial warp and draws one quad with it. The
 * derived filters differ only in the program they register; binding, uniforms and FilterToFBO are
 * shared.
 */
#include "effect/finishing/GLDistortionCorrectionBaseFilter.h"

#include <algorithm>
#include <cmath>

#include "config/log/Log.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

GLDistortionCorrectionBaseFilter::GLDistortionCorrectionBaseFilter() = default;

GLDistortionCorrectionBaseFilter::~GLDistortionCorrectionBaseFilter() = default;

float GLDistortionCorrectionBaseFilter::ScaleOf(float torsion, float centreX, float centreY) {
  float k = torsion;
  if (torsion < 0.0f) {
    const float nearest = std::min(centreX, centreY);
    // For centre (0.5, 0.25) and torsion -0.4, nearest is 0.25 and squared 0.3125, so k is 0.0625
    // * -0.4 / 0.3125 = -0.08 and the scale about 1.087. A torsion of 0.25 skips this branch and
    // gives 1 / 1.25 = 0.8.
    const float squared = centreX * centreX + centreY * centreY;
    // A centre on the origin fixes no distance: no scaling then.
    k = squared > 0.0f ? nearest * nearest * torsion / squared : 0.0f;
  }
  return 1.0f / (1.0f + k);
}

float GLDistortionCorrectionBaseFilter::RadiusOf(float centreX, float centreY) {
  return std::sqrt(centreX * centreX + centreY * centreY);
}

void GLDistortionCorrectionBaseFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaterialTextures[0], "s_mask_texture");
}

void GLDistortionCorrectionBaseFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform1f(ShaderName("u_torsion"), m_fTorsion);
  program->SetUniform1f(ShaderName("u_center_x"), m_fCenterX);
  program->SetUniform1f(ShaderName("u_center_y"), m_fCenterY);
  // Scale and radius are derived at each call instead of being stored, so they cannot lag behind a
  // changed centre or torsion.
  program->SetUniform1f(ShaderName("u_scale"), ScaleOf(m_fTorsion, m_fCenterX, m_fCenterY));
  program->SetUniform1f(ShaderName("u_radius"), RadiusOf(m_fCenterX, m_fCenterY));
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
}

void GLDistortionCorrectionBaseFilter::FilterToFBO(const float* positions, const float* texcoords,
                                                   const float* roiTexcoords) {
  if (positions == nullptr || texcoords == nullptr || roiTexcoords == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "%s::%s::vertex arrays are nullptr!", ClassName(), "FilterToFBO");
    return;
  }
  if (!BeginTargetDraw(ClassName(), "FilterToFBO")) return;
  ServiceEngine::GLProgram* program = m_pRefProgram;
  constexpr GLsizei kStride = 2 * sizeof(float);
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // the arrays are client memory
  program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kStride, positions);
  program->SetVertexAttribPointer(ShaderName("a_texcoord"), 2, GL_FLOAT, false, kStride, texcoords);
  program->SetVertexAttribPointer(ShaderName("a_roi_texcoord"), 2, GL_FLOAT, false, kStride,
                                  roiTexcoords);
  // Four strip vertices make two triangles sharing the edge between the second and third, so the
  // caller must order the corners in a zigzag, not around the outline.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The attribute pointers refer to the caller's arrays, which may be gone after this call; an
  // attribute left enabled could make a later draw read them.
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_texcoord");
  DisableAttribute(program, "a_roi_texcoord");
  UnbindFBO();
}

}  // namespace EffectEngine
