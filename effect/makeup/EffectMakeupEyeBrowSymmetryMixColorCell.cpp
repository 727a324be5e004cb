#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixColorCell.h"

namespace EffectEngine {

EffectMakeupEyeBrowSymmetryMixColorCell::EffectMakeupEyeBrowSymmetryMixColorCell() = default;

EffectMakeupEyeBrowSymmetryMixColorCell::~EffectMakeupEyeBrowSymmetryMixColorCell() = default;

}  // namespace EffectEngine
