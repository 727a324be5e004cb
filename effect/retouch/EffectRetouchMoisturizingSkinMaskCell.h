#pragma once
// Moisturising skin retouch limited to the skin mask. Draws nothing yet: it behaves as a plain
// cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchMoisturizingSkinMaskCell : public EffectBaseCell {
 public:
  EffectRetouchMoisturizingSkinMaskCell();
  ~EffectRetouchMoisturizingSkinMaskCell() override;
};

}  // namespace EffectEngine
