#include "effect/retouch/EffectRetouchTextureNonFaceSkinCell.h"

namespace EffectEngine {

EffectRetouchTextureNonFaceSkinCell::EffectRetouchTextureNonFaceSkinCell() = default;

EffectRetouchTextureNonFaceSkinCell::~EffectRetouchTextureNonFaceSkinCell() = default;

}  // namespace EffectEngine
