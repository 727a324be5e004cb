#pragma once
// High/low-frequency skin retouch guided by the faces. Draws nothing yet: it behaves as a plain
// cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchHLFreqWithFaceCell : public EffectBaseCell {
 public:
  EffectRetouchHLFreqWithFaceCell();
  ~EffectRetouchHLFreqWithFaceCell() override;
};

}  // namespace EffectEngine
