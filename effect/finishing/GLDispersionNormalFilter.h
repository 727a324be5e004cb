#pragma once
// Glitch-band colour dispersion over the whole frame (source slot 0).

#include "effect/finishing/GLDispersionBaseFilter.h"

namespace EffectEngine {

class GLDispersionNormalFilter : public GLDispersionBaseFilter {
 public:
  GLDispersionNormalFilter();
  ~GLDispersionNormalFilter() override;

  // False, logged, without a service context; else registers "DISPERSION_NORMAL".
  bool Initialize() override;
  // The source on unit 0.
  void BindTextures() override;

 protected:
  const char* ClassName() const override { return "GLDispersionNormalFilter"; }
};

}  // namespace EffectEngine
