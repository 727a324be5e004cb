#include "config/EffectNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using LVCore::CodeName;

template <std::size_t N>
std::vector<int32_t> Codes(const std::array<CodeName, N>& table) {
  std::vector<int32_t> codes;
  for (const CodeName& row : table) codes.push_back(row.code);
  return codes;
}

template <std::size_t N>
std::ptrdiff_t RowOf(const std::array<CodeName, N>& table, int32_t code) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [code](const CodeName& row) { return row.code == code; });
  return it == table.end() ? -1 : it - table.begin();
}

struct ExpectedName {
  int32_t code;
  const char* bytes;  // UTF-8, spelled as bytes so the check does not rest on the source charset
};

const ExpectedName kEffectIndexBytes[] = {
    {0, "packet(\xE5\x85\xA8\xE9\x83\xA8\xE6\x95\x88\xE6\x9E\x9C)"},
    {10, "ColorTone(\xE5\x85\xA8\xE5\xB1\x80\xE9\xA2\x9C\xE8\x89\xB2\xE8\xB0\x83\xE6\x95\xB4)"},
    {20, "FaceRetouch(\xE7\xBE\x8E\xE9\xA2\x9C\xE7\xA3\xA8\xE7\x9A\xAE)"},
    {30, "BasicRetouch(\xE5\x9F\xBA\xE7\xA1\x80\xE7\xBE\x8E\xE9\xA2\x9C)"},
    {40, "FaceStereo(\xE4\xBA\x94\xE5\xAE\x98\xE7\xAB\x8B\xE4\xBD\x93)"},
    {50, "SkinTone(\xE8\x82\xA4\xE8\x89\xB2)"},
    {60, "Makeup(\xE5\xA6\x86\xE5\xAE\xB9)"},
    {65, "Rule(\xE7\x89\xB9\xE6\xAE\x8A\xE6\x95\x88\xE6\x9E\x9C\xE8\xA7\x84\xE5\x88\x99)"},
    {70, "FacialRefine(\xE7\xBE\x8E\xE5\x9E\x8B)"},
};

TEST(EffectNamesTest, EffectIndexNamesHoldTheNineSlotsByteForByte) {
  ASSERT_EQ(LVCore::EffectIndexNames.size(), std::size(kEffectIndexBytes));
  for (std::size_t i = 0; i < std::size(kEffectIndexBytes); ++i) {
    SCOPED_TRACE(kEffectIndexBytes[i].code);
    EXPECT_EQ(LVCore::EffectIndexNames[i].code, kEffectIndexBytes[i].code);
    EXPECT_EQ(std::string(LVCore::EffectIndexNames[i].name), kEffectIndexBytes[i].bytes);
    EXPECT_EQ(LVCore::GetEffectIndexName(kEffectIndexBytes[i].code), kEffectIndexBytes[i].bytes);
  }
}

TEST(EffectNamesTest, RuleSlotNameIsExactUtf8) {
  const std::string name = LVCore::GetEffectIndexName(65);
  // "Rule(" then 特 殊 效 果 规 则 in UTF-8, then ")".
  const unsigned char expected[] = {'R',  'u',  'l',  'e',  '(',  0xE7, 0x89, 0xB9,
                                    0xE6, 0xAE, 0x8A, 0xE6, 0x95, 0x88, 0xE6, 0x9E,
                                    0x9C, 0xE8, 0xA7, 0x84, 0xE5, 0x88, 0x99, ')'};
  ASSERT_EQ(name.size(), sizeof(expected));
  EXPECT_TRUE(std::equal(name.begin(), name.end(), expected,
                         [](char c, unsigned char b) { return static_cast<unsigned char>(c) == b; }));
}

TEST(EffectNamesTest, LookupsReturnEmptyForCodesWithoutRow) {
  for (int code : {3, -1, 1, 15, 66, 80, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(LVCore::GetEffectIndexName(code), "");
  }
  for (int code : {3, 229, 231, 303, 11, 238, 10001, 10103, 10201, 10253, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(LVCore::GetParameterFlagName(code), "");
    EXPECT_EQ(LVCore::GetEffectName(code), "");
  }
}

TEST(EffectNamesTest, ParameterFlagNamesLookups) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {0, "Spotless"},
      {9, "Sharpness"},
      {10, "SkinToneMapping"},
      {111, "EyePupil"},
      {216, "FacialRefine_MouthLowperLip"},
      {232, "FacialRefine_SkullEnhance"},
      {1000, "Geomorphing"},
      {3009, "EnhanceEdit_HueSplit_HightLight"},
      {3019, "EnhanceEdit_Texture"},
      {10250, "E2E_SkinUnify"},
      {10301, "Effect_MakeupGenderMaleDegree"},
      {20000, "UniqueSlider"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LVCore::GetParameterFlagName(c.code), c.name);
    EXPECT_EQ(LVCore::GetEffectName(c.code), c.name);
  }
}

