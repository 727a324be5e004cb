#pragma once
// A group of eye shadows applied through LUTs. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeNormalGroupLutCell : public EffectBaseCell {
 public:
  EffectMakeupEyeNormalGroupLutCell();
  ~EffectMakeupEyeNormalGroupLutCell() override;
};

}  // namespace EffectEngine
