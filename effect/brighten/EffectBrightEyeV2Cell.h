#pragma once
// Eye brightening, second version. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectBrightEyeV2Cell : public EffectBaseCell {
 public:
  EffectBrightEyeV2Cell();
  ~EffectBrightEyeV2Cell() override;
};

}  // namespace EffectEngine
