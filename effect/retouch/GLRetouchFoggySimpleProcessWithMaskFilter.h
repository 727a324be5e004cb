#pragma once
// The foggy process of one face: weighted by the face mask's green channel (mask 0) times the
// protection mask's red channel (mask 1); pixels of weight 0 keep the frame.

#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"

namespace EffectEngine {

class GLRetouchFoggySimpleProcessWithMaskFilter : public GLRetouchFoggyBaseProcessFilter {
 public:
  GLRetouchFoggySimpleProcessWithMaskFilter();
  ~GLRetouchFoggySimpleProcessWithMaskFilter() override;

  bool Initialize() override;
  // The frame (only without fetch), the mean and the variance on units 0 to 2, masks 0 and 1 on
  // units 3 and 4.
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // Sources 1 and 2 and mask 0, then the frame unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
