#pragma once
// A group of eye-shadow images blended onto the eyes. Draws nothing yet: it behaves as a plain
// cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeNormalGroupMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeNormalGroupMixImageCell();
  ~EffectMakeupEyeNormalGroupMixImageCell() override;
};

}  // namespace EffectEngine
