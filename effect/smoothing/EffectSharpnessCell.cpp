#include "effect/smoothing/EffectSharpnessCell.h"

namespace EffectEngine {

EffectSharpnessCell::EffectSharpnessCell() = default;

EffectSharpnessCell::~EffectSharpnessCell() = default;

}  // namespace EffectEngine
