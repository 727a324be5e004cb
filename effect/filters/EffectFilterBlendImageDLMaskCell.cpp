#include "effect/filters/EffectFilterBlendImageDLMaskCell.h"

namespace EffectEngine {

EffectFilterBlendImageDLMaskCell::EffectFilterBlendImageDLMaskCell() = default;

EffectFilterBlendImageDLMaskCell::~EffectFilterBlendImageDLMaskCell() = default;

}  // namespace EffectEngine
