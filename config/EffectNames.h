#pragma once
// Readable names of the exported effect codes: the effect configuration slots
// (`EffectIndex`) and the effect parameters (`ParameterFlag`), for logs and debug
// overlays. The tables are constant data, complete before any static constructor runs,
// so they may be read from any thread and from other static initialisers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace LVCore {

// One row of a name table. Names are UTF-8 and live as long as the library.
struct CodeName {
  int32_t code;
  std::string_view name;
};

// The nine effect configuration slots; the parenthesised text is part of each name.
extern const std::array<CodeName, 9> EffectIndexNames;

// Every named effect parameter, in table order (code 10 comes before 9, and 10301 before
// 10250). Codes without a row (3, 229, 231, 303, ...) have no name.
extern const std::array<CodeName, 88> ParameterFlagNames;

// The same rows as ParameterFlagNames, sorted by code for lookups from the parameter log.
extern const std::array<CodeName, 88> EffectNameTable;

// The parameters the renderer state log and the debug overlay report, in report order.
extern const std::array<CodeName, 28> StateDumpParameters;

// The name of the first row with this code, or "" when there is none.
std::string GetParameterFlagName(int code);
std::string GetEffectIndexName(int code);
// The name of `code` in EffectNameTable, or "" when it has none.
std::string GetEffectName(int32_t code);

}  // namespace LVCore
