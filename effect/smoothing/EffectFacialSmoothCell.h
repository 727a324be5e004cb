#pragma once
// Facial skin smoothing in a working region around each face. Draws nothing yet: it behaves as a
// plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFacialSmoothCell : public EffectBaseCell {
 public:
  EffectFacialSmoothCell();
  ~EffectFacialSmoothCell() override;
};

}  // namespace EffectEngine
