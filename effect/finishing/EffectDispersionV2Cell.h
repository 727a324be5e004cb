#pragma once
// Colour dispersion, second version. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectDispersionV2Cell : public EffectBaseCell {
 public:
  EffectDispersionV2Cell();
  ~EffectDispersionV2Cell() override;
};

}  // namespace EffectEngine
