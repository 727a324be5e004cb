#pragma once
// Skin texture retouch over the whole frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchTextureSimpleCell : public EffectBaseCell {
 public:
  EffectRetouchTextureSimpleCell();
  ~EffectRetouchTextureSimpleCell() override;
};

}  // namespace EffectEngine
