/*
 * Passes parameter values between a renderer and the effect cells in its slots. Each cell's
 * parameter table is looked up by flag, and the type found there selects the switch or the float
 * call of the engine. A write goes to all the cells that have the flag, whereas a read stops at
 * the first one. SlotsOrRecordedParamValue falls back on recorded values when no cell answers.
 */
#include "render/common/EffectSlotParams.h"

#include <cmath>

#include "config/log/Log.h"
#include "effect/engine/EngineInterface.h"

namespace Lucernova {

namespace {

// The control types of the cells' parameter tables the renderers hand values to.
constexpr int32_t kParamFloat = 0;
constexpr int32_t kParamSwitch = 1;

}  // namespace

bool IsFiniteParamValue(int32_t flag, float value, const char* function, const char* tag) {
  if (std::isfinite(value)) return true;
  LV_LOGE(tag, "[%s][%d], parameterFlag=%d refused: value %f is not a finite number", function,
          __LINE__, flag, static_cast<double>(value));
  return false;
}

// True when at least one cell took the value. A cell that lists the flag with another type is
// logged and does not count.
bool SetSlotsParamValue(EffectEngine::EngineInterface* engine, std::map<int32_t, EffectSlot>& slots,
                        int32_t flag, int32_t faceId, float value, const char* tag) {
  if (engine == nullptr) return false;
  bool anySet = false;
  for (auto& entry : slots) {
    for (EffectEngine::EffectData* data : entry.second.vecEffectData) {
      const std::map<int32_t, int32_t> types = engine->GetEffectParamTypes(data);
      const auto found = types.find(flag);
      if (found == types.end()) continue;
      // A switch ignores faceId and is on only above zero: 0.3 turns it on, 0 and -1 turn it off.
      if (found->second == kParamSwitch) {
        engine->SetEffectParamBool(data, value > 0, flag);
      } else if (found->second == kParamFloat) {
        // A negative faceId sets the value for the cell as a whole, not for one face.
        if (faceId < 0) {
          engine->SetEffectParamValue(data, flag, value);
        } else {
          engine->SetEffectFaceParamValue(data, faceId, flag, value);
        }
      } else {
        LV_LOGE(tag, "[%s][%d], Does not support parameterFlag=%d type=%d", "SetEffectParamsValue",
                __LINE__, flag, found->second);
        continue;
      }
      anySet = true;
    }
  }
  return anySet;
}

bool GetSlotsParamValue(EffectEngine::EngineInterface* engine, std::map<int32_t, EffectSlot>& slots,
                        int32_t flag, const char* tag, float& value) {
  if (engine == nullptr) return false;
  for (auto& entry : slots) {
    for (EffectEngine::EffectData* data : entry.second.vecEffectData) {
      const std::map<int32_t, int32_t> types = engine->GetEffectParamTypes(data);
      const auto found = types.find(flag);
      if (found == types.end()) continue;
      if (found->second == kParamSwitch) {
        value = engine->GetEffectParamBool(data, flag) ? 1.0f : 0.0f;
      } else if (found->second == kParamFloat) {
        value = engine->GetEffectParamValue(data, flag);
      } else {
        LV_LOGE(tag, "[%s][%d], Does not support parameterFlag=%d type=%d", "GetEffectParamsValue",
                __LINE__, flag, found->second);
        // Still counts as an answer: the function returns true with -1, so no later cell and no
        // recorded value is consulted.
        value = -1.0f;
      }
      return true;
    }
  }
  return false;
}

bool SlotsOrRecordedParamValue(EffectEngine::EngineInterface* engine,
                               std::map<int32_t, EffectSlot>& slots,
                               const std::map<int32_t, float>& recorded, int32_t flag,
                               const char* tag, float& value) {
  if (GetSlotsParamValue(engine, slots, flag, tag, value)) return true;
  const auto found = recorded.find(flag);
  if (found == recorded.end()) return false;
  // Only the recorded value is shifted: a recorded 0.5 comes back as 100.5, while a cell's 0.5 is
  // returned as 0.5.
  value = found->second + 100.0f;
  return true;
}

}  // namespace Lucernova
