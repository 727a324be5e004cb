#pragma once
// Facial skin smoothing, second version. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFacialSmoothV2Cell : public EffectBaseCell {
 public:
  EffectFacialSmoothV2Cell();
  ~EffectFacialSmoothV2Cell() override;
};

}  // namespace EffectEngine
