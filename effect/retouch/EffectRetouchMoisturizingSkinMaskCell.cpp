#include "effect/retouch/EffectRetouchMoisturizingSkinMaskCell.h"

namespace EffectEngine {

EffectRetouchMoisturizingSkinMaskCell::EffectRetouchMoisturizingSkinMaskCell() = default;

EffectRetouchMoisturizingSkinMaskCell::~EffectRetouchMoisturizingSkinMaskCell() = default;

}  // namespace EffectEngine
