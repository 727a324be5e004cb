#pragma once
// Surface blur weighing each neighbour by its Euclidean RGB distance to the centre with a
// smooth step: weight 1 at distance 0, 0 from threshold / 255 on.

#include "effect/smoothing/GLSurfaceBlurBaseFilter.h"

namespace ServiceEngine {

class GLSurfaceBlurBasicFilter : public GLSurfaceBlurBaseFilter {
 public:
  GLSurfaceBlurBasicFilter();
  ~GLSurfaceBlurBasicFilter() override;

  bool Initialize() override;
  // u_coord_offset, and u_threshold = threshold / 255 (the distance edge in normalised colour).
  void SetUniforms(GLProgram* program) override;
};

}  // namespace ServiceEngine
