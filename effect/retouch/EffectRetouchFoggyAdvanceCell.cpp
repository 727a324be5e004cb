#include "effect/retouch/EffectRetouchFoggyAdvanceCell.h"

namespace EffectEngine {

EffectRetouchFoggyAdvanceCell::EffectRetouchFoggyAdvanceCell() = default;

EffectRetouchFoggyAdvanceCell::~EffectRetouchFoggyAdvanceCell() = default;

}  // namespace EffectEngine
