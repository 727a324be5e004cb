#pragma once
// The texture retouch weighted by mask 0's selected channel times the red of the protection
// mask (mask 1, optional: an absent one is not bound); pixels of weight 0 keep the frame.

#include <cstdint>
#include <string>

#include "effect/retouch/GLRetouchTextureProcessBaseFilter.h"

namespace EffectEngine {

class GLRetouchTextureProcessWithMaskFilter : public GLRetouchTextureProcessBaseFilter {
 public:
  GLRetouchTextureProcessWithMaskFilter();
  ~GLRetouchTextureProcessWithMaskFilter() override;

  // Decides framebuffer fetch and registers the program of the current defines.
  bool Initialize() override;
  void BindTextures() override;
  std::string GetDefines() override;
  // The side textures, then source 0 unless fetch is in use.
  bool CheckTexture() override;

  int32_t m_nMaskChannelType = 0;  // channel selection of mask 0; read at Initialize
};

}  // namespace EffectEngine
