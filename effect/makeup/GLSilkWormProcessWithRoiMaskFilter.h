#pragma once
// The silkworm enhancement whose extra mask is stored for a region of interest: each vertex's
// extra coordinate is first mapped through a 3 x 3 projective matrix. Its program always reads
// an extra mask, so it is used only with an extra-mask channel rule other than -1.

#include "effect/makeup/GLSilkWormProcessFilter.h"

namespace EffectEngine {

class GLSilkWormProcessWithRoiMaskFilter : public GLSilkWormProcessFilter {
 public:
  GLSilkWormProcessWithRoiMaskFilter();
  ~GLSilkWormProcessWithRoiMaskFilter() override;

  bool Initialize() override;
  void SetUniforms(ServiceEngine::GLProgram* program) override;

  // Row-major: (u, v, 1) of the extra coordinate to the mask's homogeneous coordinate.
  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

}  // namespace EffectEngine
