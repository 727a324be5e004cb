/*
 * Defines only the constructor and destructor; the look-up drawing is inherited from the group
 * template.
 */
#include "effect/makeup/EffectMakeupEyeNormalGroupLutCell.h"

namespace EffectEngine {

EffectMakeupEyeNormalGroupLutCell::EffectMakeupEyeNormalGroupLutCell() = default;

EffectMakeupEyeNormalGroupLutCell::~EffectMakeupEyeNormalGroupLutCell() = default;

}  // namespace EffectEngine
