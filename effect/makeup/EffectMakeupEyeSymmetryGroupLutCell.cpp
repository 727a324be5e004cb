/*
 * Defines just the defaulted constructor and destructor; the behaviour is inherited from the
 * bases.
 */
#include "effect/makeup/EffectMakeupEyeSymmetryGroupLutCell.h"

namespace EffectEngine {

EffectMakeupEyeSymmetryGroupLutCell::EffectMakeupEyeSymmetryGroupLutCell() = default;

EffectMakeupEyeSymmetryGroupLutCell::~EffectMakeupEyeSymmetryGroupLutCell() = default;

}  // namespace EffectEngine
