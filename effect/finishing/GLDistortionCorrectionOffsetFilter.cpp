/*
 * Registers the program that writes the warp as offsets instead of colours, on top of the same
 * base draw and uniforms.
 */
#include "effect/finishing/GLDistortionCorrectionOffsetFilter.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 2996075792u;
constexpr uint32_t kFragmentId = 2983263551u;

}  // namespace

GLDistortionCorrectionOffsetFilter::GLDistortionCorrectionOffsetFilter() = default;

GLDistortionCorrectionOffsetFilter::~GLDistortionCorrectionOffsetFilter() = default;

bool GLDistortionCorrectionOffsetFilter::Initialize() {
  if (!HasServiceContext(ClassName())) return false;
  // The filter key differs from the direct warp's, so the two programs are registered under
  // separate names.
  m_pRefProgram = RegisterFinishingProgram("DISTORTION_CORRECTION_GEOMORPHINGOFFSET", kVertexId,
                                           kFragmentId, "ResterRoiQuad_vertex",
                                           "DistortionCorrectionOffset_fragment");
  return m_pRefProgram != nullptr;
}

}  // namespace EffectEngine
