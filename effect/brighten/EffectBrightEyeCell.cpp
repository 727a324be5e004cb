#include "effect/brighten/EffectBrightEyeCell.h"

namespace EffectEngine {

EffectBrightEyeCell::EffectBrightEyeCell() = default;

EffectBrightEyeCell::~EffectBrightEyeCell() = default;

}  // namespace EffectEngine
