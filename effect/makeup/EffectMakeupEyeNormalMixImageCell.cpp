#include "effect/makeup/EffectMakeupEyeNormalMixImageCell.h"

namespace EffectEngine {

EffectMakeupEyeNormalMixImageCell::EffectMakeupEyeNormalMixImageCell() = default;

EffectMakeupEyeNormalMixImageCell::~EffectMakeupEyeNormalMixImageCell() = default;

}  // namespace EffectEngine
