#pragma once
// Image layer blended through a material mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterBlendImageMaterialMaskCell : public EffectBaseCell {
 public:
  EffectFilterBlendImageMaterialMaskCell();
  ~EffectFilterBlendImageMaterialMaskCell() override;
};

}  // namespace EffectEngine
