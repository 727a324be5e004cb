#pragma once
// Gaussian-bilateral skin smoothing over the whole frame. Draws nothing yet: it behaves as a plain
// cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchGaussBilateralSimpleCell : public EffectBaseCell {
 public:
  EffectRetouchGaussBilateralSimpleCell();
  ~EffectRetouchGaussBilateralSimpleCell() override;
};

}  // namespace EffectEngine
