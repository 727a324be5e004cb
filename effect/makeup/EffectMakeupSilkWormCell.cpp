#include "effect/makeup/EffectMakeupSilkWormCell.h"

namespace EffectEngine {

EffectMakeupSilkWormCell::EffectMakeupSilkWormCell() = default;

EffectMakeupSilkWormCell::~EffectMakeupSilkWormCell() = default;

}  // namespace EffectEngine
