#include "effect/makeup/EffectMakeupEyePupilGroupCell.h"

namespace EffectEngine {

EffectMakeupEyePupilGroupCell::EffectMakeupEyePupilGroupCell() = default;

EffectMakeupEyePupilGroupCell::~EffectMakeupEyePupilGroupCell() = default;

}  // namespace EffectEngine
