#pragma once
// The moisturising retouch of the whole frame by the weight texture and the strength.

#include <string>

#include "effect/retouch/GLMoisturizingProcessBaseFilter.h"

namespace EffectEngine {

class GLMoisturizingProcessNormalFilter : public GLMoisturizingProcessBaseFilter {
 public:
  GLMoisturizingProcessNormalFilter();
  ~GLMoisturizingProcessNormalFilter() override;

  // Decides framebuffer fetch and registers that program.
  bool Initialize() override;
  void BindTextures() override;
  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;
  // Source 1 and material 0, then source 0 unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
