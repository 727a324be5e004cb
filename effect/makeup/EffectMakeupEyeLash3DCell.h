#pragma once
// 3D eyelashes drawn as a skinned mesh. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyeLash3DCell : public EffectBaseCell {
 public:
  EffectMakeupEyeLash3DCell();
  ~EffectMakeupEyeLash3DCell() override;
};

}  // namespace EffectEngine
