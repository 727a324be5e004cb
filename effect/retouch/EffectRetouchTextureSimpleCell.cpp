#include "effect/retouch/EffectRetouchTextureSimpleCell.h"

namespace EffectEngine {

EffectRetouchTextureSimpleCell::EffectRetouchTextureSimpleCell() = default;

EffectRetouchTextureSimpleCell::~EffectRetouchTextureSimpleCell() = default;

}  // namespace EffectEngine
