#include "effect/finishing/EffectPanoLightPseudo3DFaceMaskCell.h"

namespace EffectEngine {

EffectPanoLightPseudo3DFaceMaskCell::EffectPanoLightPseudo3DFaceMaskCell() = default;

EffectPanoLightPseudo3DFaceMaskCell::~EffectPanoLightPseudo3DFaceMaskCell() = default;

}  // namespace EffectEngine
