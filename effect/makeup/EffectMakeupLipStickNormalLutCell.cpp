#include "effect/makeup/EffectMakeupLipStickNormalLutCell.h"

namespace EffectEngine {

EffectMakeupLipStickNormalLutCell::EffectMakeupLipStickNormalLutCell() = default;

EffectMakeupLipStickNormalLutCell::~EffectMakeupLipStickNormalLutCell() = default;

}  // namespace EffectEngine
