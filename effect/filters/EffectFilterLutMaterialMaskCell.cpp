#include "effect/filters/EffectFilterLutMaterialMaskCell.h"

namespace EffectEngine {

EffectFilterLutMaterialMaskCell::EffectFilterLutMaterialMaskCell() = default;

EffectFilterLutMaterialMaskCell::~EffectFilterLutMaterialMaskCell() = default;

}  // namespace EffectEngine
