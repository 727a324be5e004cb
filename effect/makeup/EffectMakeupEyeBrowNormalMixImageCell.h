#pragma once
// Eyebrow makeup blended from an image. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeBrowNormalMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeBrowNormalMixImageCell();
  ~EffectMakeupEyeBrowNormalMixImageCell() override;
};

}  // namespace EffectEngine
