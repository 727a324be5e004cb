#include "effect/makeup/EffectMakeupEyeLash3DCell.h"

namespace EffectEngine {

EffectMakeupEyeLash3DCell::EffectMakeupEyeLash3DCell() = default;

EffectMakeupEyeLash3DCell::~EffectMakeupEyeLash3DCell() = default;

}  // namespace EffectEngine
