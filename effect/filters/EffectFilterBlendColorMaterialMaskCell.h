#pragma once
// Colour layer blended through a material mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterBlendColorMaterialMaskCell : public EffectBaseCell {
 public:
  EffectFilterBlendColorMaterialMaskCell();
  ~EffectFilterBlendColorMaterialMaskCell() override;
};

}  // namespace EffectEngine
