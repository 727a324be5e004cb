#include "effect/smoothing/EffectRetouchHLFreqSimpleCell.h"

namespace EffectEngine {

EffectRetouchHLFreqSimpleCell::EffectRetouchHLFreqSimpleCell() = default;

EffectRetouchHLFreqSimpleCell::~EffectRetouchHLFreqSimpleCell() = default;

}  // namespace EffectEngine
