#pragma once
// Colour dispersion. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectDispersionCell : public EffectBaseCell {
 public:
  EffectDispersionCell();
  ~EffectDispersionCell() override;
};

}  // namespace EffectEngine
