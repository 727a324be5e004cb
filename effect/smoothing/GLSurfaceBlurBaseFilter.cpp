/*
 * Gives both surface blurs their whole-canvas draw and a threshold that is above zero, so that
 * derived classes can divide by it; 0 and -5 both become 0.001.
 */
#include "effect/smoothing/GLSurfaceBlurBaseFilter.h"

#include "service/filter/GLResterCanvasDraw.h"

namespace ServiceEngine {

GLSurfaceBlurBaseFilter::GLSurfaceBlurBaseFilter() = default;

GLSurfaceBlurBaseFilter::~GLSurfaceBlurBaseFilter() = default;

void GLSurfaceBlurBaseFilter::FilterWholeCanvasToFBO() {
  FilterWholeCanvasRester(*this, "GLSurfaceBlurBaseFilter");
}

float GLSurfaceBlurBaseFilter::EffectiveThreshold() const {
  // Written so that NaN is raised too.
  return m_fThreshold > kMinThreshold ? m_fThreshold : kMinThreshold;
}

}  // namespace ServiceEngine
