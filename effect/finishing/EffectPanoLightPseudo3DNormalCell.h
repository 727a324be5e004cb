#pragma once
// Pseudo-3D relighting of the faces. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectPanoLightPseudo3DNormalCell : public EffectBaseCell {
 public:
  EffectPanoLightPseudo3DNormalCell();
  ~EffectPanoLightPseudo3DNormalCell() override;
};

}  // namespace EffectEngine
