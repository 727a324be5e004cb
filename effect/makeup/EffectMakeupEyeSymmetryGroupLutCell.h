#pragma once
// Eye shadow on both eyes on the symmetric eye meshes, through a colour look-up image.

#include "effect/makeup/EffectMakeupEyeGroupLutCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryGroupLutCell : public EffectMakeupEyeGroupLutCell<EffectMakeupEyeSymmetryGroupBaseCell> {
 public:
  EffectMakeupEyeSymmetryGroupLutCell();
  ~EffectMakeupEyeSymmetryGroupLutCell() override;
};

}  // namespace EffectEngine
