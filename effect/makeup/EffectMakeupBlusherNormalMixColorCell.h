#pragma once
// Blusher blended as a flat colour. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupBlusherNormalMixColorCell : public EffectBaseCell {
 public:
  EffectMakeupBlusherNormalMixColorCell();
  ~EffectMakeupBlusherNormalMixColorCell() override;
};

}  // namespace EffectEngine
