#pragma once
// Skin texture retouch limited to the face mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchTextureFaceMaskCell : public EffectBaseCell {
 public:
  EffectRetouchTextureFaceMaskCell();
  ~EffectRetouchTextureFaceMaskCell() override;
};

}  // namespace EffectEngine
