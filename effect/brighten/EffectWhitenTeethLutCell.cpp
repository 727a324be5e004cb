#include "effect/brighten/EffectWhitenTeethLutCell.h"

namespace EffectEngine {

EffectWhitenTeethLutCell::EffectWhitenTeethLutCell() = default;

EffectWhitenTeethLutCell::~EffectWhitenTeethLutCell() = default;

}  // namespace EffectEngine
