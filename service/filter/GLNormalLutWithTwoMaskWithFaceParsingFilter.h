#pragma once
// The two-mask look-up filter whose extra-mask coordinate (u, v) is mapped through a 3 x 3
// matrix, as for a face-parsing mask: p = M (u, v, 1), read at p.xy / p.z. Where p.z is 0
// the extra-mask weight is 0 and the pixel keeps its colour.

#include "service/filter/GLNormalLutWithTwoMaskFilter.h"

namespace ServiceEngine {

class GLNormalLutWithTwoMaskWithFaceParsingFilter : public GLNormalLutWithTwoMaskFilter {
 public:
  GLNormalLutWithTwoMaskWithFaceParsingFilter();
  ~GLNormalLutWithTwoMaskWithFaceParsingFilter() override;

  // The base's uniforms, then the matrix as "u_mvpMaskMatrix".
  void SetUniforms(GLProgram* program) override;

  // Row by row; identity until the owner sets it.
  float m_fMaskMatrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

 protected:
  const char* KeySuffix() const override { return "_WITH_TWO_MASK_WITHFACEPARSING"; }
  bool MapsExtraMask() const override { return true; }
};

}  // namespace ServiceEngine
