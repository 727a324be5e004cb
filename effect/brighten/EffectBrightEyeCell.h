#pragma once
// Eye brightening. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectBrightEyeCell : public EffectBaseCell {
 public:
  EffectBrightEyeCell();
  ~EffectBrightEyeCell() override;
};

}  // namespace EffectEngine
