#pragma once
// A group of eyebrow images blended onto the brows. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeBrowNormalGroupMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeBrowNormalGroupMixImageCell();
  ~EffectMakeupEyeBrowNormalGroupMixImageCell() override;
};

}  // namespace EffectEngine
