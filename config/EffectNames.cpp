/*
 * Maps numeric effect and parameter codes to names. The tables are built at compile time from two
 * hand-written lists, one for effect slots and one for parameters; the sorted table and the
 * state-dump table are both derived from the parameter list, so a name is spelled once for all
 * three. A set of static_asserts then compares the lists with the enumerators, and a mismatch
 * stops the build. At run time the three getters only search finished constant tables, and an
 * unknown code gives an empty string.
 */
#include "config/EffectNames.h"

#include <algorithm>
#include <iterator>

#include "Lucernova/RendererEnums.h"

namespace LVCore {

namespace {

// Finds the first row with `code`; "" when none. Usable while the tables are built.
template <std::size_t N>
constexpr std::string_view FindName(const std::array<CodeName, N>& table, int32_t code) {
  for (const CodeName& row : table) {
    if (row.code == code) return row.name;
  }
  // An empty name thus means "no row", which works only because no row in the tables has an empty
  // name; the assertions below check this.
  return {};
}

// An insertion sort on its own copy, so the source list keeps its order. Codes 8, 10, 9 become 8,
// 9, 10: the 9 moves one place down and stops at the 8.
template <std::size_t N>
constexpr std::array<CodeName, N> SortedByCode(std::array<CodeName, N> rows) {
  for (std::size_t i = 1; i < N; ++i) {
    // j > 0 has to be tested first, since rows[j - 1] would otherwise reach in front of the array.
    for (std::size_t j = i; j > 0 && rows[j].code < rows[j - 1].code; --j) {
      const CodeName lower = rows[j];
      rows[j] = rows[j - 1];
      rows[j - 1] = lower;
    }
  }
  return rows;
}

// Equal neighbours fail as well, so on a sorted table this is a test for repeated codes. A table
// of one row passes.
template <std::size_t N>
constexpr bool StrictlyAscending(const std::array<CodeName, N>& rows) {
  for (std::size_t i = 1; i < N; ++i) {
    if (rows[i - 1].code >= rows[i].code) return false;
  }
  return true;
}

// An array with fewer initialisers than its declared size fills the rest with rows that have no
// name. Finding an empty name therefore reveals a size that is larger than the list.
template <std::size_t N>
constexpr bool AllNamed(const std::array<CodeName, N>& rows) {
  for (const CodeName& row : rows) {
    if (row.name.empty()) return false;
  }
  return true;
}

// The part before the parenthesis must equal the enumerator's identifier, as a check below
// compares them. The text after it is free, but it is part of what GetEffectIndexName returns.
constexpr std::array<CodeName, 9> kEffectIndexRows = {{
    {0, u8"packet(全部效果)"},
    {10, u8"ColorTone(全局颜色调整)"},
    {20, u8"FaceRetouch(美颜磨皮)"},
    {30, u8"BasicRetouch(基础美颜)"},
    {40, u8"FaceStereo(五官立体)"},
    {50, u8"SkinTone(肤色)"},
    {60, u8"Makeup(妆容)"},
    {65, u8"Rule(特殊效果规则)"},
    {70, u8"FacialRefine(美型)"},
}};

// The one list of parameter names; the order of the rows is kept as listed.
constexpr std::array<CodeName, 88> kParameterFlagRows = {{
    {0, "Spotless"},
    {1, "FaceRetouch"},
    {2, "HairSmooth"},
    {4, "BrightEye"},
    {5, "LightenPouch"},
    {6, "Rhytidectomy"},
    {7, "SkinEnhance"},
    {8, "FaceStereoShadow"},
    {10, "SkinToneMapping"},
    {9, "Sharpness"},
    {100, "EyebrowMakeup"},
    {101, "SilkwormMakeup"},
    {102, "DoubleEyelidMakeup"},
    {103, "EyelinerMakeup"},
    {104, "EyeShadowMakeup"},
    {105, "EyelashMakeup"},
    {106, "BlusherMakeup"},
    {107, "LipMakeup"},
    {108, "TeethWhiten"},
    {109, "HairDye"},
    {110, "BronzerMakeup"},
    {111, "EyePupil"},
    {200, "FaceLift"},
    {201, "FacialRefine_EyeZoom"},
    {202, "FacialRefine_HairLine"},
    {203, "FacialRefine_Nose"},
    {204, "FacialRefine_CheekBone"},
    {205, "FacialRefine_Chin"},
    {206, "FacialRefine_EyeHigher"},
    {207, "FacialRefine_EyeDistance"},
    {208, "FacialRefine_EyeAngle"},
    {209, "FacialRefine_NoseHigher"},
    {210, "FacialRefine_NoseAlar"},
    {211, "FacialRefine_NoseBridge"},
    {212, "FacialRefine_NoseTip"},
    {213, "FacialRefine_MouthSize"},
    {214, "FacialRefine_MouthHigher"},
    {215, "FacialRefine_MouthUpperLip"},
    {216, "FacialRefine_MouthLowperLip"},
    {217, "FacialRefine_EyeBrowThickness"},
    {218, "FacialRefine_EyeBrowHigher"},
    {219, "FacialRefine_EyeBrowDistance"},
    {220, "FacialRefine_EyeBrowAngle"},
    {221, "FacialRefine_EyeBrowShape"},
    {222, "HeadNarrow"},
    {223, "FaceWidth"},
    {224, "FacialRefine_MouthWidth"},
    {225, "FacialRefine_EyeWidth"},
    {226, "FacialRefine_EyeUpDownAdjust"},
    {227, "FacialRefine_Temple"},
    {228, "FacialRefine_Jaw"},
    {230, "FacialRefine_SmallFace"},
    {232, "FacialRefine_SkullEnhance"},
    {300, "FilterAlpha"},
    {301, "MakeupFilterAlpha"},
    {302, "SkinToneAlpha"},
    {304, "ColorToneAlpha"},
    {305, "LightAlpha"},
    {1000, "Geomorphing"},
    {3001, "EnhanceEdit_Brightness"},
    {3002, "EnhanceEdit_Contrast"},
    {3003, "EnhanceEdit_Highlight"},
    {3004, "EnhanceEdit_Shadow"},
    {3005, "EnhanceEdit_Fade"},
    {3006, "EnhanceEdit_Saturation"},
    {3007, "EnhanceEdit_ColorTemperature"},
    {3008, "EnhanceEdit_Hue"},
    {3009, "EnhanceEdit_HueSplit_HightLight"},
    {3010, "EnhanceEdit_HueSplit_Shadow"},
    {3011, "EnhanceEdit_HSL_Hue"},
    {3012, "EnhanceEdit_HSL_Saturation"},
    {3013, "EnhanceEdit_HSL_Lightness"},
    {3014, "EnhanceEdit_SharpenEdge"},
    {3015, "EnhanceEdit_Structure"},
    {3016, "EnhanceEdit_GranularNoise"},
    {3017, "EnhanceEdit_Dispersion"},
    {3018, "EnhanceEdit_Vignette"},
    {3019, "EnhanceEdit_Texture"},
    {10000, "FaceRetouch_Skintone"},
    {10100, "DeHaze"},
    {10101, "EnvLight_Makeup"},
    {10102, "EnvLight_FaceRetouch"},
    {10200, "E2E_RemoveNevus"},
    {10301, "Effect_MakeupGenderMaleDegree"},
    {10250, "E2E_SkinUnify"},
    {10251, "E2E_Tooth_Orthodontics"},
    {10252, "E2E_Wrinkle"},
    {20000, "UniqueSlider"},
}};

// The order here is the order of the resulting table. Each code needs a row in kParameterFlagRows.
// Keep the size in step with the list: unfilled places would hold 0, which is itself a named code
// and so would pass the name check.
constexpr std::array<int32_t, 28> kStateDumpCodes = {
    0,   1,   4,   5,   6,   8,   10,  9,   300,   301,   200,   201,   202,   203,
    204, 205, 212, 213, 222, 227, 228, 232, 10000, 10100, 10101, 10102, 10200, 10301,
};

// Takes each name from the parameter list: code 232, for example, becomes the row {232,
// "FacialRefine_SkullEnhance"}. A code without a row gets an empty name, which an assertion below
// rejects.
constexpr std::array<CodeName, 28> StateDumpRows() {
  std::array<CodeName, 28> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = {kStateDumpCodes[i], FindName(kParameterFlagRows, kStateDumpCodes[i])};
  }
  return rows;
}

// GetEffectName searches this order by halving, so it needs the sorted copy and not the list as
// written.
constexpr std::array<CodeName, 88> kSortedParameterFlagRows = SortedByCode(kParameterFlagRows);
constexpr std::array<CodeName, 28> kStateDumpRows = StateDumpRows();

// The rows are sorted first, so the order in the list cannot fail this check; only a repeated code
// can.
static_assert(StrictlyAscending(SortedByCode(kEffectIndexRows)), "effect index codes repeat");
static_assert(StrictlyAscending(kSortedParameterFlagRows), "parameter codes repeat");
// Too many rows for the declared size are a compile error by themselves; this catches too few.
static_assert(AllNamed(kParameterFlagRows), "a parameter row is missing");
static_assert(AllNamed(kStateDumpRows), "a reported parameter has no name");

// Keeps the exported enumerations and the name tables in step: each named enumerator has
// the row of its value under its own identifier (a slot name up to its parenthesis), each
// row has its enumerator, and the enumerators without a name have no row.
constexpr CodeName Row(int32_t code, std::string_view name) { return {code, name}; }

// The identifier is used twice, as part of the enumerator and as text: LV_FLAG_ROW(DeHaze) gives
// Row(Lucernova::kParameterFlag_DeHaze, "DeHaze"). A name without an enumerator does not compile.
#define LV_FLAG_ROW(id) Row(Lucernova::kParameterFlag_##id, #id)
// Rows are matched by code, so the order is free. The size must equal that of kParameterFlagRows,
// because EachHasItsRow takes both arrays with the same N.
constexpr std::array<CodeName, 88> kNamedFlagEnumerators = {{
    LV_FLAG_ROW(Spotless),
    LV_FLAG_ROW(FaceRetouch),
    LV_FLAG_ROW(HairSmooth),
    LV_FLAG_ROW(BrightEye),
    LV_FLAG_ROW(LightenPouch),
    LV_FLAG_ROW(Rhytidectomy),
    LV_FLAG_ROW(SkinEnhance),
    LV_FLAG_ROW(FaceStereoShadow),
    LV_FLAG_ROW(Sharpness),
    LV_FLAG_ROW(SkinToneMapping),
    LV_FLAG_ROW(EyebrowMakeup),
    LV_FLAG_ROW(SilkwormMakeup),
    LV_FLAG_ROW(DoubleEyelidMakeup),
    LV_FLAG_ROW(EyelinerMakeup),
    LV_FLAG_ROW(EyeShadowMakeup),
    LV_FLAG_ROW(EyelashMakeup),
    LV_FLAG_ROW(BlusherMakeup),
    LV_FLAG_ROW(LipMakeup),
    LV_FLAG_ROW(TeethWhiten),
    LV_FLAG_ROW(HairDye),
    LV_FLAG_ROW(BronzerMakeup),
    LV_FLAG_ROW(EyePupil),
    LV_FLAG_ROW(FaceLift),
    LV_FLAG_ROW(FacialRefine_EyeZoom),
    LV_FLAG_ROW(FacialRefine_HairLine),
    LV_FLAG_ROW(FacialRefine_Nose),
    LV_FLAG_ROW(FacialRefine_CheekBone),
    LV_FLAG_ROW(FacialRefine_Chin),
    LV_FLAG_ROW(FacialRefine_EyeHigher),
    LV_FLAG_ROW(FacialRefine_EyeDistance),
    LV_FLAG_ROW(FacialRefine_EyeAngle),
    LV_FLAG_ROW(FacialRefine_NoseHigher),
    LV_FLAG_ROW(FacialRefine_NoseAlar),
    LV_FLAG_ROW(FacialRefine_NoseBridge),
    LV_FLAG_ROW(FacialRefine_NoseTip),
    LV_FLAG_ROW(FacialRefine_MouthSize),
    LV_FLAG_ROW(FacialRefine_MouthHigher),
    LV_FLAG_ROW(FacialRefine_MouthUpperLip),
    LV_FLAG_ROW(FacialRefine_MouthLowperLip),
    LV_FLAG_ROW(FacialRefine_EyeBrowThickness),
    LV_FLAG_ROW(FacialRefine_EyeBrowHigher),
    LV_FLAG_ROW(FacialRefine_EyeBrowDistance),
    LV_FLAG_ROW(FacialRefine_EyeBrowAngle),
    LV_FLAG_ROW(FacialRefine_EyeBrowShape),
    LV_FLAG_ROW(HeadNarrow),
    LV_FLAG_ROW(FaceWidth),
    LV_FLAG_ROW(FacialRefine_MouthWidth),
    LV_FLAG_ROW(FacialRefine_EyeWidth),
    LV_FLAG_ROW(FacialRefine_EyeUpDownAdjust),
    LV_FLAG_ROW(FacialRefine_Temple),
    LV_FLAG_ROW(FacialRefine_Jaw),
    LV_FLAG_ROW(FacialRefine_SmallFace),
    LV_FLAG_ROW(FacialRefine_SkullEnhance),
    LV_FLAG_ROW(FilterAlpha),
    LV_FLAG_ROW(MakeupFilterAlpha),
    LV_FLAG_ROW(SkinToneAlpha),
    LV_FLAG_ROW(ColorToneAlpha),
    LV_FLAG_ROW(LightAlpha),
    LV_FLAG_ROW(Geomorphing),
    LV_FLAG_ROW(EnhanceEdit_Brightness),
    LV_FLAG_ROW(EnhanceEdit_Contrast),
    LV_FLAG_ROW(EnhanceEdit_Highlight),
    LV_FLAG_ROW(EnhanceEdit_Shadow),
    LV_FLAG_ROW(EnhanceEdit_Fade),
    LV_FLAG_ROW(EnhanceEdit_Saturation),
    LV_FLAG_ROW(EnhanceEdit_ColorTemperature),
    LV_FLAG_ROW(EnhanceEdit_Hue),
    LV_FLAG_ROW(EnhanceEdit_HueSplit_HightLight),
    LV_FLAG_ROW(EnhanceEdit_HueSplit_Shadow),
    LV_FLAG_ROW(EnhanceEdit_HSL_Hue),
    LV_FLAG_ROW(EnhanceEdit_HSL_Saturation),
    LV_FLAG_ROW(EnhanceEdit_HSL_Lightness),
    LV_FLAG_ROW(EnhanceEdit_SharpenEdge),
    LV_FLAG_ROW(EnhanceEdit_Structure),
    LV_FLAG_ROW(EnhanceEdit_GranularNoise),
    LV_FLAG_ROW(EnhanceEdit_Dispersion),
    LV_FLAG_ROW(EnhanceEdit_Vignette),
    LV_FLAG_ROW(EnhanceEdit_Texture),
    LV_FLAG_ROW(FaceRetouch_Skintone),
    LV_FLAG_ROW(DeHaze),
    LV_FLAG_ROW(EnvLight_Makeup),
    LV_FLAG_ROW(EnvLight_FaceRetouch),
    LV_FLAG_ROW(E2E_RemoveNevus),
    LV_FLAG_ROW(E2E_SkinUnify),
    LV_FLAG_ROW(E2E_Tooth_Orthodontics),
    LV_FLAG_ROW(E2E_Wrinkle),
    LV_FLAG_ROW(Effect_MakeupGenderMaleDegree),
    LV_FLAG_ROW(UniqueSlider),
}};
#undef LV_FLAG_ROW

// As LV_FLAG_ROW, for the slots: LV_SLOT_ROW(Rule) has the text "Rule", which is compared with the
// slot name up to its parenthesis.
#define LV_SLOT_ROW(id) Row(Lucernova::kEffectIndex_##id, #id)
constexpr std::array<CodeName, 9> kNamedSlotEnumerators = {{
    LV_SLOT_ROW(packet),
    LV_SLOT_ROW(ColorTone),
    LV_SLOT_ROW(FaceRetouch),
    LV_SLOT_ROW(BasicRetouch),
    LV_SLOT_ROW(FaceStereo),
    LV_SLOT_ROW(SkinTone),
    LV_SLOT_ROW(Makeup),
    LV_SLOT_ROW(Rule),
    LV_SLOT_ROW(FacialRefine),
}};
#undef LV_SLOT_ROW

// The checks see only the enumerators listed here or above, so a new one has to be entered in one
// of the lists by hand. One that gains a name moves from here to the named list and needs a row in
// the table.
constexpr int32_t kUnnamedFlagEnumerators[] = {
    Lucernova::kParameterFlag_Reserved11,        Lucernova::kParameterFlag_Reserved238,
    Lucernova::kParameterFlag_Reserved10001,     Lucernova::kParameterFlag_EffectModeSwitch,
    Lucernova::kParameterFlag_E2E_BlackHead,     Lucernova::kParameterFlag_E2E_Reserved10253,
    Lucernova::kParameterFlag_E2E_Reserved10254, Lucernova::kParameterFlag_E2E_Reserved10255,
    Lucernova::kParameterFlag_E2E_AcneLight,     Lucernova::kParameterFlag_E2E_Reserved10257,
    Lucernova::kParameterFlag_E2E_Reserved10258, Lucernova::kParameterFlag_E2E_Reserved10259,
    Lucernova::kParameterFlag_E2E_Reserved10260, Lucernova::kParameterFlag_E2E_Reserved10261};

// "Makeup(妆容)" gives "Makeup". Without a parenthesis find returns npos, and substr then keeps the
// whole name, as happens for the parameter names.
constexpr std::string_view NameStem(std::string_view name) {
  return name.substr(0, name.find('('));
}

// Proves both directions. The loop shows that every enumerator finds a row with its own name, and
// the last line shows that their codes differ. N enumerators then hit N different rows, which is
// the whole table, so no row is left without an enumerator.
template <std::size_t N>
constexpr bool EachHasItsRow(const std::array<CodeName, N>& table,
                             const std::array<CodeName, N>& enumerators) {
  for (const CodeName& e : enumerators) {
    // The empty test comes first because a missing enumerator entry has an empty name, which would
    // equal the empty result for a code without a row.
    if (e.name.empty() || NameStem(FindName(table, e.code)) != e.name) return false;
  }
  return StrictlyAscending(SortedByCode(enumerators));
}

// Takes a pointer and a count because the number of codes is independent of the table size N.
template <std::size_t N>
constexpr bool NoneHasARow(const std::array<CodeName, N>& table, const int32_t* codes,
                           std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!FindName(table, codes[i]).empty()) return false;
  }
  return true;
}

