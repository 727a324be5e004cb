#pragma once
// Stickers attached to the faces. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectFaceStickerCell : public EffectBaseCell {
 public:
  EffectFaceStickerCell();
  ~EffectFaceStickerCell() override;
};

}  // namespace EffectEngine
