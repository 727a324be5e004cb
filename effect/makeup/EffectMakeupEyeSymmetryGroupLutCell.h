#pragma once
// A group of symmetric eye shadows applied through LUTs. Draws nothing yet: it behaves as a plain
// cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryGroupLutCell : public EffectBaseCell {
 public:
  EffectMakeupEyeSymmetryGroupLutCell();
  ~EffectMakeupEyeSymmetryGroupLutCell() override;
};

}  // namespace EffectEngine
