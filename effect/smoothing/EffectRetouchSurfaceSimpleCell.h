#pragma once
// Surface-blur skin smoothing over the whole frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchSurfaceSimpleCell : public EffectBaseCell {
 public:
  EffectRetouchSurfaceSimpleCell();
  ~EffectRetouchSurfaceSimpleCell() override;
};

}  // namespace EffectEngine
