#pragma once
// Foggy skin retouch limited to the face mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchFoggyFaceMaskCell : public EffectBaseCell {
 public:
  EffectRetouchFoggyFaceMaskCell();
  ~EffectRetouchFoggyFaceMaskCell() override;
};

}  // namespace EffectEngine
