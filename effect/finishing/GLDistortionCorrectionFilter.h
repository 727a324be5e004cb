#pragma once
// Warps the frame directly: each pixel of the quad reads the frame at its radially moved point.

#include "effect/finishing/GLDistortionCorrectionBaseFilter.h"

namespace EffectEngine {

class GLDistortionCorrectionFilter : public GLDistortionCorrectionBaseFilter {
 public:
  GLDistortionCorrectionFilter();
  ~GLDistortionCorrectionFilter() override;

  // False, logged, without a service context; else registers the program.
  bool Initialize() override;

 protected:
  const char* ClassName() const override { return "GLDistortionCorrectionFilter"; }
};

}  // namespace EffectEngine
