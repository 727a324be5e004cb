#include "effect/filters/EffectFilterBlendImageNormalCell.h"

namespace EffectEngine {

EffectFilterBlendImageNormalCell::EffectFilterBlendImageNormalCell() = default;

EffectFilterBlendImageNormalCell::~EffectFilterBlendImageNormalCell() = default;

}  // namespace EffectEngine
