#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixColorCell.h"

namespace EffectEngine {

EffectMakeupEyeBrowNormalGroupMixColorCell::EffectMakeupEyeBrowNormalGroupMixColorCell() = default;

EffectMakeupEyeBrowNormalGroupMixColorCell::~EffectMakeupEyeBrowNormalGroupMixColorCell() = default;

}  // namespace EffectEngine
