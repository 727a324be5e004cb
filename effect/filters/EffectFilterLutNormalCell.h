#pragma once
// LUT filter over the whole frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterLutNormalCell : public EffectBaseCell {
 public:
  EffectFilterLutNormalCell();
  ~EffectFilterLutNormalCell() override;
};

}  // namespace EffectEngine
