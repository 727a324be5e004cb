#include "effect/retouch/EffectRetouchMoisturizingSimpleCell.h"

namespace EffectEngine {

EffectRetouchMoisturizingSimpleCell::EffectRetouchMoisturizingSimpleCell() = default;

EffectRetouchMoisturizingSimpleCell::~EffectRetouchMoisturizingSimpleCell() = default;

}  // namespace EffectEngine
