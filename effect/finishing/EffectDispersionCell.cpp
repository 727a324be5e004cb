#include "effect/finishing/EffectDispersionCell.h"

namespace EffectEngine {

EffectDispersionCell::EffectDispersionCell() = default;

EffectDispersionCell::~EffectDispersionCell() = default;

}  // namespace EffectEngine
