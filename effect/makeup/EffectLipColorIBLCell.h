#pragma once
// Lip colour with image-based lighting. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectLipColorIBLCell : public EffectBaseCell {
 public:
  EffectLipColorIBLCell();
  ~EffectLipColorIBLCell() override;
};

}  // namespace EffectEngine
