#include "effect/makeup/EffectMakeupEyePupilCell.h"

namespace EffectEngine {

EffectMakeupEyePupilCell::EffectMakeupEyePupilCell() = default;

EffectMakeupEyePupilCell::~EffectMakeupEyePupilCell() = default;

}  // namespace EffectEngine
