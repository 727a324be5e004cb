#pragma once
// Lens distortion correction. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectDistortionCorrectionCell : public EffectBaseCell {
 public:
  EffectDistortionCorrectionCell();
  ~EffectDistortionCorrectionCell() override;
};

}  // namespace EffectEngine
