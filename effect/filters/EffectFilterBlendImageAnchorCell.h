#pragma once
// Material image anchored to a point of the frame. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFilterBlendImageAnchorCell : public EffectBaseCell {
 public:
  EffectFilterBlendImageAnchorCell();
  ~EffectFilterBlendImageAnchorCell() override;
};

}  // namespace EffectEngine
