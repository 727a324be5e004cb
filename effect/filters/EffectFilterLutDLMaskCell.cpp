#include "effect/filters/EffectFilterLutDLMaskCell.h"

namespace EffectEngine {

EffectFilterLutDLMaskCell::EffectFilterLutDLMaskCell() = default;

EffectFilterLutDLMaskCell::~EffectFilterLutDLMaskCell() = default;

}  // namespace EffectEngine
