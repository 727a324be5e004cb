#pragma once
// The foggy process over the whole frame: the mean (source 1) and the variance (source 2).

#include "effect/retouch/GLRetouchFoggyBaseProcessFilter.h"

namespace EffectEngine {

class GLRetouchFoggySimpleProcessFilter : public GLRetouchFoggyBaseProcessFilter {
 public:
  GLRetouchFoggySimpleProcessFilter();
  ~GLRetouchFoggySimpleProcessFilter() override;

  bool Initialize() override;
  // The frame (only without fetch), the mean and the variance on units 0 to 2.
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // Sources 1 and 2, then the frame unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
