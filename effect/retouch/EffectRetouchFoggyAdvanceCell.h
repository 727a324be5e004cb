#pragma once
// Foggy skin retouch, advanced variant with face-aware weighting. Draws nothing yet: it behaves as
// a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchFoggyAdvanceCell : public EffectBaseCell {
 public:
  EffectRetouchFoggyAdvanceCell();
  ~EffectRetouchFoggyAdvanceCell() override;
};

}  // namespace EffectEngine
