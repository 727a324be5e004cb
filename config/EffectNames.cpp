#include "config/EffectNames.h"

#include <algorithm>

namespace LVCore {

namespace {

// Finds the first row with `code`; "" when none. Usable while the tables are built.
template <std::size_t N>
constexpr std::string_view FindName(const std::array<CodeName, N>& table, int32_t code) {
  for (const CodeName& row : table) {
    if (row.code == code) return row.name;
  }
  return {};
}

template <std::size_t N>
constexpr std::array<CodeName, N> SortedByCode(std::array<CodeName, N> rows) {
  for (std::size_t i = 1; i < N; ++i) {
    for (std::size_t j = i; j > 0 && rows[j].code < rows[j - 1].code; --j) {
      const CodeName lower = rows[j];
      rows[j] = rows[j - 1];
      rows[j - 1] = lower;
    }
  }
  return rows;
}

template <std::size_t N>
constexpr bool StrictlyAscending(const std::array<CodeName, N>& rows) {
  for (std::size_t i = 1; i < N; ++i) {
    if (rows[i - 1].code >= rows[i].code) return false;
  }
  return true;
}

template <std::size_t N>
constexpr bool AllNamed(const std::array<CodeName, N>& rows) {
  for (const CodeName& row : rows) {
    if (row.name.empty()) return false;
  }
  return true;
}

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

constexpr std::array<int32_t, 28> kStateDumpCodes = {
    0,   1,   4,   5,   6,   8,   10,  9,   300,   301,   200,   201,   202,   203,
    204, 205, 212, 213, 222, 227, 228, 232, 10000, 10100, 10101, 10102, 10200, 10301,
};

constexpr std::array<CodeName, 28> StateDumpRows() {
  std::array<CodeName, 28> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = {kStateDumpCodes[i], FindName(kParameterFlagRows, kStateDumpCodes[i])};
  }
  return rows;
}

constexpr std::array<CodeName, 88> kSortedParameterFlagRows = SortedByCode(kParameterFlagRows);
constexpr std::array<CodeName, 28> kStateDumpRows = StateDumpRows();

static_assert(StrictlyAscending(SortedByCode(kEffectIndexRows)), "effect index codes repeat");
static_assert(StrictlyAscending(kSortedParameterFlagRows), "parameter codes repeat");
static_assert(AllNamed(kParameterFlagRows), "a parameter row is missing");
static_assert(AllNamed(kStateDumpRows), "a reported parameter has no name");

}  // namespace

constexpr std::array<CodeName, 9> EffectIndexNames = kEffectIndexRows;
constexpr std::array<CodeName, 88> ParameterFlagNames = kParameterFlagRows;
constexpr std::array<CodeName, 88> EffectNameTable = kSortedParameterFlagRows;
constexpr std::array<CodeName, 28> StateDumpParameters = kStateDumpRows;

std::string GetParameterFlagName(int code) {
  return std::string(FindName(ParameterFlagNames, code));
}

std::string GetEffectIndexName(int code) { return std::string(FindName(EffectIndexNames, code)); }

std::string GetEffectName(int32_t code) {
  const auto it = std::lower_bound(
      EffectNameTable.begin(), EffectNameTable.end(), code,
      [](const CodeName& row, int32_t wanted) { return row.code < wanted; });
  if (it == EffectNameTable.end() || it->code != code) return {};
  return std::string(it->name);
}

}  // namespace LVCore
