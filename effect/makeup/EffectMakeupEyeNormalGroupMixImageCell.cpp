/*
 * Defines only the constructor and destructor; the layer blending is inherited from the group
 * image template.
 */
#include "effect/makeup/EffectMakeupEyeNormalGroupMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeNormalGroupMixImageCell::EffectMakeupEyeNormalGroupMixImageCell() = default;

EffectMakeupEyeNormalGroupMixImageCell::~EffectMakeupEyeNormalGroupMixImageCell() = default;

}  // namespace EffectEngine
