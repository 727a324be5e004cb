#pragma once
// Packs a frame and a mask into one texture for the skin-weighted mean: (source 0 rgb,
// mask 0 red) over the whole canvas.

#include "effect/retouch/GLRetouchFoggyBaseFilter.h"

namespace EffectEngine {

class GLRetouchFoggyMergeMaskFilter : public GLRetouchFoggyBaseFilter {
 public:
  GLRetouchFoggyMergeMaskFilter();
  ~GLRetouchFoggyMergeMaskFilter() override;

  bool Initialize() override;
  // Draws without uniforms: the program has none.
  void FilterWholeCanvasToFBO() override;
  // Source 0 on unit 0, mask 0 on unit 1.
  void BindTextures() override;
  // Source 0 and mask 0 are both needed.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
