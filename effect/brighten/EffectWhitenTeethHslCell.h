#pragma once
// Teeth whitening by an HSL adjustment. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectWhitenTeethHslCell : public EffectBaseCell {
 public:
  EffectWhitenTeethHslCell();
  ~EffectWhitenTeethHslCell() override;
};

}  // namespace EffectEngine
