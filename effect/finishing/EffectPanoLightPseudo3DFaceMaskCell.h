#pragma once
// Pseudo-3D relighting limited to the face mask. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectPanoLightPseudo3DFaceMaskCell : public EffectBaseCell {
 public:
  EffectPanoLightPseudo3DFaceMaskCell();
  ~EffectPanoLightPseudo3DFaceMaskCell() override;
};

}  // namespace EffectEngine
