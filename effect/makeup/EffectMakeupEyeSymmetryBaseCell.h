#pragma once
// The one-eye eye-shadow cell on the symmetric eye mesh: the one-eye body over the symmetric
// mesh's template rectangles, mesh check, eye points and class name.

#include "effect/makeup/EffectMakeupEyeNormalBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeSymmetryBaseCell : public EffectMakeupEyeBaseCell {
 public:
  ~EffectMakeupEyeSymmetryBaseCell() override;

 protected:
  EffectMakeupEyeSymmetryBaseCell();
};

}  // namespace EffectEngine
