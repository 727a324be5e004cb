#include "effect/smoothing/EffectFacialSmoothV2Cell.h"

namespace EffectEngine {

EffectFacialSmoothV2Cell::EffectFacialSmoothV2Cell() = default;

EffectFacialSmoothV2Cell::~EffectFacialSmoothV2Cell() = default;

}  // namespace EffectEngine
