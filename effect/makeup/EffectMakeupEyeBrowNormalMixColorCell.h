#pragma once
// Eyebrow makeup blended as a flat colour. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeBrowNormalMixColorCell : public EffectBaseCell {
 public:
  EffectMakeupEyeBrowNormalMixColorCell();
  ~EffectMakeupEyeBrowNormalMixColorCell() override;
};

}  // namespace EffectEngine
