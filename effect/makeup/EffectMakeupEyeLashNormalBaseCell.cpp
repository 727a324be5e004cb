/*
 * Binds the shared one-sided brow cell body to the lashes by passing kEyeLashPart to its
 * constructor.
 */
#include "effect/makeup/EffectMakeupEyeLashNormalBaseCell.h"

namespace EffectEngine {

EffectMakeupEyeLashNormalBaseCell::EffectMakeupEyeLashNormalBaseCell()
    : EffectMakeupBrowPartBaseCell(kEyeLashPart) {}

EffectMakeupEyeLashNormalBaseCell::~EffectMakeupEyeLashNormalBaseCell() = default;

}  // namespace EffectEngine
