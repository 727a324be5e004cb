/*
 * Registers the program that warps the frame itself, leaving textures, uniforms and the quad draw
 * to the base filter.
 */
#include "effect/finishing/GLDistortionCorrectionFilter.h"

namespace EffectEngine {

namespace {

constexpr uint32_t kVertexId = 1849254189u;
constexpr uint32_t kFragmentId = 277757467u;

}  // namespace

GLDistortionCorrectionFilter::GLDistortionCorrectionFilter() = default;

GLDistortionCorrectionFilter::~GLDistortionCorrectionFilter() = default;

bool GLDistortionCorrectionFilter::Initialize() {
  if (!HasServiceContext(ClassName())) return false;
  // Both this filter and the offset filter name ResterRoiQuad_vertex, which fits the three
  // attributes that the shared FilterToFBO feeds.
  m_pRefProgram =
      RegisterFinishingProgram("DISTORTION_CORRECTION_GEOMORPHING", kVertexId, kFragmentId,
                               "ResterRoiQuad_vertex", "DistortionCorrection_fragment");
  return m_pRefProgram != nullptr;
}

}  // namespace EffectEngine
