#pragma once
// 2D eyelashes on one eye from a material image, blended by "BlendType" over the eye's lash
// mesh: the image eyebrow cell of one side over the lash base.

#include "effect/makeup/EffectMakeupEyeBrowNormalMixImageCell.h"

namespace EffectEngine {

class EffectMakeupEyeLashNormalMixImageCell
    : public EffectMakeupBrowPartMixImageCellOf<EffectMakeupEyeLashNormalBaseCell> {
 public:
  EffectMakeupEyeLashNormalMixImageCell();
  ~EffectMakeupEyeLashNormalMixImageCell() override;
};

}  // namespace EffectEngine
