#pragma once
// Sharpening of the frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectSharpnessCell : public EffectBaseCell {
 public:
  EffectSharpnessCell();
  ~EffectSharpnessCell() override;
};

}  // namespace EffectEngine
