#include "effect/smoothing/EffectRetouchGaussBilateralSimpleCell.h"

namespace EffectEngine {

EffectRetouchGaussBilateralSimpleCell::EffectRetouchGaussBilateralSimpleCell() = default;

EffectRetouchGaussBilateralSimpleCell::~EffectRetouchGaussBilateralSimpleCell() = default;

}  // namespace EffectEngine
