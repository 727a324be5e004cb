#pragma once
// The 2 x 2 box step: the mean of four taps at (+-x, +-y) offset around each texel, all four
// channels, over the whole canvas. With an offset of half a source texel on a canvas of half
// the source size each output is the mean of one 2 x 2 block. Source slot 0 is the image.

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLBox2x2Filter : public GLBaseFilter {
 public:
  GLBox2x2Filter();
  ~GLBox2x2Filter() override;

  bool Initialize() override;
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(GLProgram* program) override;

  float m_fCoordOffset[2] = {0.0f, 0.0f};  // texture-coordinate units
};

}  // namespace ServiceEngine
