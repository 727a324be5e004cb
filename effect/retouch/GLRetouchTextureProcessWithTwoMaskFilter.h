#pragma once
// The texture retouch weighted by the selected channels of masks 0 and 1 times the red of the
// protection mask (mask 2, optional: an absent one is not bound); pixels of weight 0 keep the
// frame.

#include <cstdint>
#include <string>

#include "effect/retouch/GLRetouchTextureProcessBaseFilter.h"

namespace EffectEngine {

class GLRetouchTextureProcessWithTwoMaskFilter : public GLRetouchTextureProcessBaseFilter {
 public:
  GLRetouchTextureProcessWithTwoMaskFilter();
  ~GLRetouchTextureProcessWithTwoMaskFilter() override;

  // Decides framebuffer fetch and registers the program of the current defines.
  bool Initialize() override;
  void BindTextures() override;
  std::string GetDefines() override;
  // The side textures, then source 0 unless fetch is in use.
  bool CheckTexture() override;

  int32_t m_nMaskChannelType = 0;       // channel selections of masks 0 and 1; read at
  int32_t m_nExtraMaskChannelType = 0;  // Initialize
};

}  // namespace EffectEngine
