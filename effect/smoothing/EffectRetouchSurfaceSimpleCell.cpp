#include "effect/smoothing/EffectRetouchSurfaceSimpleCell.h"

namespace EffectEngine {

EffectRetouchSurfaceSimpleCell::EffectRetouchSurfaceSimpleCell() = default;

EffectRetouchSurfaceSimpleCell::~EffectRetouchSurfaceSimpleCell() = default;

}  // namespace EffectEngine
