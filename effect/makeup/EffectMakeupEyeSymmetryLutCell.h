#pragma once
// Eye shadow on one eye through a colour look-up image, on the symmetric eye mesh.

#include "effect/makeup/EffectMakeupEyeNormalLutCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryLutCell
    : public EffectMakeupEyeLutCellOf<EffectMakeupEyeSymmetryBaseCell> {
 public:
  EffectMakeupEyeSymmetryLutCell();
  ~EffectMakeupEyeSymmetryLutCell() override;
};

}  // namespace EffectEngine
