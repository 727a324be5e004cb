#pragma once
// Colour layer blended over the whole frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterBlendColorNormalCell : public EffectBaseCell {
 public:
  EffectFilterBlendColorNormalCell();
  ~EffectFilterBlendColorNormalCell() override;
};

}  // namespace EffectEngine
