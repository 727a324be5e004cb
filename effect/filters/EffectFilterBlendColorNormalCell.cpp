#include "effect/filters/EffectFilterBlendColorNormalCell.h"

namespace EffectEngine {

EffectFilterBlendColorNormalCell::EffectFilterBlendColorNormalCell() = default;

EffectFilterBlendColorNormalCell::~EffectFilterBlendColorNormalCell() = default;

}  // namespace EffectEngine
