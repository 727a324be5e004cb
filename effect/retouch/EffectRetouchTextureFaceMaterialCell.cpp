#include "effect/retouch/EffectRetouchTextureFaceMaterialCell.h"

namespace EffectEngine {

EffectRetouchTextureFaceMaterialCell::EffectRetouchTextureFaceMaterialCell() = default;

EffectRetouchTextureFaceMaterialCell::~EffectRetouchTextureFaceMaterialCell() = default;

}  // namespace EffectEngine
