/*
 * Hands its own class name to the shared eye look-up template, which supplies the remaining
 * behaviour.
 */
#include "effect/makeup/EffectMakeupEyeSymmetryLutCell.h"

namespace EffectEngine {

EffectMakeupEyeSymmetryLutCell::EffectMakeupEyeSymmetryLutCell()
    : EffectMakeupEyeLutCellOf("EffectMakeupEyeSymmetryLutCell") {}

EffectMakeupEyeSymmetryLutCell::~EffectMakeupEyeSymmetryLutCell() = default;

}  // namespace EffectEngine
