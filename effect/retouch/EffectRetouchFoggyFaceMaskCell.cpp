#include "effect/retouch/EffectRetouchFoggyFaceMaskCell.h"

namespace EffectEngine {

EffectRetouchFoggyFaceMaskCell::EffectRetouchFoggyFaceMaskCell() = default;

EffectRetouchFoggyFaceMaskCell::~EffectRetouchFoggyFaceMaskCell() = default;

}  // namespace EffectEngine
