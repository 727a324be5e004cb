#pragma once
// What the 2D eyelash cells of one eye share: the body of the eyebrow cells of one side over
// the eye's lash mesh, its side key "IsLeftEyeLash" and the eye's frame on the model face.

#include "effect/makeup/EffectMakeupEyeBrowNormalBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeLashNormalBaseCell : public EffectMakeupBrowPartBaseCell {
 public:
  ~EffectMakeupEyeLashNormalBaseCell() override;

 protected:
  EffectMakeupEyeLashNormalBaseCell();
};

}  // namespace EffectEngine
