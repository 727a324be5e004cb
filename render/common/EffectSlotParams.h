#pragma once
// Effect parameters handed to and read from the cells of a renderer's loaded effect slots.

#include <cstdint>
#include <map>

#include "render/common/RendererShared.h"

namespace EffectEngine {
class EngineInterface;
}

namespace Lucernova {

// Hands `value` to every cell of every slot (in ascending index, each slot's cells in list
// order) whose parameter table holds `flag`: a switch is set to value > 0, a float value to
// all faces when `faceId` < 0, else to that face. A flag of any other type is logged at error
// under `tag` and skipped. True when at least one cell took the value.
bool SetSlotsParamValue(EffectEngine::EngineInterface* engine, std::map<int32_t, EffectSlot>& slots,
                        int32_t flag, int32_t faceId, float value, const char* tag);

// The value of `flag` at the first cell whose table holds it: 1 or 0 for a switch, the value
// for a float, -1 (logged at error under `tag`) for another type. False, `value` untouched,
// when no cell holds the flag.
bool GetSlotsParamValue(EffectEngine::EngineInterface* engine, std::map<int32_t, EffectSlot>& slots,
                        int32_t flag, const char* tag, float& value);

}  // namespace Lucernova
