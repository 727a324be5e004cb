#include "effect/makeup/EffectEyeBrowSymmetryDeformCell.h"

namespace EffectEngine {

EffectEyeBrowSymmetryDeformCell::EffectEyeBrowSymmetryDeformCell() = default;

EffectEyeBrowSymmetryDeformCell::~EffectEyeBrowSymmetryDeformCell() = default;

}  // namespace EffectEngine
