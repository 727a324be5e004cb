#pragma once
// Symmetric eye shadow applied through a LUT. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryLutCell : public EffectBaseCell {
 public:
  EffectMakeupEyeSymmetryLutCell();
  ~EffectMakeupEyeSymmetryLutCell() override;
};

}  // namespace EffectEngine
