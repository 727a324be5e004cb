/*
 * The constructor and destructor are defaulted here; everything else is inherited.
 */
#include "effect/makeup/EffectMakeupEyeSymmetryMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeSymmetryMixImageCell::EffectMakeupEyeSymmetryMixImageCell() = default;

EffectMakeupEyeSymmetryMixImageCell::~EffectMakeupEyeSymmetryMixImageCell() = default;

}  // namespace EffectEngine
