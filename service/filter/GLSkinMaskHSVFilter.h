#pragma once
// Marks skin-coloured pixels of source slot 0 by hue and value, with soft edges, optionally
// after a gamma curve: (m, m, m, 1) with m in [0, 1].

#include "service/filter/GLBaseFilter.h"

namespace ServiceEngine {

class GLSkinMaskHSVFilter : public GLBaseFilter {
 public:
  GLSkinMaskHSVFilter();
  ~GLSkinMaskHSVFilter() override;

  bool Initialize() override;
  // Draws the clip-space quad: the target is the mask of the whole source.
  void FilterWholeCanvasToFBO() override;
  void SetUniforms(GLProgram* program) override;
  // "ENABLE_GAMMA" or empty.
  std::string GetDefines() override;

  // Read at Initialize, which compiles the curve in or out.
  bool m_bEnableGamma = false;
  float m_fGamma = 2.0f;
};

}  // namespace ServiceEngine
