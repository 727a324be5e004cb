#include "effect/makeup/EffectMakeupEyeBrowNormalGroupMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeBrowNormalGroupMixImageCell::EffectMakeupEyeBrowNormalGroupMixImageCell() = default;

EffectMakeupEyeBrowNormalGroupMixImageCell::~EffectMakeupEyeBrowNormalGroupMixImageCell() = default;

}  // namespace EffectEngine
