#pragma once
// Face reshaping, second version. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFacialRefineV2Cell : public EffectBaseCell {
 public:
  EffectFacialRefineV2Cell();
  ~EffectFacialRefineV2Cell() override;
};

}  // namespace EffectEngine
