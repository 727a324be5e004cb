#include "effect/smoothing/EffectFacialSmoothCell.h"

namespace EffectEngine {

EffectFacialSmoothCell::EffectFacialSmoothCell() = default;

EffectFacialSmoothCell::~EffectFacialSmoothCell() = default;

}  // namespace EffectEngine
