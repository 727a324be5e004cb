#pragma once
// The last step of the whole-frame high/low-frequency retouch, over the whole canvas. Source
// slot 0 is the frame (read through framebuffer fetch instead when the GPU offers it and the
// owner allows it), slot 1 the Gaussian layer, slot 2 the median layer, mask slot 0 the skin
// mask (red), material slot 0 the adjust curve. The layers and the mask are sampled at the
// canvas's normalised coordinate, so reduced ones are stretched. Draws a clip-space quad.

#include "effect/smoothing/GLRetouchHLFreqProcessBaseFilter.h"

namespace EffectEngine {

class GLRetouchHLFreqProcessSimpleFilter : public GLRetouchHLFreqProcessBaseFilter {
 public:
  GLRetouchHLFreqProcessSimpleFilter();
  ~GLRetouchHLFreqProcessSimpleFilter() override;

  // Decides framebuffer fetch (off when forced off or unsupported) and registers the program
  // of that choice.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void BindTextures() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;
  // The layers, the mask and the curve always; the frame unless fetch is in use.
  bool CheckTexture() override;
};

}  // namespace EffectEngine
