#pragma once
// Eye shadow blended from an image. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeNormalMixImageCell : public EffectBaseCell {
 public:
  EffectMakeupEyeNormalMixImageCell();
  ~EffectMakeupEyeNormalMixImageCell() override;
};

}  // namespace EffectEngine
