#pragma once
// LUT filter through a reference mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterLutRefMaskCell : public EffectBaseCell {
 public:
  EffectFilterLutRefMaskCell();
  ~EffectFilterLutRefMaskCell() override;
};

}  // namespace EffectEngine
