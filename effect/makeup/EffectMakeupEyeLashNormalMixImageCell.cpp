/*
 * Defines only the constructor and destructor; drawing comes from the one-sided image cell
 * template over the lash base.
 */
#include "effect/makeup/EffectMakeupEyeLashNormalMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeLashNormalMixImageCell::EffectMakeupEyeLashNormalMixImageCell() = default;

EffectMakeupEyeLashNormalMixImageCell::~EffectMakeupEyeLashNormalMixImageCell() = default;

}  // namespace EffectEngine
