#pragma once
// 2D eyelashes on both eyes from material images, blended by "BlendType" over each eye's lash
// mesh: the image eyebrow cell of both sides over the lash group base.

#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixImageCell.h"

namespace EffectEngine {

class EffectMakeupEyeLashNormalGroupMixImageCell
    : public EffectMakeupBrowPartGroupMixImageCellOf<EffectMakeupEyeLashNormalGroupBaseCell> {
 public:
  EffectMakeupEyeLashNormalGroupMixImageCell();
  ~EffectMakeupEyeLashNormalGroupMixImageCell() override;
};

}  // namespace EffectEngine
