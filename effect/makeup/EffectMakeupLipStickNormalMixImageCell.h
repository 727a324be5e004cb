#pragma once
// Lipstick blended onto the lips from an image. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupLipStickNormalMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupLipStickNormalMixImageCell();
  ~EffectMakeupLipStickNormalMixImageCell() override;
};

}  // namespace EffectEngine
