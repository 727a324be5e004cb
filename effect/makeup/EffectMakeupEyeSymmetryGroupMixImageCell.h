#pragma once
// A group of symmetric eye-shadow images. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryGroupMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeSymmetryGroupMixImageCell();
  ~EffectMakeupEyeSymmetryGroupMixImageCell() override;
};

}  // namespace EffectEngine
