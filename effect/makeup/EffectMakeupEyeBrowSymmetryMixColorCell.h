#pragma once
// Symmetric eyebrow makeup blended as a flat colour. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeBrowSymmetryMixColorCell : public EffectBaseCell {
 public:
  EffectMakeupEyeBrowSymmetryMixColorCell();
  ~EffectMakeupEyeBrowSymmetryMixColorCell() override;
};

}  // namespace EffectEngine
