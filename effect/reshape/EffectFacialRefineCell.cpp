#include "effect/reshape/EffectFacialRefineCell.h"

namespace EffectEngine {

EffectFacialRefineCell::EffectFacialRefineCell() = default;

EffectFacialRefineCell::~EffectFacialRefineCell() = default;

}  // namespace EffectEngine
