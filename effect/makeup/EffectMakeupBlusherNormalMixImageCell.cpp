#include "effect/makeup/EffectMakeupBlusherNormalMixImageCell.h"

namespace EffectEngine {

EffectMakeupBlusherNormalMixImageCell::EffectMakeupBlusherNormalMixImageCell() = default;

EffectMakeupBlusherNormalMixImageCell::~EffectMakeupBlusherNormalMixImageCell() = default;

}  // namespace EffectEngine
