#pragma once
// The weight texture of the moisturising retouch, drawn into the bound target: red the skin
// likelihood of the pixel (the skin map, material 0, looked up at (blue, red)), green the
// detail weight, one minus the hard-light curve (material 1) of the local contrast between
// the pixel's luma (its alpha) and the blurred luma (source 1's alpha); alpha 1. Source 0 is
// the reduced frame with its luma in alpha, read in place with framebuffer fetch.

#include <string>

#include "service/filter/GLBaseFilter.h"

namespace EffectEngine {

class GLMoisturizingWeightDataFilter : public ServiceEngine::GLBaseFilter {
 public:
  GLMoisturizingWeightDataFilter();
  ~GLMoisturizingWeightDataFilter() override;

  // Decides framebuffer fetch (until the next Initialize) and registers that program.
  bool Initialize() override;
  // Logged as "GLMoisturizingWeightDataFilter::FilterWholeCanvasToFBO::BindFBO fail".
  void FilterWholeCanvasToFBO() override;
  // Units 0 (source 0, only without fetch) to 3.
  void BindTextures() override;
  // The GPU's fetch define while fetch is in use, else none.
  std::string GetDefines() override;
  // Source 1 and materials 0 and 1, then source 0 unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
