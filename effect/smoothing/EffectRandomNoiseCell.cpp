#include "effect/smoothing/EffectRandomNoiseCell.h"

namespace EffectEngine {

EffectRandomNoiseCell::EffectRandomNoiseCell() = default;

EffectRandomNoiseCell::~EffectRandomNoiseCell() = default;

}  // namespace EffectEngine
