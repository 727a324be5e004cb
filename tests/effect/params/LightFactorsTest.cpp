/*
 * Checks how lookup tables and camera readings become retouch and environment-light factors, and
 * how packet JSON fills the effect options. A table map is keyed by type; an update call picks the
 * table, interpolates its lists at the given ISO or lux, and keeps the result until an input
 * changes. The face-shadow step then reads the thresholds that such an update left in the state,
 * so a valid type must be set before it. Most cases start from a new state, since a kept result
 * would otherwise hide a missing recomputation. The packet tests are independent of this chain and
 * work on plain JSON and a slot index.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "effect/params/LightFactors.h"
#include "support/LogCapture.h"

namespace {

using Lucernova::BrightLevel;
using Lucernova::DarkLevel;
using Lucernova::EffectPacketOption;
using Lucernova::EnvLightOutput;
using Lucernova::EnvLightState;
using Lucernova::EnvLightTables;
using Lucernova::LumaBins;
using Lucernova::ReadPacketOption;
using Lucernova::ResetPacketOption;
using Lucernova::RetouchFactorState;
using Lucernova::RetouchTables;
using LVCore::EnvLightFactor;
using LVCore::lv_json;
using LVCore::RetouchFactor;

constexpr int kInfo = 4;  // Android priority

// The two curves differ, so a result tells which one was read: at ISO 300 the capture curve gives
// 0.6 and the preview curve about 0.86. The map holds shared pointers, which lets a test edit a
// table after a state has already computed from it.
RetouchTables MakeRetouchTables() {
  auto t = std::make_shared<RetouchFactor>();
  t->PreviewIso = {100, 800};
  t->PreviewFactor = {1.0f, 0.5f};
  t->CaptureIso = {200, 400};
  t->CaptureFactor = {0.8f, 0.4f};
  return {{0, t}};
}

// LuxArray [0, 100, 200], HighThreshold [60], LowThreshold [20, 30, 40].
std::shared_ptr<EnvLightFactor> MakeEnvTable() {
  auto t = std::make_shared<EnvLightFactor>();
  t->LuxArray = {0, 100, 200};
  t->FaceShadowPerc = 50.0f;
  t->K = 0.5f;
  // A one-value list goes with its uniform flag and applies at any lux. A test that swaps in one
  // value per lux entry, as is done for MaxFactor, must clear the flag as well.
  t->HighThreshold = {60};
  t->HighThresholdUniform = true;
  t->LowThreshold = {20, 30, 40};
  t->Step = {0.02f};
  t->StepUniform = true;
  t->FaceShadowThreshold = 10;
  t->MinFactor = 0.2f;
  t->MaxFactor = {0.9f};
  t->MaxFactorUniform = true;
  return t;
}

TEST(RetouchFactorTest, PreviewCurveClampsAtTheEndsAndInterpolatesBetween) {
  const RetouchTables tables = MakeRetouchTables();
  // ISO 450 is halfway from 100 to 800, so the factor is 1.0 - 0.5 * 350 / 700 = 0.75. Readings
  // outside the list, negative ones included, take the nearest end value instead of extrapolating.
  const struct {
    int iso;
    float factor;
  } cases[] = {{50, 1.0f}, {100, 1.0f}, {450, 0.75f}, {800, 0.5f}, {1600, 0.5f}, {-7, 1.0f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    RetouchFactorState state;
    // Without this call the state stays in its starting mode, where the factor is 1.0 whatever the
    // ISO.
    state.SetRetouchMode(0);
    state.UpdateRetouchFactor(0, c.iso, tables);
    EXPECT_FLOAT_EQ(state.Factor, c.factor) << "iso " << c.iso;
    EXPECT_EQ(state.Type, 0);
    EXPECT_EQ(state.LastIso, c.iso);
    EXPECT_FALSE(state.Dirty);
  }
}

TEST(RetouchFactorTest, CaptureModeUsesTheCaptureCurveAndModeMinusOneGivesOne) {
  const RetouchTables tables = MakeRetouchTables();
  RetouchFactorState state;
  state.SetRetouchMode(1);
  // The capture curve drops from 0.8 to 0.4 between ISO 200 and 400, so its midpoint is 0.6.
  state.UpdateRetouchFactor(0, 300, tables);
  EXPECT_FLOAT_EQ(state.Factor, 0.6f);

  RetouchFactorState none;
  none.SetRetouchMode(-1);
  // The preview curve would give 0.5 here, so 1.0 can only come from the mode. The ISO is still
  // recorded as handled.
  none.UpdateRetouchFactor(0, 800, tables);
  EXPECT_FLOAT_EQ(none.Factor, 1.0f);
  EXPECT_EQ(none.LastIso, 800);
}

TEST(RetouchFactorTest, UnknownTypeKeepsTheFactorUntilAKnownTypeReturns) {
  const RetouchTables tables = MakeRetouchTables();
  RetouchFactorState state;
  state.SetRetouchMode(0);
  state.UpdateRetouchFactor(0, 450, tables);
  ASSERT_FLOAT_EQ(state.Factor, 0.75f);

  // Type 9 has no table. The state marks its type as -1 but keeps both the factor and the ISO of
  // the last successful update.
  state.UpdateRetouchFactor(9, 1600, tables);
  EXPECT_EQ(state.Type, -1);
  EXPECT_FLOAT_EQ(state.Factor, 0.75f);
  EXPECT_EQ(state.LastIso, 450);

  state.UpdateRetouchFactor(0, 1600, tables);
  EXPECT_EQ(state.Type, 0);
  EXPECT_FLOAT_EQ(state.Factor, 0.5f);
}

TEST(RetouchFactorTest, RecomputesOnlyWhenTheIsoTheTypeOrTheModeChanges) {
  RetouchTables tables = MakeRetouchTables();
  RetouchFactorState state;
  state.SetRetouchMode(0);
  state.UpdateRetouchFactor(0, 450, tables);
  // The edit goes through the shared pointer into the table the state has already used, so an
  // unwanted recomputation would show up as 0.2.
  tables[0]->PreviewFactor = {0.2f, 0.2f};
  state.UpdateRetouchFactor(0, 450, tables);
  EXPECT_FLOAT_EQ(state.Factor, 0.75f);  // same type and ISO: not recomputed
  state.UpdateRetouchFactor(0, 451, tables);
  EXPECT_FLOAT_EQ(state.Factor, 0.2f);

  // The renderers evaluate once in mode -1 at start-up; the first frame of the same ISO must
  // not keep that factor.
  RetouchFactorState fresh;
  fresh.UpdateRetouchFactor(0, 450, MakeRetouchTables());
  ASSERT_FLOAT_EQ(fresh.Factor, 1.0f);
  // Type and ISO are the same as in the previous update, so the mode change itself has to make the
  // kept factor stale.
  fresh.SetRetouchMode(0);
  fresh.UpdateRetouchFactor(0, 450, MakeRetouchTables());
  EXPECT_FLOAT_EQ(fresh.Factor, 0.75f);
}

TEST(RetouchFactorTest, NonAscendingListIsWalkedAsWritten) {
  RetouchTables tables = MakeRetouchTables();
  // The last entry acts as the upper bound even though 800 comes before it. ISO 600 therefore
  // takes the last factor, 0.9, although the segment from 100 to 800 would give 0.5; ISO 300 is
  // below that bound and is interpolated in the first segment to 0.8.
  tables[0]->PreviewIso = {100, 800, 400};
  tables[0]->PreviewFactor = {1.0f, 0.3f, 0.9f};
  const struct {
    int iso;
    float factor;
  } cases[] = {{300, 1.0f - 0.7f * 200.0f / 700.0f}, {600, 0.9f}, {400, 0.9f}, {90, 1.0f}};
  for (const auto& c : cases) {
    RetouchFactorState state;
    state.SetRetouchMode(0);
    state.UpdateRetouchFactor(0, c.iso, tables);
    EXPECT_FLOAT_EQ(state.Factor, c.factor) << "iso " << c.iso;
  }
}

TEST(EnvLightTest, ListsFollowTheLuxAndThresholdsTruncateTowardZero) {
  auto table = MakeEnvTable();
  table->MaxFactor = {0.5f, 1.5f, -0.5f};
  table->MaxFactorUniform = false;
  const EnvLightTables tables = {{3, table}};
  // The maximum is clamped to 0..1 after interpolation. At lux 55 the raw value is 0.5 + 1.0 *
  // 0.55 = 1.05, which becomes 1.0; clamping the list entries first would give 0.5 + 0.5 * 0.55 =
  // 0.775.
  const struct {
    int lux;
    int high;
    int low;
    float maxFactor;
  } cases[] = {
      {150, 60, 35, 0.5f},                      // max 1.5 .. -0.5 at the middle is 0.5
      {250, 60, 40, 0.0f},                      // above: last values, max clamped from -0.5
      {-5, 60, 20, 0.5f},                       // below: first values
      {0, 60, 20, 0.5f},   {55, 60, 25, 1.0f},  // 25.5 truncated; max 1.05 clamped
      {100, 60, 30, 1.0f},
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    EnvLightState state;
    state.UpdateEnvLight(3, c.lux, tables);
    EXPECT_EQ(state.Type, 3);
    const EnvLightOutput& out = state.First;
    EXPECT_EQ(out.HighThreshold, c.high) << "lux " << c.lux;
    EXPECT_EQ(out.LowThreshold, c.low) << "lux " << c.lux;
    EXPECT_NEAR(out.MaxFactor, c.maxFactor, 1e-6f) << "lux " << c.lux;
    EXPECT_FLOAT_EQ(out.Step, 0.02f);
    EXPECT_FLOAT_EQ(out.FaceShadowPerc, 50.0f);
    EXPECT_FLOAT_EQ(out.K, 0.5f);
    EXPECT_EQ(out.FaceShadowThreshold, 10);
    EXPECT_FLOAT_EQ(out.MinFactor, 0.2f);
    EXPECT_EQ(out.LastLux, c.lux);
    EXPECT_FALSE(out.Dirty);
  }

  // Negative thresholds truncate toward zero, not down.
  table->LowThreshold = {-20, -31, -40};
  EnvLightState state;
  state.UpdateEnvLight(3, 50, tables);
  // Halfway from -20 to -31 is -25.5; rounding down would give -26.
  EXPECT_EQ(state.First.LowThreshold, -25);
}

TEST(EnvLightTest, SingleValueListIgnoresTheLux) {
  auto table = MakeEnvTable();
  // A uniform list may also repeat its value for each lux entry. Lux 250 is past the last entry,
  // and the result is still 25.
  table->LowThreshold = {25, 25, 25};
  table->LowThresholdUniform = true;
  EnvLightState state;
  state.UpdateEnvLight(1, 250, {{1, table}});
  EXPECT_EQ(state.First.LowThreshold, 25);
}

TEST(EnvLightTest, SameTypeAndLuxComputeOnceAndANewTypeRecomputesBothSets) {
  auto a = MakeEnvTable();
  auto b = MakeEnvTable();
  b->LowThreshold = {10, 10, 10};
  b->LowThresholdUniform = true;
  const EnvLightTables tables = {{1, a}, {2, b}};
  EnvLightState state;
  // Each set is filled by its own call. Lux 150 is halfway between 100 and 200, so both low
  // thresholds become 35.
  state.UpdateEnvLight(1, 150, tables);
  state.UpdateEnvLight2(1, 150, tables);
  ASSERT_EQ(state.First.LowThreshold, 35);
  ASSERT_EQ(state.Second.LowThreshold, 35);

  // Zeroing the list in place must not show in either set while type and lux stay the same.
  a->LowThreshold = {0, 0, 0};
  state.UpdateEnvLight(1, 150, tables);
  state.UpdateEnvLight2(1, 150, tables);
  EXPECT_EQ(state.First.LowThreshold, 35);
  EXPECT_EQ(state.Second.LowThreshold, 35);

  state.UpdateEnvLight(2, 150, tables);
  EXPECT_EQ(state.First.LowThreshold, 10);
  EXPECT_EQ(state.Second.LowThreshold, 35);  // updated only by its own member
  // The type is shared by both sets and already became 2 in the call for the first one. The second
  // set must still notice the change, so comparing the shared type and the lux alone would leave
  // it at 35.
  state.UpdateEnvLight2(2, 150, tables);
  EXPECT_EQ(state.Second.LowThreshold, 10);

  // The uniform flag is still set, so a single entry is enough for three lux values. The new lux
  // refreshes the first set; the second keeps 10 because its own update is not called.
  b->LowThreshold = {5};
  state.UpdateEnvLight(2, 151, tables);
  EXPECT_EQ(state.First.LowThreshold, 5);
  EXPECT_EQ(state.Second.LowThreshold, 10);
}

TEST(EnvLightTest, UnknownTypeIsLoggedAndLeavesTheOutputs) {
  const EnvLightTables tables = {{1, MakeEnvTable()}};
  EnvLightState state;
  state.UpdateEnvLight(1, 150, tables);
  LumaBins hist{};
  hist[30] = 10;
  // Level 30 is under the low threshold of 35, so the factor kept for the later comparison is the
  // maximum, 0.9.
  ASSERT_TRUE(state.ComputeFaceShadowFactor(hist, 10, 30.0f));
  const float factor = state.First.FaceShadowFactor;

  lvtest::LogCapture log;
  state.UpdateEnvLight(7, 250, tables);
  EXPECT_EQ(state.Type, -1);
  EXPECT_EQ(state.First.LowThreshold, 35);
  EXPECT_EQ(state.First.LastLux, 150);
  bool found = false;
  for (const auto& e : log.Entries()) {
    // The message is matched by its end and by a leading digit, so the text between them may vary.
    const std::string suffix = ": Unsupported EnvLightType 7";
    // The size test must come first: for a shorter text the unsigned subtraction below would wrap
    // around.
    if (e.priority == kInfo && e.text.size() > suffix.size() &&
        e.text.compare(e.text.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        std::isdigit(static_cast<unsigned char>(e.text[0])))
      found = true;
  }
  EXPECT_TRUE(found);

  // Level 200 is above the high threshold of 60 and would give the minimum, 0.2. A factor still at
  // 0.9 shows that type -1 stops the computation before it writes.
  hist[30] = 0;
  hist[200] = 10;
  EXPECT_FALSE(state.ComputeFaceShadowFactor(hist, 10, 200.0f));
  EXPECT_FLOAT_EQ(state.First.FaceShadowFactor, factor);
}

// A state whose first set holds low 40, high 80, step 0.02, minimum 0.2, maximum 0.9.
EnvLightState MakeShadowState() {
  // The fields are set by hand in place of an environment-light update. Type must not be -1, or
  // the computation returns false, and a FaceShadowThreshold of 0 keeps the dark-face correction
  // out of the tests that use positive means.
  EnvLightState state;
  state.Type = 0;
  EnvLightOutput& out = state.First;
  out.FaceShadowPerc = 50.0f;
  out.K = 0.5f;
  out.LowThreshold = 40;
  out.HighThreshold = 80;
  out.Step = 0.02f;
  out.FaceShadowThreshold = 0;
  out.MinFactor = 0.2f;
  out.MaxFactor = 0.9f;
  return state;
}

TEST(FaceShadowFactorTest, LevelMapsOntoTheFactorBetweenTheThresholds) {
  // Between the thresholds the factor is 1 - Step * (level - LowThreshold): level 60 gives 1 -
  // 0.02 * 20 = 0.6 and level 75 gives 0.3. At 40 the line would reach 1.0, but the maximum holds
  // it at 0.9.
  const struct {
    int level;
    float factor;
  } cases[] = {{30, 0.9f}, {40, 0.9f}, {60, 0.6f}, {75, 0.3f}, {80, 0.2f}, {100, 0.2f}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    EnvLightState state = MakeShadowState();
    LumaBins hist{};
    // With all pixels in one bin, the dark level is that bin for any share of the pixels, so the
    // input level is known exactly.
    hist[c.level] = 20;
    EXPECT_TRUE(state.ComputeFaceShadowFactor(hist, 20, static_cast<float>(c.level)));
    EXPECT_NEAR(state.First.FaceShadowFactor, c.factor, 1e-6f) << "level " << c.level;
    EXPECT_EQ(state.First.FaceLevel, c.level);
  }
}

TEST(FaceShadowFactorTest, DarkFaceLevelIsCorrectedByKAndTruncated) {
  EnvLightState state = MakeShadowState();
  state.First.FaceShadowThreshold = 101;
  state.First.K = 0.25f;
  LumaBins hist{};
  hist[50] = 10;
  hist[90] = 10;
  // Dark level of half the pixels is 50; 50 + 0.25 * (101 - 80) = 55.25.
  ASSERT_TRUE(state.ComputeFaceShadowFactor(hist, 20, 80.0f));
  EXPECT_EQ(state.First.FaceLevel, 55);
  EXPECT_NEAR(state.First.FaceShadowFactor, 1.0f - 0.02f * 15.0f, 1e-6f);

  // A threshold below the truncated mean leaves the level alone.
  state.First.FaceShadowThreshold = 79;
  // The mean is truncated to 80 for the comparison with the threshold of 79, and the dark level of
  // 50 passes unchanged.
  ASSERT_TRUE(state.ComputeFaceShadowFactor(hist, 20, 80.9f));
  EXPECT_EQ(state.First.FaceLevel, 50);
  // A threshold equal to the truncated mean still corrects, and the correction uses the full 80.9.
  // With 80 in both places the level would stay at 50.
  state.First.FaceShadowThreshold = 80;
  ASSERT_TRUE(state.ComputeFaceShadowFactor(hist, 20, 80.9f));
  EXPECT_EQ(state.First.FaceLevel, 49);  // 50 + 0.25 * (80 - 80.9) = 49.775
}

TEST(FaceShadowFactorTest, NoPixelsOrNoTypeGiveFalseAndKeepTheFactor) {
  LumaBins hist{};
  hist[60] = 5;
  // A count of -1 is what a caller is left with when it starts there and the histogram functions
  // find no face.
  for (int count : {0, -1}) {
    EnvLightState state = MakeShadowState();
    // Level 60 would give 0.6, so 0.33 cannot be mistaken for a computed result.
    state.First.FaceShadowFactor = 0.33f;
    EXPECT_FALSE(state.ComputeFaceShadowFactor(hist, count, 60.0f));
    EXPECT_FLOAT_EQ(state.First.FaceShadowFactor, 0.33f);
  }
  EnvLightState none = MakeShadowState();
  none.Type = -1;
  none.First.FaceShadowFactor = 0.33f;
  EXPECT_FALSE(none.ComputeFaceShadowFactor(hist, 5, 60.0f));
  EXPECT_FLOAT_EQ(none.First.FaceShadowFactor, 0.33f);
}

TEST(FaceShadowFactorTest, SecondMemberWritesOnlyTheSecondSet) {
  EnvLightState state = MakeShadowState();
  // Both sets get the same thresholds, so only the factor can tell which one was written.
  state.Second = state.First;
  state.First.FaceShadowFactor = 0.33f;
  LumaBins hist{};
  hist[60] = 4;
  ASSERT_TRUE(state.ComputeFaceShadowFactor2(hist, 4, 60.0f));
  EXPECT_NEAR(state.Second.FaceShadowFactor, 0.6f, 1e-6f);
  EXPECT_FLOAT_EQ(state.First.FaceShadowFactor, 0.33f);
}

TEST(HistogramWalkTest, DarkAndBrightLevelsReachTheTarget) {
  LumaBins hist{};
  hist[10] = 5;
  hist[20] = 5;
  // The target is count * fraction, truncated and at least 1. The dark walk climbs from level 0
  // and the bright walk descends from 255, each stopping where its running sum reaches the target.
  // A fraction of 0.6 asks for 6 of 10 pixels, so each walk must go on to the second filled bin.
  const struct {
    int count;
    float fraction;
    int dark;
    int bright;
  } cases[] = {
      {10, 0.5f, 10, 20},  {10, 0.59f, 10, 20},  // 5.9 truncates to 5
      {10, 0.6f, 20, 10},  {10, 0.0f, 10, 20},   // target 0 becomes 1
      {10, -0.5f, 10, 20}, {10, 1.0f, 20, 10},   //
      {11, 1.0f, 255, 0},  {100, 0.5f, 255, 0},  // fewer values than the target
  };
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    EXPECT_EQ(DarkLevel(hist, c.count, c.fraction), c.dark)
        << "count " << c.count << " fraction " << c.fraction;
    EXPECT_EQ(BrightLevel(hist, c.count, c.fraction), c.bright)
        << "count " << c.count << " fraction " << c.fraction;
  }
  // Even a count of 0 has a target of 1, which an empty histogram cannot reach, so each walk ends
  // at its far limit.
  const LumaBins empty{};
  EXPECT_EQ(DarkLevel(empty, 0, 0.5f), 255);
  EXPECT_EQ(BrightLevel(empty, 0, 0.5f), 0);
}

TEST(PacketOptionTest, OnlySlotSixtyIsRead) {
  const lv_json packet = lv_json::parse(
      R"({"ExtraOption": {"EnvLightType": 2, "EnableGenderMakeup": true, "MaleMakeupFlag": 7}})");
  EffectPacketOption option;
  // A non-default value shows that another slot neither reads the packet nor resets the option.
  option.EnvLightType = 5;
  ReadPacketOption(option, 12, packet);
  EXPECT_EQ(option.EnvLightType, 5);
  EXPECT_FALSE(option.EnableGenderMakeup);
  EXPECT_EQ(option.MaleMakeupFlag, 0);

  ReadPacketOption(option, 60, packet);
  EXPECT_EQ(option.EnvLightType, 2);
  EXPECT_TRUE(option.EnableGenderMakeup);
  EXPECT_EQ(option.MaleMakeupFlag, 7);

  // Slot 60 starts from the defaults; only the keys present are taken.
  ReadPacketOption(option, 60, lv_json::parse(R"({"ExtraOption": {"MaleMakeupFlag": 3}})"));
  EXPECT_EQ(option.EnvLightType, 0);
  EXPECT_FALSE(option.EnableGenderMakeup);
  EXPECT_EQ(option.MaleMakeupFlag, 3);
  // An ExtraOption that is not an object does not throw; it leaves the defaults in place, clearing
  // the 3 read before.
  ReadPacketOption(option, 60, lv_json::parse(R"({"ExtraOption": 4})"));
  EXPECT_EQ(option.MaleMakeupFlag, 0);
}

TEST(PacketOptionTest, WrongKindThrowsTheReadersTypeError) {
  // These are near misses: the string "2" is not converted to a number, and 1 is not accepted as
  // true.
  const char* packets[] = {
      R"({"ExtraOption": {"EnvLightType": "2"}})",
      R"({"ExtraOption": {"EnableGenderMakeup": 1}})",
      R"({"ExtraOption": {"MaleMakeupFlag": [1]}})",
  };
  for (const char* text : packets) {
    EffectPacketOption option;
    EXPECT_THROW(ReadPacketOption(option, 60, lv_json::parse(text)), lv_json::type_error) << text;
  }
}

TEST(PacketOptionTest, ResetOnlyForSlotSixtyOrEverySlot) {
  // Index 0 resets just as -1 does. The neighbours 59 and 61 check that slot 60 is matched
  // exactly.
  const struct {
    int index;
    bool reset;
  } cases[] = {{-1, true},  {0, true},   {60, true}, {1, false},
               {12, false}, {59, false}, {61, false}};
  ASSERT_GT(std::size(cases), 0u);
  for (const auto& c : cases) {
    EffectPacketOption option;
    // Each field gets a non-default value, so a reset that forgot one of them would fail.
    option.EnvLightType = 4;
    option.EnableGenderMakeup = true;
    option.MaleMakeupFlag = 9;
    ResetPacketOption(option, c.index);
    EXPECT_EQ(option.EnvLightType, c.reset ? 0 : 4) << "index " << c.index;
    EXPECT_EQ(option.EnableGenderMakeup, !c.reset) << "index " << c.index;
    EXPECT_EQ(option.MaleMakeupFlag, c.reset ? 0 : 9) << "index " << c.index;
  }
}

}  // namespace
