#pragma once
// Detail enhancement of the frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectEnhanceDetailCell : public EffectBaseCell {
 public:
  EffectEnhanceDetailCell();
  ~EffectEnhanceDetailCell() override;
};

}  // namespace EffectEngine
