#pragma once
// Lipstick recolouring the lips through a LUT. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupLipStickNormalLutCell : public EffectBaseCell {
 public:
  EffectMakeupLipStickNormalLutCell();
  ~EffectMakeupLipStickNormalLutCell() override;
};

}  // namespace EffectEngine
