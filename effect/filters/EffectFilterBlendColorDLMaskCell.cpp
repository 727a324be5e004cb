#include "effect/filters/EffectFilterBlendColorDLMaskCell.h"

namespace EffectEngine {

EffectFilterBlendColorDLMaskCell::EffectFilterBlendColorDLMaskCell() = default;

EffectFilterBlendColorDLMaskCell::~EffectFilterBlendColorDLMaskCell() = default;

}  // namespace EffectEngine
