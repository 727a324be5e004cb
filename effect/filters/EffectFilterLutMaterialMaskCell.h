#pragma once
// LUT filter through a material mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterLutMaterialMaskCell : public EffectBaseCell {
 public:
  EffectFilterLutMaterialMaskCell();
  ~EffectFilterLutMaterialMaskCell() override;
};

}  // namespace EffectEngine
