#pragma once
// Eyelashes blended onto the eyes from an image. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeLashNormalMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeLashNormalMixImageCell();
  ~EffectMakeupEyeLashNormalMixImageCell() override;
};

}  // namespace EffectEngine
