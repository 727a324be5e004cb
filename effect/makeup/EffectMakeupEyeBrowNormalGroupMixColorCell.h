#pragma once
// A group of eyebrows blended as flat colours. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeBrowNormalGroupMixColorCell : public EffectBaseCell {
 public:
  EffectMakeupEyeBrowNormalGroupMixColorCell();
  ~EffectMakeupEyeBrowNormalGroupMixColorCell() override;
};

}  // namespace EffectEngine
