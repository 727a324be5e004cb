#include "effect/finishing/EffectDistortionCorrectionCell.h"

namespace EffectEngine {

EffectDistortionCorrectionCell::EffectDistortionCorrectionCell() = default;

EffectDistortionCorrectionCell::~EffectDistortionCorrectionCell() = default;

}  // namespace EffectEngine
