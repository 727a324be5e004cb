/*
 * Only the defaulted constructor and destructor are defined here; all other behaviour is
 * inherited.
 */
#include "effect/makeup/EffectMakeupEyeSymmetryGroupMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeSymmetryGroupMixImageCell::EffectMakeupEyeSymmetryGroupMixImageCell() = default;

EffectMakeupEyeSymmetryGroupMixImageCell::~EffectMakeupEyeSymmetryGroupMixImageCell() = default;

}  // namespace EffectEngine
