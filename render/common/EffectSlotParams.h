#pragma once
// Effect parameters handed to and read from the cells of a renderer's loaded effect slots.

#include <cstdint>
#include <map>
#include <utility>

#include "render/common/RendererShared.h"

namespace EffectEngine {
class EngineInterface;
}

namespace Lucernova {

// Renderer switches among the parameter flags, handled by the renderers themselves.
constexpr int kParamFlagDehaze = 10100;
constexpr int kParamFlagMakeupEnvLight = 10101;
constexpr int kParamFlagFaceRetouchEnvLight = 10102;
constexpr int kParamFlagGenderMakeupSwitch = 10301;

// The parameter defaults both renderer families apply after every load, in this order.
inline constexpr std::pair<int, float> kDefaultEffectParams[] = {
    {0, 0.0f},     {1, 0.0f},     {2, 0.0f},     {4, 0.0f},     {5, 0.0f},     {6, 0.0f},
    {7, 0.0f},     {8, 0.0f},     {9, 0.0f},     {10, 0.0f},    {11, 0.0f},    {108, 0.0f},
    {200, 0.0f},   {202, 0.5f},   {204, 0.5f},   {205, 0.5f},   {201, 0.0f},   {206, 0.5f},
    {207, 0.5f},   {208, 0.5f},   {225, 0.5f},   {226, 0.5f},   {203, 0.5f},   {209, 0.5f},
    {210, 0.5f},   {211, 0.5f},   {212, 0.5f},   {213, 0.5f},   {214, 0.5f},   {215, 0.5f},
    {216, 0.5f},   {224, 0.5f},   {217, 0.5f},   {218, 0.5f},   {219, 0.5f},   {220, 0.5f},
    {221, 0.5f},   {223, 0.5f},   {222, 0.0f},   {227, 0.5f},   {228, 0.5f},   {230, 0.0f},
    {232, 0.0f},   {238, 0.0f},   {300, 0.0f},   {301, 0.0f},   {302, 0.0f},   {304, 0.0f},
    {305, 0.0f},   {10001, 0.0f}, {10000, 0.0f}, {10201, 0.0f}, {10103, 0.0f}, {10250, 0.0f},
    {10251, 0.0f}, {10252, 0.0f},
};
static_assert(sizeof(kDefaultEffectParams) / sizeof(kDefaultEffectParams[0]) == 56,
              "the default table has 56 pairs");

// Whether a parameter value may be stored and handed on: a finite number. A NaN or an
// infinity is logged at error under `tag` with the function that refuses it; the caller
// then answers kLucernovaErrorCode_NonFiniteValue and keeps what it had.
bool IsFiniteParamValue(int32_t flag, float value, const char* function, const char* tag);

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

// The cells' value of `flag` as GetSlotsParamValue gives it, else the value `recorded` holds
// plus 100 (recorded, but no loaded cell takes it). False, `value` untouched, when neither has
// the flag.
bool SlotsOrRecordedParamValue(EffectEngine::EngineInterface* engine,
                               std::map<int32_t, EffectSlot>& slots,
                               const std::map<int32_t, float>& recorded, int32_t flag,
                               const char* tag, float& value);

}  // namespace Lucernova
