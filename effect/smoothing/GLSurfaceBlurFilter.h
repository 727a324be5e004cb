#pragma once
// Surface blur weighing each colour channel of a neighbour on its own and linearly: weight
// max(0, 1 - |delta| / (2.5 x threshold)) for a channel difference in 0-255 levels.

#include "effect/smoothing/GLSurfaceBlurBaseFilter.h"

namespace ServiceEngine {

class GLSurfaceBlurFilter : public GLSurfaceBlurBaseFilter {
 public:
  GLSurfaceBlurFilter();
  ~GLSurfaceBlurFilter() override;

  bool Initialize() override;
  // u_coord_offset, and u_threshold = 102 / threshold (the factor on normalised differences).
  void SetUniforms(GLProgram* program) override;
};

}  // namespace ServiceEngine
