#include "effect/reshape/EffectLocalWarpCell.h"

namespace EffectEngine {

EffectLocalWarpCell::EffectLocalWarpCell() = default;

EffectLocalWarpCell::~EffectLocalWarpCell() = default;

}  // namespace EffectEngine
