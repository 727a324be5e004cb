#pragma once
// Eye shadow on both eyes on the normal eye meshes, through a colour look-up image.

#include "effect/makeup/EffectMakeupEyeGroupLutCell.h"

namespace EffectEngine {

class EffectMakeupEyeNormalGroupLutCell : public EffectMakeupEyeGroupLutCell<EffectMakeupEyeNormalGroupBaseCell> {
 public:
  EffectMakeupEyeNormalGroupLutCell();
  ~EffectMakeupEyeNormalGroupLutCell() override;
};

}  // namespace EffectEngine
