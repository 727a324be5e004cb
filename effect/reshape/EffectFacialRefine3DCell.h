#pragma once
// Face reshaping on the 3D face. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFacialRefine3DCell : public EffectBaseCell {
 public:
  EffectFacialRefine3DCell();
  ~EffectFacialRefine3DCell() override;
};

}  // namespace EffectEngine
