#pragma once
// Pupil (coloured lens) makeup. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyePupilCell : public EffectBaseCell {
 public:
  EffectMakeupEyePupilCell();
  ~EffectMakeupEyePupilCell() override;
};

}  // namespace EffectEngine
