#pragma once
// The lighting pass of the face-mask relighting cell: the normal comes from the whole-frame
// normal image (source 1) and the strength is lowered to degree x (1 - mask) by the face mask
// (mask 0, red channel). Source 0 is the frame copy, read only without framebuffer fetch.

#include "effect/finishing/GLPanoLightBaseProcessFilter.h"

namespace EffectEngine {

class GLPanoLightProcessWithMaskFilter : public GLPanoLightBaseProcessFilter {
 public:
  GLPanoLightProcessWithMaskFilter();
  ~GLPanoLightProcessWithMaskFilter() override;

  // False, logged, without a service context; else the program of the current defines.
  bool Initialize() override;
  void BindTextures() override;
  bool CheckTexture() override;
};

}  // namespace EffectEngine
