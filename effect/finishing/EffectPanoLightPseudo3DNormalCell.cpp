#include "effect/finishing/EffectPanoLightPseudo3DNormalCell.h"

namespace EffectEngine {

EffectPanoLightPseudo3DNormalCell::EffectPanoLightPseudo3DNormalCell() = default;

EffectPanoLightPseudo3DNormalCell::~EffectPanoLightPseudo3DNormalCell() = default;

}  // namespace EffectEngine
