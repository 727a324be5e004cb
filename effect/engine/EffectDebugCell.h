#pragma once
// Diagnostics drawn over the frame: face data or one of the masks. Draws nothing yet: it
// behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectDebugCell : public EffectBaseCell {
 public:
  EffectDebugCell();
  ~EffectDebugCell() override;
};

}  // namespace EffectEngine
