#pragma once
// Adds random grain noise to the frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRandomNoiseCell : public EffectBaseCell {
 public:
  EffectRandomNoiseCell();
  ~EffectRandomNoiseCell() override;
};

}  // namespace EffectEngine
