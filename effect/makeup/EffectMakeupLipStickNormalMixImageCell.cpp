#include "effect/makeup/EffectMakeupLipStickNormalMixImageCell.h"

namespace EffectEngine {

EffectMakeupLipStickNormalMixImageCell::EffectMakeupLipStickNormalMixImageCell() = default;

EffectMakeupLipStickNormalMixImageCell::~EffectMakeupLipStickNormalMixImageCell() = default;

}  // namespace EffectEngine