static_assert(EachHasItsRow(kParameterFlagRows, kNamedFlagEnumerators),
              "a ParameterFlag enumerator and the parameter names differ");
static_assert(EachHasItsRow(kEffectIndexRows, kNamedSlotEnumerators),
              "an EffectIndex enumerator and the slot names differ");
static_assert(NoneHasARow(kParameterFlagRows, kUnnamedFlagEnumerators,
                          std::size(kUnnamedFlagEnumerators)),
              "an unnamed ParameterFlag value has a name row");
// A single slot enumerator has no name, so it is looked up directly and needs no list of its own.
static_assert(FindName(kEffectIndexRows, Lucernova::kEffectIndex_BlackHead).empty(),
              "the black-head slot has a name row");

}  // namespace

// These four are constant-initialised, so code that runs during the start-up of other files
// already finds them filled.
constexpr std::array<CodeName, 9> EffectIndexNames = kEffectIndexRows;
constexpr std::array<CodeName, 88> ParameterFlagNames = kParameterFlagRows;
// Must stay in ascending order of code, or the binary search in GetEffectName misses rows.
constexpr std::array<CodeName, 88> EffectNameTable = kSortedParameterFlagRows;
constexpr std::array<CodeName, 28> StateDumpParameters = kStateDumpRows;

// Searches the rows as listed: 10 gives "SkinToneMapping", and 3, which has no row, gives "".
std::string GetParameterFlagName(int code) {
  return std::string(FindName(ParameterFlagNames, code));
}

// Returns the full slot name including the parenthesised part, in UTF-8; 50 gives "SkinTone(肤色)".
std::string GetEffectIndexName(int code) { return std::string(FindName(EffectIndexNames, code)); }

// Gives the same result as GetParameterFlagName for every code, since both tables hold the same
// rows and no code repeats; only the search differs.
std::string GetEffectName(int32_t code) {
  // Finds the first row whose code is not below the wanted one, which need not be a match: 229 has
  // no row and lands on 230.
  const auto it = std::lower_bound(
      EffectNameTable.begin(), EffectNameTable.end(), code,
      [](const CodeName& row, int32_t wanted) { return row.code < wanted; });
  // The end test must come first: a code above the last row, such as 30000, yields end(), which
  // must not be dereferenced. The second test rejects a neighbour such as 230 for 229.
  if (it == EffectNameTable.end() || it->code != code) return {};
  return std::string(it->name);
}

}  // namespace LVCore
