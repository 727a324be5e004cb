#include "effect/makeup/EffectMakeupEyeSymmetryLutCell.h"

namespace EffectEngine {

EffectMakeupEyeSymmetryLutCell::EffectMakeupEyeSymmetryLutCell() = default;

EffectMakeupEyeSymmetryLutCell::~EffectMakeupEyeSymmetryLutCell() = default;

}  // namespace EffectEngine
