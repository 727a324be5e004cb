#include "effect/filters/EffectFilterLutNormalCell.h"

namespace EffectEngine {

EffectFilterLutNormalCell::EffectFilterLutNormalCell() = default;

EffectFilterLutNormalCell::~EffectFilterLutNormalCell() = default;

}  // namespace EffectEngine
