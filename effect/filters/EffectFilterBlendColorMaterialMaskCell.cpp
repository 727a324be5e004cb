#include "effect/filters/EffectFilterBlendColorMaterialMaskCell.h"

namespace EffectEngine {

EffectFilterBlendColorMaterialMaskCell::EffectFilterBlendColorMaterialMaskCell() = default;

EffectFilterBlendColorMaterialMaskCell::~EffectFilterBlendColorMaterialMaskCell() = default;

}  // namespace EffectEngine
