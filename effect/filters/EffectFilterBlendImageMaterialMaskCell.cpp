#include "effect/filters/EffectFilterBlendImageMaterialMaskCell.h"

namespace EffectEngine {

EffectFilterBlendImageMaterialMaskCell::EffectFilterBlendImageMaterialMaskCell() = default;

EffectFilterBlendImageMaterialMaskCell::~EffectFilterBlendImageMaterialMaskCell() = default;

}  // namespace EffectEngine
