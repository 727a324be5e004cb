/*
 * Pins the numbers, storage type and printed names of the public enums, so that a renumbered or
 * renamed enumerator fails here. Compile-time checks fix the storage type, one table fixes the
 * values, and the lookups in LVCore and ParamsRefiner are then asked about named, unnamed and
 * reserved codes. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Lucernova/Lucernova.h"
#include "Lucernova/RendererEnums.h"
#include "config/EffectNames.h"
#include "effect/params/ParamsRefiner.h"

namespace {

using namespace Lucernova;

// Signed 32-bit storage lets these enums carry negative and unlisted numbers, which the casts in
// the last test rely on.
static_assert(std::is_same_v<std::underlying_type_t<ParameterFlag>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<EffectIndex>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<TextureType>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<AIEffectType>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<HardwareAccelerationType>, int32_t>);

// The enumerators convert to int32_t without a cast, so one table can hold rows from five
// different enums.
struct Number {
  int32_t value;
  int32_t expected;
};

TEST(RendererEnumsTest, NumbersAreTheInterfaceNumbers) {
  const std::vector<Number> cases = {
      {kParameterFlag_Spotless, 0},
      {kParameterFlag_FaceRetouch, 1},
      {kParameterFlag_BrightEye, 4},
      {kParameterFlag_Sharpness, 9},
      {kParameterFlag_SkinToneMapping, 10},
      {kParameterFlag_EyePupil, 111},
      {kParameterFlag_FacialRefine_MouthLowperLip, 216},
      {kParameterFlag_FacialRefine_Jaw, 228},
      {kParameterFlag_FacialRefine_SkullEnhance, 232},
      {kParameterFlag_LightAlpha, 305},
      {kParameterFlag_EnhanceEdit_HueSplit_HightLight, 3009},
      {kParameterFlag_EnhanceEdit_Texture, 3019},
      {kParameterFlag_EnvLight_FaceRetouch, 10102},
      {kParameterFlag_E2E_Wrinkle, 10252},
      {kParameterFlag_Effect_MakeupGenderMaleDegree, 10301},
      {kParameterFlag_UniqueSlider, 20000},
      {kParameterFlag_Reserved11, 11},
      {kParameterFlag_Reserved238, 238},
      {kParameterFlag_Reserved10001, 10001},
      {kParameterFlag_EffectModeSwitch, 10103},
      {kParameterFlag_E2E_BlackHead, 10201},
      {kParameterFlag_E2E_Reserved10253, 10253},
      {kParameterFlag_E2E_AcneLight, 10256},
      {kParameterFlag_E2E_Reserved10261, 10261},
      {kEffectIndex_packet, 0},
      {kEffectIndex_ColorTone, 10},
      {kEffectIndex_BlackHead, 15},
      {kEffectIndex_Rule, 65},
      {kEffectIndex_FacialRefine, 70},
      {kTextureType_RGBA, 0},
      {kTextureType_NV21, 1},
      {kTextureType_NV12, 2},
      {kTextureType_P010, 3},
      {kTextureType_RGB10A2, 4},
      {kAIEffectType_E2Eacne, 0},
      {kAIEffectType_E2EacneTiny, 9},
      {kAIEffectType_FaceRetouch, 10},
      {kAIEffectType_E2EacneLight, 100},
      {kHardwareAccelerationType_CPU, 0},
      {kHardwareAccelerationType_NPU, 3},
  };
  ASSERT_FALSE(cases.empty());
  // EXPECT rather than ASSERT lets the loop go on, so one run reports each wrong number.
  for (const Number& c : cases) EXPECT_EQ(c.value, c.expected);
}

TEST(RendererEnumsTest, FlagsAndSlotsPrintThroughTheNameTables) {
  struct Printed {
    int32_t code;
    std::string name;
  };
  // Both lookups must give the same text. An empty name does not mark a reserved code:
  // E2E_AcneLight and EffectModeSwitch print as nothing too.
  const std::vector<Printed> flags = {
      {kParameterFlag_UniqueSlider, "UniqueSlider"},
      {kParameterFlag_Effect_MakeupGenderMaleDegree, "Effect_MakeupGenderMaleDegree"},
      {kParameterFlag_FaceRetouch, "FaceRetouch"},
      {kParameterFlag_FacialRefine_MouthLowperLip, "FacialRefine_MouthLowperLip"},
      {kParameterFlag_Reserved238, ""},
      {kParameterFlag_Reserved11, ""},
      {kParameterFlag_E2E_AcneLight, ""},
      {kParameterFlag_EffectModeSwitch, ""},
  };
  ASSERT_FALSE(flags.empty());
  for (const Printed& p : flags) {
    EXPECT_EQ(LVCore::GetParameterFlagName(p.code), p.name) << p.code;
    EXPECT_EQ(LVCore::GetEffectName(p.code), p.name) << p.code;
  }
  // rfind with start 0 can match at the front alone, so this tests the prefix. The text after the
  // parenthesis is left open.
  EXPECT_EQ(LVCore::GetEffectIndexName(kEffectIndex_Rule).rfind("Rule(", 0), 0u);
  EXPECT_EQ(LVCore::GetEffectIndexName(kEffectIndex_packet).rfind("packet(", 0), 0u);
  EXPECT_EQ(LVCore::GetEffectIndexName(kEffectIndex_BlackHead), "");
}

// A missing name says nothing about validity: code 238 prints as an empty string, yet
// IsProcessFlag accepts it. A filter on non-empty names would drop it.
TEST(RendererEnumsTest, UnnamedFlagIsStillAParameter) {
  EXPECT_EQ(LVCore::GetParameterFlagName(kParameterFlag_Reserved238), "");
  const ParamsRefiner refiner;
  EXPECT_TRUE(refiner.IsProcessFlag(kParameterFlag_Reserved238));
}

TEST(RendererEnumsTest, ValuesWithoutEnumeratorStayValues) {
  // Numbers from configuration files are carried as they are, enumerator or not.
  const auto acceleration = static_cast<HardwareAccelerationType>(7);
  // The negative number checks the sign, which an unsigned storage type would lose.
  const auto flag = static_cast<ParameterFlag>(-5);
  EXPECT_EQ(static_cast<int32_t>(acceleration), 7);
  EXPECT_EQ(static_cast<int32_t>(flag), -5);
}

}  // namespace
