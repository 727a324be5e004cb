#pragma once
// The texture retouch of the whole frame at the degree: sources 0 (the frame, unless fetched),
// 1 (averaged guide coefficients) and 2 (reduced blurred frame).

#include <cstdint>
#include <string>

#include "effect/retouch/GLRetouchTextureProcessBaseFilter.h"

namespace EffectEngine {

class GLRetouchTextureProcessNormalFilter : public GLRetouchTextureProcessBaseFilter {
 public:
  GLRetouchTextureProcessNormalFilter();
  ~GLRetouchTextureProcessNormalFilter() override;

  // Decides framebuffer fetch and registers the program of the current defines.
  bool Initialize() override;
  void BindTextures() override;
  std::string GetDefines() override;
  // The side textures, then source 0 unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
