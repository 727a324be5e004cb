#pragma once
// Foggy skin retouch over the whole frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchFoggySimpleCell : public EffectBaseCell {
 public:
  EffectRetouchFoggySimpleCell();
  ~EffectRetouchFoggySimpleCell() override;
};

}  // namespace EffectEngine
