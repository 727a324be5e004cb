#include "effect/filters/EffectDrawAlphabetCell.h"

namespace EffectEngine {

EffectDrawAlphabetCell::EffectDrawAlphabetCell() = default;

EffectDrawAlphabetCell::~EffectDrawAlphabetCell() = default;

}  // namespace EffectEngine
