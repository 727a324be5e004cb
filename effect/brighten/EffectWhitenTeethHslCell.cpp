#include "effect/brighten/EffectWhitenTeethHslCell.h"

namespace EffectEngine {

EffectWhitenTeethHslCell::EffectWhitenTeethHslCell() = default;

EffectWhitenTeethHslCell::~EffectWhitenTeethHslCell() = default;

}  // namespace EffectEngine
