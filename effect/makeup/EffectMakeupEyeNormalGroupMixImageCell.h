#pragma once
// Eye shadow on both eyes on the normal eye meshes, as a blended material layer.

#include "effect/makeup/EffectMakeupEyeGroupMixImageCell.h"

namespace EffectEngine {

class EffectMakeupEyeNormalGroupMixImageCell : public EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeNormalGroupBaseCell> {
 public:
  EffectMakeupEyeNormalGroupMixImageCell();
  ~EffectMakeupEyeNormalGroupMixImageCell() override;
};

}  // namespace EffectEngine
