#pragma once
// The moisturising retouch weighted also by mask 0's selected channel times the red of the
// protection mask (mask 1, optional: an absent one is not bound and reads as 0); pixels of
// weight 0 keep the frame colour.

#include <cstdint>
#include <string>

#include "effect/retouch/GLMoisturizingProcessBaseFilter.h"

namespace EffectEngine {

class GLMoisturizingProcessWithMaskFilter : public GLMoisturizingProcessBaseFilter {
 public:
  GLMoisturizingProcessWithMaskFilter();
  ~GLMoisturizingProcessWithMaskFilter() override;

  // Decides framebuffer fetch and registers the program of the current defines.
  bool Initialize() override;
  void BindTextures() override;
  // "MASK_" + the registry's name of the channel type, then ";" and the fetch define while
  // fetch is in use.
  std::string GetDefines() override;
  // Source 1, material 0 and mask 0, then source 0 unless fetch is in use.
  bool CheckTexture() override;

  int32_t m_nMaskChannelType = 0;  // channel selection of mask 0; read at Initialize
};

}  // namespace EffectEngine
