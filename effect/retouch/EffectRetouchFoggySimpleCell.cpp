#include "effect/retouch/EffectRetouchFoggySimpleCell.h"

namespace EffectEngine {

EffectRetouchFoggySimpleCell::EffectRetouchFoggySimpleCell() = default;

EffectRetouchFoggySimpleCell::~EffectRetouchFoggySimpleCell() = default;

}  // namespace EffectEngine
