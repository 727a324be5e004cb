#pragma once
// Moisturising skin retouch over the whole frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchMoisturizingSimpleCell : public EffectBaseCell {
 public:
  EffectRetouchMoisturizingSimpleCell();
  ~EffectRetouchMoisturizingSimpleCell() override;
};

}  // namespace EffectEngine
