#pragma once
// Face reshaping by transform grids. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFacialRefineCell : public EffectBaseCell {
 public:
  EffectFacialRefineCell();
  ~EffectFacialRefineCell() override;
};

}  // namespace EffectEngine
