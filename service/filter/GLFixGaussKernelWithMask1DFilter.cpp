/*
 * Blurs source slot 0 along one line, weighted by mask slot 0, with a step and nine weights sent
 * as uniforms. One draw covers one direction, so a blur in both needs a second draw with the other
 * step. Initialize registers the program and loads the default weights, so it comes before both
 * SetWeightList and the draw.
 */
#include "service/filter/GLFixGaussKernelWithMask1DFilter.h"

#include <algorithm>

#include "config/log/Log.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 1548052646u;
// The subclass with separate mask coordinates registers this fragment id too, so uniform names
// changed here must change there.
constexpr uint32_t kFragmentId = 1560742353u;

}  // namespace

// Symmetric about index 4 and summing to 1 within float rounding.
const float GLFixGaussKernelWithMask1DFilter::kDefaultWeightList[9] = {
    0.016261142f, 0.052012403f, 0.119340986f, 0.19642612f, 0.23191871f,
    0.19642612f,  0.119340986f, 0.052012403f, 0.016261142f};

bool GLFixGaussKernelWithMask1DFilter::Initialize() {
  if (!HasServiceContext("GLFixGaussKernelWithMask1DFilter")) return false;
  m_pRefProgram =
      RegisterProgram("GAUSS_FIX_KERNEL_WITH_MASK_1D", kVertexId, kFragmentId,
                      "BlurFixKernelWithMask1D_vertex", "BlurFixKernelWithMask1D_fragment");
  SetWeightList(kDefaultWeightList);
  return m_pRefProgram != nullptr;
}

void GLFixGaussKernelWithMask1DFilter::SetWeightList(const float weights[9]) {
  // A null list leaves the current weights in place.
  if (weights == nullptr) return;
  std::copy(weights, weights + 9, m_fWeightList);
}

void GLFixGaussKernelWithMask1DFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLFixGaussKernelWithMask1DFilter");
}

void GLFixGaussKernelWithMask1DFilter::BindTextures() {
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE0, m_pSourceTextures[0], "s_texture");
  // The mask takes unit 1 so that it does not replace the source on unit 0.
  BindTextureToSampler(m_pRefProgram, GL_TEXTURE1, m_pMaskTextures[0], "s_mask_texture");
}

void GLFixGaussKernelWithMask1DFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  program->SetUniform2f(ShaderName("u_coord_offset"), m_fCoordOffset[0], m_fCoordOffset[1]);
  program->SetUniform1fv(ShaderName("u_weight_list"), 9, m_fWeightList);
}

bool GLFixGaussKernelWithMask1DFilter::CheckTexture() {
  if (m_pSourceTextures[0] == nullptr || m_pMaskTextures[0] == nullptr) {
    LV_LOGE(LV_TAG_SERVICE,
            "GLFixGaussKernelWithMask1DFilter::%s::return false. Src/Mask Texture is nullptr!",
            "CheckTexture");
    return false;
  }
  return true;
}

}  // namespace ServiceEngine
