/*
 * Registers a mask program in one of two variants, with or without the gamma curve, and draws it
 * over the whole canvas through the shared clip-space helper. The gamma flag must be set before
 * Initialize, while the gamma value may change between draws.
 */
#include "service/filter/GLSkinMaskHSVFilter.h"

#include "config/log/Log.h"
#include "service/filter/GLResterCanvasDraw.h"
#include "service/gl/GLProgram.h"

namespace ServiceEngine {

namespace {

constexpr uint32_t kSkinVertexId = 3363893498u;
constexpr uint32_t kSkinFragmentId = 3367944910u;

}  // namespace

GLSkinMaskHSVFilter::GLSkinMaskHSVFilter() = default;

GLSkinMaskHSVFilter::~GLSkinMaskHSVFilter() = default;

bool GLSkinMaskHSVFilter::Initialize() {
  if (!HasServiceContext("GLSkinMaskHSVFilter")) return false;
  m_pRefProgram = RegisterProgram("SKIN_MASK_HSV", kSkinVertexId, kSkinFragmentId,
                                  "SkinMaskHSV_vertex", "SkinMaskHSV_fragment");
  return m_pRefProgram != nullptr;
}

// Has to agree with the condition in SetUniforms: the variant and the gamma uniform depend on the
// same flag, so flipping it after Initialize makes the two disagree.
std::string GLSkinMaskHSVFilter::GetDefines() { return m_bEnableGamma ? "ENABLE_GAMMA" : ""; }

void GLSkinMaskHSVFilter::SetUniforms(GLProgram* program) {
  // The quad is in clip space: no projection is sent.
  if (program == nullptr || !m_bEnableGamma) return;
  program->SetUniform1f(ShaderName("u_gamma"), m_fGamma);
}

void GLSkinMaskHSVFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLSkinMaskHSVFilter");
}

}  // namespace ServiceEngine
