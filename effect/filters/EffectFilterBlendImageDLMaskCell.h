#pragma once
// Image layer blended through a segmentation mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterBlendImageDLMaskCell : public EffectBaseCell {
 public:
  EffectFilterBlendImageDLMaskCell();
  ~EffectFilterBlendImageDLMaskCell() override;
};

}  // namespace EffectEngine
