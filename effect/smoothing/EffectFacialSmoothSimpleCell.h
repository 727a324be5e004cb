#pragma once
// Facial skin smoothing, simple variant. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFacialSmoothSimpleCell : public EffectBaseCell {
 public:
  EffectFacialSmoothSimpleCell();
  ~EffectFacialSmoothSimpleCell() override;
};

}  // namespace EffectEngine
