#pragma once
// Glitch-band colour dispersion of the frame (source slot 0) kept off the faces: the
// horizontal smear scales by one minus the red of the face mask (mask slot 0), which covers the
// whole frame.

#include "effect/finishing/GLDispersionBaseFilter.h"

namespace EffectEngine {

class GLDispersionWithMaskFilter : public GLDispersionBaseFilter {
 public:
  GLDispersionWithMaskFilter();
  ~GLDispersionWithMaskFilter() override;

  // False, logged, without a service context; else registers "DISPERSION_WITH_MASK".
  bool Initialize() override;
  // The source on unit 0, the mask on unit 1.
  void BindTextures() override;
  // Both the source and the mask; logged otherwise.
  bool CheckTexture() override;

 protected:
  const char* ClassName() const override { return "GLDispersionWithMaskFilter"; }
};

}  // namespace EffectEngine
