#include "effect/reshape/EffectEyeRefineCell.h"

namespace EffectEngine {

EffectEyeRefineCell::EffectEyeRefineCell() = default;

EffectEyeRefineCell::~EffectEyeRefineCell() = default;

}  // namespace EffectEngine
