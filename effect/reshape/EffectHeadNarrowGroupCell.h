#pragma once
// Head narrowing for a group of faces. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectHeadNarrowGroupCell : public EffectBaseCell {
 public:
  EffectHeadNarrowGroupCell();
  ~EffectHeadNarrowGroupCell() override;
};

}  // namespace EffectEngine
