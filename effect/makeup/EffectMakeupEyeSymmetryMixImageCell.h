#pragma once
// Symmetric eye shadow blended from an image. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeSymmetryMixImageCell();
  ~EffectMakeupEyeSymmetryMixImageCell() override;
};

}  // namespace EffectEngine
