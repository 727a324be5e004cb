#pragma once
// LUT filter through a segmentation mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterLutDLMaskCell : public EffectBaseCell {
 public:
  EffectFilterLutDLMaskCell();
  ~EffectFilterLutDLMaskCell() override;
};

}  // namespace EffectEngine
