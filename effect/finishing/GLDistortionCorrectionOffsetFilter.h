#pragma once
// Renders the move as a packed offset map (expand factor 8, as the UV map's warp reads it):
// each pixel of the quad writes the source's offset at its moved point plus the move, so over a
// cleared source it writes the move alone.

#include "effect/finishing/GLDistortionCorrectionBaseFilter.h"

namespace EffectEngine {

class GLDistortionCorrectionOffsetFilter : public GLDistortionCorrectionBaseFilter {
 public:
  GLDistortionCorrectionOffsetFilter();
  ~GLDistortionCorrectionOffsetFilter() override;

  // False, logged, without a service context; else registers the program.
  bool Initialize() override;

 protected:
  const char* ClassName() const override { return "GLDistortionCorrectionOffsetFilter"; }
};

}  // namespace EffectEngine
