#pragma once
// A group of pupil makeups. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupEyePupilGroupCell : public EffectBaseCell {
 public:
  EffectMakeupEyePupilGroupCell();
  ~EffectMakeupEyePupilGroupCell() override;
};

}  // namespace EffectEngine
