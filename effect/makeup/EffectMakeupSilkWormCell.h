#pragma once
// Under-eye (silkworm) makeup. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectMakeupSilkWormCell : public EffectBaseCell {
 public:
  EffectMakeupSilkWormCell();
  ~EffectMakeupSilkWormCell() override;
};

}  // namespace EffectEngine
