#include "effect/retouch/EffectRetouchTextureFaceMaskCell.h"

namespace EffectEngine {

EffectRetouchTextureFaceMaskCell::EffectRetouchTextureFaceMaskCell() = default;

EffectRetouchTextureFaceMaskCell::~EffectRetouchTextureFaceMaskCell() = default;

}  // namespace EffectEngine
