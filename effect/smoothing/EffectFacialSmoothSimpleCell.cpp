#include "effect/smoothing/EffectFacialSmoothSimpleCell.h"

namespace EffectEngine {

EffectFacialSmoothSimpleCell::EffectFacialSmoothSimpleCell() = default;

EffectFacialSmoothSimpleCell::~EffectFacialSmoothSimpleCell() = default;

}  // namespace EffectEngine
