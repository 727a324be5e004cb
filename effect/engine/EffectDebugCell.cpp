#include "effect/engine/EffectDebugCell.h"

namespace EffectEngine {

EffectDebugCell::EffectDebugCell() = default;

EffectDebugCell::~EffectDebugCell() = default;

}  // namespace EffectEngine
