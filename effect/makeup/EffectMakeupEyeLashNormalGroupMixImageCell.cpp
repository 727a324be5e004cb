/*
 * Defines only the constructor and destructor; all drawing is inherited from the image cell
 * template instantiated over the lash group base.
 */
#include "effect/makeup/EffectMakeupEyeLashNormalGroupMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeLashNormalGroupMixImageCell::EffectMakeupEyeLashNormalGroupMixImageCell() = default;

EffectMakeupEyeLashNormalGroupMixImageCell::~EffectMakeupEyeLashNormalGroupMixImageCell() = default;

}  // namespace EffectEngine
