#pragma once
// Colour layer blended through a segmentation mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterBlendColorDLMaskCell : public EffectBaseCell {
 public:
  EffectFilterBlendColorDLMaskCell();
  ~EffectFilterBlendColorDLMaskCell() override;
};

}  // namespace EffectEngine
