/*
 * Redraws one face's rectangle of the frame with the retouch applied, using layers and masks cut
 * to that region. Initialize registers a program that takes three vertex attributes: a position, a
 * whole-frame coordinate and a region coordinate. FilterToFBO then draws a four-vertex strip from
 * the caller's arrays into the target the owner has set up. Slots, canvas size and target must be
 * in place before that call.
 */
#include "effect/smoothing/GLRetouchHLFreqProcessWithRoiFilter.h"

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 1306625305u;
constexpr uint32_t kFragmentId = 1319183278u;
// Two floats per vertex, 8 bytes, so the pairs are tightly packed and vertex 3 starts at byte 24.
constexpr GLsizei kPackedStride = 2 * sizeof(float);

}  // namespace

GLRetouchHLFreqProcessWithRoiFilter::GLRetouchHLFreqProcessWithRoiFilter() = default;

GLRetouchHLFreqProcessWithRoiFilter::~GLRetouchHLFreqProcessWithRoiFilter() = default;

bool GLRetouchHLFreqProcessWithRoiFilter::Initialize() {
  if (m_pServiceContextRef == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLRetouchHLFreqProcessWithRoiFilter::%s:: m_pServiceContextRef is nullptr!",
            "Initialize");
    return false;
  }
  // The region is drawn over the front buffer while the back holds the source copy.
  m_bUseFBOFetch = false;
  m_pRefProgram = RegisterFamilyProgram("RETOUCH_HLFREQUENCY_PROCESS_WITH_ROI", kVertexId,
                                        kFragmentId, "ResterRoiQuad_vertex",
                                        "RetouchHLFreqProcessWithRoi_fragment");
  return m_pRefProgram != nullptr;
}

void GLRetouchHLFreqProcessWithRoiFilter::BindTextures() {
  // Units run from 0 to 6 but do not follow the slot numbers: material slot 0 sits on unit 3 and
  // mask slot 2 on unit 6. The sampler name decides what a texture means to the shader, so slot,
  // unit and name have to be changed together.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_src_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_roi_facemask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE2, m_pMaskTextures[1], "s_roi_skinmask_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE3, m_pMaterialTextures[0], "s_roi_gauss_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE4, m_pMaterialTextures[1], "s_roi_median_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE5, m_pMaterialTextures[2], "s_adjust_lut_texture");
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE6, m_pMaskTextures[2], "s_indianmolemask_texture");
}

void GLRetouchHLFreqProcessWithRoiFilter::SetUniforms(ServiceEngine::GLProgram* program) {
  if (program == nullptr) return;
  SetProcessUniforms(program);
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
}

bool GLRetouchHLFreqProcessWithRoiFilter::CheckTexture() {
  // Mask slot 2 is not among the tested slots; the owner guarantees that one.
  if (m_pSourceTextures[0] == nullptr || m_pMaskTextures[0] == nullptr ||
      m_pMaskTextures[1] == nullptr || m_pMaterialTextures[0] == nullptr ||
      m_pMaterialTextures[1] == nullptr || m_pMaterialTextures[2] == nullptr) {
    LV_LOGE(LV_TAG_EFFECT,
            "GLRetouchHLFreqProcessWithRoiFilter::%s::return false. Bind Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

// The vertices must be in strip order, because the triangles are 0-1-2 and 1-2-3. Corners (100,
// 200), (300, 200), (100, 500), (300, 500) fill the rectangle, while walking around its edge would
// not.
void GLRetouchHLFreqProcessWithRoiFilter::FilterToFBO(const float* positions,
                                                      const float* texcoords,
                                                      const float* roiTexcoords) {
  if (positions == nullptr || texcoords == nullptr || roiTexcoords == nullptr) {
    LV_LOGE(LV_TAG_EFFECT, "GLRetouchHLFreqProcessWithRoiFilter::%s::vertices are nullptr!",
            "FilterToFBO");
    return;
  }
  if (!BeginTargetDraw("GLRetouchHLFreqProcessWithRoiFilter", "FilterToFBO")) return;
  ServiceEngine::GLProgram* program = m_pRefProgram;
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // the pointers below are client memory
  program->SetVertexAttribPointer(ShaderName("a_position"), 2, GL_FLOAT, false, kPackedStride,
                                  positions);
  program->SetVertexAttribPointer(ShaderName("a_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                  texcoords);
  program->SetVertexAttribPointer(ShaderName("a_roi_texcoord"), 2, GL_FLOAT, false, kPackedStride,
                                  roiTexcoords);
  // The attribute arrays are read here, so they need to live only until this method returns.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // An attribute left enabled would keep pointing into the caller's arrays, and a later draw could
  // read them after they are gone.
  DisableAttribute(program, "a_position");
  DisableAttribute(program, "a_texcoord");
  DisableAttribute(program, "a_roi_texcoord");
  UnbindFBO();
}

}  // namespace EffectEngine
