#include "effect/filters/EffectFilterLutRefMaskCell.h"

namespace EffectEngine {

EffectFilterLutRefMaskCell::EffectFilterLutRefMaskCell() = default;

EffectFilterLutRefMaskCell::~EffectFilterLutRefMaskCell() = default;

}  // namespace EffectEngine
