#pragma once
// Eye shadow on both eyes on the symmetric eye meshes, as a blended material layer.

#include "effect/makeup/EffectMakeupEyeGroupMixImageCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryGroupMixImageCell : public EffectMakeupEyeGroupMixImageCell<EffectMakeupEyeSymmetryGroupBaseCell> {
 public:
  EffectMakeupEyeSymmetryGroupMixImageCell();
  ~EffectMakeupEyeSymmetryGroupMixImageCell() override;
};

}  // namespace EffectEngine
