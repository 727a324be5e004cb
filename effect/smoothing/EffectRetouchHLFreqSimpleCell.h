#pragma once
// High/low-frequency skin retouch over the whole frame. Draws nothing yet: it behaves as a plain
// cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchHLFreqSimpleCell : public EffectBaseCell {
 public:
  EffectRetouchHLFreqSimpleCell();
  ~EffectRetouchHLFreqSimpleCell() override;
};

}  // namespace EffectEngine
