#pragma once
// Eye reshaping by a warp grid. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectEyeRefineCell : public EffectBaseCell {
 public:
  EffectEyeRefineCell();
  ~EffectEyeRefineCell() override;
};

}  // namespace EffectEngine
