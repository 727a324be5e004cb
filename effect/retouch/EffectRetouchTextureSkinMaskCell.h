#pragma once
// Skin texture retouch limited to the skin mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchTextureSkinMaskCell : public EffectBaseCell {
 public:
  EffectRetouchTextureSkinMaskCell();
  ~EffectRetouchTextureSkinMaskCell() override;
};

}  // namespace EffectEngine
