#pragma once
// Skin retouch driven by a Hessian ridge response. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchHessianCell : public EffectBaseCell {
 public:
  EffectRetouchHessianCell();
  ~EffectRetouchHessianCell() override;
};

}  // namespace EffectEngine
