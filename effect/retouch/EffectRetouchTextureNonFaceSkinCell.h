#pragma once
// Skin texture retouch on the skin outside the faces. Draws nothing yet: it behaves as a plain
// cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectRetouchTextureNonFaceSkinCell : public EffectBaseCell {
 public:
  EffectRetouchTextureNonFaceSkinCell();
  ~EffectRetouchTextureNonFaceSkinCell() override;
};

}  // namespace EffectEngine
