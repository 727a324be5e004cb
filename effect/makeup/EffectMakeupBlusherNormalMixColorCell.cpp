#include "effect/makeup/EffectMakeupBlusherNormalMixColorCell.h"

namespace EffectEngine {

EffectMakeupBlusherNormalMixColorCell::EffectMakeupBlusherNormalMixColorCell() = default;

EffectMakeupBlusherNormalMixColorCell::~EffectMakeupBlusherNormalMixColorCell() = default;

}  // namespace EffectEngine
