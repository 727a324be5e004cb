#pragma once
// Symmetric eyebrow makeup blended from an image. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeBrowSymmetryMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeBrowSymmetryMixImageCell();
  ~EffectMakeupEyeBrowSymmetryMixImageCell() override;
};

}  // namespace EffectEngine
