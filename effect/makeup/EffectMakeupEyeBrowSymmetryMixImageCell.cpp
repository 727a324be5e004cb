#include "effect/makeup/EffectMakeupEyeBrowSymmetryMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeBrowSymmetryMixImageCell::EffectMakeupEyeBrowSymmetryMixImageCell() = default;

EffectMakeupEyeBrowSymmetryMixImageCell::~EffectMakeupEyeBrowSymmetryMixImageCell() = default;

}  // namespace EffectEngine
