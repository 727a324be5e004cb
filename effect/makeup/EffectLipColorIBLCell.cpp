#include "effect/makeup/EffectLipColorIBLCell.h"

namespace EffectEngine {

EffectLipColorIBLCell::EffectLipColorIBLCell() = default;

EffectLipColorIBLCell::~EffectLipColorIBLCell() = default;

}  // namespace EffectEngine
