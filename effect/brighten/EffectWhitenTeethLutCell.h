#pragma once
// Teeth whitening through a LUT. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectWhitenTeethLutCell : public EffectBaseCell {
 public:
  EffectWhitenTeethLutCell();
  ~EffectWhitenTeethLutCell() override;
};

}  // namespace EffectEngine
