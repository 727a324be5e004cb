#include "effect/makeup/EffectMakeupEyeBrowNormalMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeBrowNormalMixImageCell::EffectMakeupEyeBrowNormalMixImageCell() = default;

EffectMakeupEyeBrowNormalMixImageCell::~EffectMakeupEyeBrowNormalMixImageCell() = default;

}  // namespace EffectEngine
