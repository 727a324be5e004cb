#pragma once
// Eye shadow applied through a LUT. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeNormalLutCell : public EffectBaseCell {
 public:
  EffectMakeupEyeNormalLutCell();
  ~EffectMakeupEyeNormalLutCell() override;
};

}  // namespace EffectEngine
