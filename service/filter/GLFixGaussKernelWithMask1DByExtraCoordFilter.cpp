/*
 * Draws the canvas quad with two sets of texture coordinates, one for the source and one for the
 * mask, so the mask can be stepped separately. Weights, texture binding and the texture check come
 * from the parent, while the program, the quad and the mask step are set here. Initialize has to
 * succeed before a draw, because it registers the program that the draw uses.
 */
#include "service/filter/GLFixGaussKernelWithMask1DByExtraCoordFilter.h"

#include <cstdint>

#include "config/log/Log.h"
#include "service/core/ServiceContext.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kVertexId = 945620183u;
constexpr uint32_t kFragmentId = 1560742353u;  // the parent's fragment text

}  // namespace

bool GLFixGaussKernelWithMask1DByExtraCoordFilter::Initialize() {
  if (!HasServiceContext("GLFixGaussKernelWithMask1DByExtraCoordFilter")) return false;
  m_pRefProgram = RegisterProgram("GAUSS_FIX_KERNEL_WITH_MASK_1D_BY_EXTRA_COORD", kVertexId,
                                  kFragmentId, "BlurFixKernelWithMask1DByExtraCoord_vertex",
                                  "BlurFixKernelWithMask1D_fragment");
  // Custom weights must be set after Initialize, since this call overwrites them.
  SetWeightList(kDefaultWeightList);
  return m_pRefProgram != nullptr;
}

void GLFixGaussKernelWithMask1DByExtraCoordFilter::SetUniforms(GLProgram* program) {
  if (program == nullptr) return;
  // The parent sends the source step and the nine weights under the names that the shared fragment
  // stage reads.
  GLFixGaussKernelWithMask1DFilter::SetUniforms(program);
  // The matrix alone: this program has no Catmull-Rom sizes.
  SetMvpMatrix(program, ShaderName("u_mvpMatrix"));
  program->SetUniform2f(ShaderName("u_mask_coord_offset"), m_fMaskCoordOffset[0],
                        m_fMaskCoordOffset[1]);
}

void GLFixGaussKernelWithMask1DByExtraCoordFilter::FilterWholeCanvasToFBO() {
  if (!BeginTargetDraw("GLFixGaussKernelWithMask1DByExtraCoordFilter", "FilterWholeCanvasToFBO")) {
    return;
  }
  DrawWholeCanvas(m_pRefProgram);
  UnbindFBO();
}

void GLFixGaussKernelWithMask1DByExtraCoordFilter::DrawWholeCanvas(GLProgram* program) {
  // The order matters: source coordinates first, then mask coordinates.
  const char* texcoords[] = {ShaderName("a_texcoord"), ShaderName("a_mask_texcoord")};
  DrawCanvasQuad(program, ShaderName("a_position"), texcoords, 2, "FilterWholeCanvasToFBO");
}

}  // namespace ServiceEngine
