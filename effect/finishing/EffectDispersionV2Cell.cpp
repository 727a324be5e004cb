#include "effect/finishing/EffectDispersionV2Cell.h"

namespace EffectEngine {

EffectDispersionV2Cell::EffectDispersionV2Cell() = default;

EffectDispersionV2Cell::~EffectDispersionV2Cell() = default;

}  // namespace EffectEngine
