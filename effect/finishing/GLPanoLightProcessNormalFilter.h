#pragma once
// The lighting pass of the normal-image relighting cell: the normal is the mix of the
// whole-frame normal image (source 2) and the face normal image (source 1) by the mix weight.
// Source 0 is the frame copy, read only without framebuffer fetch.

#include "effect/finishing/GLPanoLightBaseProcessFilter.h"

namespace EffectEngine {

class GLPanoLightProcessNormalFilter : public GLPanoLightBaseProcessFilter {
 public:
  GLPanoLightProcessNormalFilter();
  ~GLPanoLightProcessNormalFilter() override;

  // False, logged, without a service context; else the program of the current defines.
  bool Initialize() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  bool CheckTexture() override;
};

}  // namespace EffectEngine
