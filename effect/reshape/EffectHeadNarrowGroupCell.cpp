#include "effect/reshape/EffectHeadNarrowGroupCell.h"

namespace EffectEngine {

EffectHeadNarrowGroupCell::EffectHeadNarrowGroupCell() = default;

EffectHeadNarrowGroupCell::~EffectHeadNarrowGroupCell() = default;

}  // namespace EffectEngine
