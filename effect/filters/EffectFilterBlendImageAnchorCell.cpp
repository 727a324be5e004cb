#include "effect/filters/EffectFilterBlendImageAnchorCell.h"

namespace EffectEngine {

EffectFilterBlendImageAnchorCell::EffectFilterBlendImageAnchorCell() = default;

EffectFilterBlendImageAnchorCell::~EffectFilterBlendImageAnchorCell() = default;

}  // namespace EffectEngine
