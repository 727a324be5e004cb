#include "effect/brighten/EffectBrightEyeV2Cell.h"

namespace EffectEngine {

EffectBrightEyeV2Cell::EffectBrightEyeV2Cell() = default;

EffectBrightEyeV2Cell::~EffectBrightEyeV2Cell() = default;

}  // namespace EffectEngine
