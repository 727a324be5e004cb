#include "effect/makeup/EffectMakeupEyeBrowNormalMixColorCell.h"

namespace EffectEngine {

EffectMakeupEyeBrowNormalMixColorCell::EffectMakeupEyeBrowNormalMixColorCell() = default;

EffectMakeupEyeBrowNormalMixColorCell::~EffectMakeupEyeBrowNormalMixColorCell() = default;

}  // namespace EffectEngine
