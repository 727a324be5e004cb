#pragma once
// Eyebrow shape made symmetric by deformation. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectEyeBrowSymmetryDeformCell : public EffectBaseCell {
 public:
  EffectEyeBrowSymmetryDeformCell();
  ~EffectEyeBrowSymmetryDeformCell() override;
};

}  // namespace EffectEngine
