#pragma once
// A group of eyelash images blended onto the eyes. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeLashNormalGroupMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeLashNormalGroupMixImageCell();
  ~EffectMakeupEyeLashNormalGroupMixImageCell() override;
};

}  // namespace EffectEngine
