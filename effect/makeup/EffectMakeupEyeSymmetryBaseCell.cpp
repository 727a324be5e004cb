/*
 * Binds the one-eye body to the symmetric mesh through the base constructor's argument.
 */
#include "effect/makeup/EffectMakeupEyeSymmetryBaseCell.h"

namespace EffectEngine {

EffectMakeupEyeSymmetryBaseCell::EffectMakeupEyeSymmetryBaseCell()
    : EffectMakeupEyeBaseCell(kSymmetryEyeShadowMesh) {}

EffectMakeupEyeSymmetryBaseCell::~EffectMakeupEyeSymmetryBaseCell() = default;

}  // namespace EffectEngine
