#pragma once
// Image layer blended over the whole frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterBlendImageNormalCell : public EffectBaseCell {
 public:
  EffectFilterBlendImageNormalCell();
  ~EffectFilterBlendImageNormalCell() override;
};

}  // namespace EffectEngine
