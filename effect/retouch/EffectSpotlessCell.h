#pragma once
// Blemish removal on the faces. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectSpotlessCell : public EffectBaseCell {
 public:
  EffectSpotlessCell();
  ~EffectSpotlessCell() override;
};

}  // namespace EffectEngine
