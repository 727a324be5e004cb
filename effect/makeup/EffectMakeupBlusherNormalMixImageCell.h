#pragma once
// Blusher blended from an image. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupBlusherNormalMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupBlusherNormalMixImageCell();
  ~EffectMakeupBlusherNormalMixImageCell() override;
};

}  // namespace EffectEngine