TEST(EffectNamesTest, ParameterFlagNamesKeepTheirRowOrder) {
  const auto& table = LVCore::ParameterFlagNames;
  ASSERT_EQ(table.size(), 88u);
  const std::vector<int32_t> codes = Codes(table);
  EXPECT_EQ(std::set<int32_t>(codes.begin(), codes.end()).size(), 88u);
  EXPECT_EQ(table.front().code, 0);
  EXPECT_EQ(table.back().code, 20000);
  EXPECT_EQ(RowOf(table, 10) + 1, RowOf(table, 9));
  EXPECT_EQ(RowOf(table, 10301) + 1, RowOf(table, 10250));
  for (int32_t missing : {3, 229, 231, 303}) EXPECT_EQ(RowOf(table, missing), -1) << missing;
  // Apart from those two swaps the rows ascend.
  std::vector<int32_t> expected = codes;
  std::sort(expected.begin(), expected.end());
  std::swap(*std::find(expected.begin(), expected.end(), 9),
            *std::find(expected.begin(), expected.end(), 10));
  std::rotate(std::find(expected.begin(), expected.end(), 10250),
              std::find(expected.begin(), expected.end(), 10301),
              std::find(expected.begin(), expected.end(), 10301) + 1);
  EXPECT_EQ(codes, expected);
  for (const CodeName& row : table) {
    EXPECT_FALSE(row.name.empty()) << row.code;
    EXPECT_TRUE(std::all_of(row.name.begin(), row.name.end(),
                            [](char c) { return c > ' ' && c < 0x7F; }))
        << row.code;
  }
}

TEST(EffectNamesTest, EffectNameTableHoldsTheSameRowsByCode) {
  const auto& sorted = LVCore::EffectNameTable;
  ASSERT_EQ(sorted.size(), LVCore::ParameterFlagNames.size());
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const CodeName& a, const CodeName& b) {
    return a.code < b.code;
  }));
  for (const CodeName& row : LVCore::ParameterFlagNames) {
    const std::ptrdiff_t at = RowOf(sorted, row.code);
    ASSERT_GE(at, 0) << row.code;
    EXPECT_EQ(sorted[at].name, row.name) << row.code;
  }
  // Both lookups agree on every code around the table's range.
  for (int code = -2; code <= 20002; ++code) {
    ASSERT_EQ(LVCore::GetEffectName(code), LVCore::GetParameterFlagName(code)) << code;
  }
}

TEST(EffectNamesTest, StateDumpParametersListTheReportedRowsInOrder) {
  const struct {
    int32_t code;
    const char* name;
  } expected[] = {
      {0, "Spotless"},
      {1, "FaceRetouch"},
      {4, "BrightEye"},
      {5, "LightenPouch"},
      {6, "Rhytidectomy"},
      {8, "FaceStereoShadow"},
      {10, "SkinToneMapping"},
      {9, "Sharpness"},
      {300, "FilterAlpha"},
      {301, "MakeupFilterAlpha"},
      {200, "FaceLift"},
      {201, "FacialRefine_EyeZoom"},
      {202, "FacialRefine_HairLine"},
      {203, "FacialRefine_Nose"},
      {204, "FacialRefine_CheekBone"},
      {205, "FacialRefine_Chin"},
      {212, "FacialRefine_NoseTip"},
      {213, "FacialRefine_MouthSize"},
      {222, "HeadNarrow"},
      {227, "FacialRefine_Temple"},
      {228, "FacialRefine_Jaw"},
      {232, "FacialRefine_SkullEnhance"},
      {10000, "FaceRetouch_Skintone"},
      {10100, "DeHaze"},
      {10101, "EnvLight_Makeup"},
      {10102, "EnvLight_FaceRetouch"},
      {10200, "E2E_RemoveNevus"},
      {10301, "Effect_MakeupGenderMaleDegree"},
  };
  const auto& rows = LVCore::StateDumpParameters;
  ASSERT_EQ(rows.size(), 28u);
  ASSERT_EQ(std::size(expected), 28u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].code, expected[i].code);
    EXPECT_EQ(rows[i].name, expected[i].name);
    EXPECT_EQ(std::string(rows[i].name), LVCore::GetParameterFlagName(rows[i].code));
  }
  EXPECT_LT(RowOf(rows, 10), RowOf(rows, 9));
  EXPECT_EQ(rows.back().code, 10301);
}

}  // namespace
