#pragma once
// Skin texture retouch weighted by a face material image. Draws nothing yet: it behaves as a plain
// cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchTextureFaceMaterialCell : public EffectBaseCell {
 public:
  EffectRetouchTextureFaceMaterialCell();
  ~EffectRetouchTextureFaceMaterialCell() override;
};

}  // namespace EffectEngine
