#include "effect/retouch/EffectRetouchHessianCell.h"

namespace EffectEngine {

EffectRetouchHessianCell::EffectRetouchHessianCell() = default;

EffectRetouchHessianCell::~EffectRetouchHessianCell() = default;

}  // namespace EffectEngine
