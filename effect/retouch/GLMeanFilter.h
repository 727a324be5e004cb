#pragma once
// The n x n box mean: taps `interval` pixels apart (in the projection size), centred on each
// texel, all four channels, over the whole canvas; n = (kernel size + 1) / interval + 1.
// Source slot 0 is the image.

#include <cstdint>

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLMeanFilter : public GLBaseFilter {
 public:
  // The most taps per axis the program takes.
  static constexpr int32_t kMaxTaps = 64;

  GLMeanFilter();
  ~GLMeanFilter() override;

  // From the shader files with the shader-name switch on, else from the built-in texts.
  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(GLProgram* program) override;

  // Taps per axis: (kernelSize + 1) / interval + 1, and 1 for an interval of 0 or less (no
  // division by it); limited to 1..kMaxTaps.
  static int32_t SmallKernelSize(int32_t kernelSize, int32_t interval);

  int32_t m_nInterval = 8;     // pixels between taps
  int32_t m_nKernelSize = 15;  // pixels
};

}  // namespace ServiceEngine
