#include "effect/retouch/EffectSpotlessCell.h"

namespace EffectEngine {

EffectSpotlessCell::EffectSpotlessCell() = default;

EffectSpotlessCell::~EffectSpotlessCell() = default;

}  // namespace EffectEngine
