#include "effect/reshape/EffectFacialRefine3DCell.h"

namespace EffectEngine {

EffectFacialRefine3DCell::EffectFacialRefine3DCell() = default;

EffectFacialRefine3DCell::~EffectFacialRefine3DCell() = default;

}  // namespace EffectEngine
