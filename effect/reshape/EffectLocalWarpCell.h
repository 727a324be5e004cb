#pragma once
// Local warps at chosen face points. Draws nothing yet: it behaves as a plain cell.

#include "effect/engine/EffectBaseCell.h"

namespace EffectEngine {

class EffectLocalWarpCell : public EffectBaseCell {
 public:
  EffectLocalWarpCell();
  ~EffectLocalWarpCell() override;
};

}  // namespace EffectEngine
