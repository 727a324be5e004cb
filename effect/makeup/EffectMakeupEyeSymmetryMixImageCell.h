#pragma once
// Eye shadow on one eye from a material image, on the symmetric eye mesh.

#include "effect/makeup/EffectMakeupEyeNormalMixImageCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryMixImageCell
    : public EffectMakeupEyeMixImageCellOf<EffectMakeupEyeSymmetryBaseCell> {
 public:
  EffectMakeupEyeSymmetryMixImageCell();
  ~EffectMakeupEyeSymmetryMixImageCell() override;
};

}  // namespace EffectEngine
