#include "effect/makeup/EffectMakeupEyeNormalLutCell.h"

namespace EffectEngine {

EffectMakeupEyeNormalLutCell::EffectMakeupEyeNormalLutCell() = default;

EffectMakeupEyeNormalLutCell::~EffectMakeupEyeNormalLutCell() = default;

}  // namespace EffectEngine
