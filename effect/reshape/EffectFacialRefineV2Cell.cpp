#include "effect/reshape/EffectFacialRefineV2Cell.h"

namespace EffectEngine {

EffectFacialRefineV2Cell::EffectFacialRefineV2Cell() = default;

EffectFacialRefineV2Cell::~EffectFacialRefineV2Cell() = default;

}  // namespace EffectEngine
