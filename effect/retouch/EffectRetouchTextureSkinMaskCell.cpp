#include "effect/retouch/EffectRetouchTextureSkinMaskCell.h"

namespace EffectEngine {

EffectRetouchTextureSkinMaskCell::EffectRetouchTextureSkinMaskCell() = default;

EffectRetouchTextureSkinMaskCell::~EffectRetouchTextureSkinMaskCell() = default;

}  // namespace EffectEngine
