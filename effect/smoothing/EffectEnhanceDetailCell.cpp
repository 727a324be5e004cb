#include "effect/smoothing/EffectEnhanceDetailCell.h"

namespace EffectEngine {

EffectEnhanceDetailCell::EffectEnhanceDetailCell() = default;

EffectEnhanceDetailCell::~EffectEnhanceDetailCell() = default;

}  // namespace EffectEngine
